// Report operations and their routing: message boxes outside service mode, one
// event-log entry per report in service mode. Texts are formatted into fixed
// buffers (launch/format.h); a text longer than its buffer is cut, never overrun.
#include "report/report.h"

#include "launch/format.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

ReportState g_report = {false, true, nullptr, nullptr, nullptr};

enum ReportKind { kErrorReport, kInformationReport };

static const DWORD kErrorEventId = 0xCFFF0002;
static const DWORD kInformationEventId = 0x4FFF0001;

void EnterServiceMode() {
  g_report.serviceMode = true;
}
void SetReportingSwitch(bool on) {
  g_report.reportingOn = on;
}
void SetEventLogSource(HANDLE source) {
  g_report.eventSource = source;
}
void SetReportModule(HINSTANCE module) {
  g_report.module = module;
}

static void FormatInto(char* buffer, size_t size, const char* format, va_list arguments) {
  FormatTextV(buffer, size, format, arguments);
}

static void WriteEvent(WORD type, DWORD eventId, const char* text) {
  const char* strings[1] = {text};
  ReportEventA(g_report.eventSource, type, 0, eventId, nullptr, 1, 0, strings, nullptr);
}

static int ShowBox(HWND owner, const char* caption, UINT style, const char* format,
                   va_list arguments) {
  char text[8192];
  FormatInto(text, sizeof text, format, arguments);
  return MessageBoxA(owner, text, caption, style | MB_SETFOREGROUND);
}

#define DEFINE_BOX(name, caption, style)                              \
  int name(const char* format, ...) {                                 \
    va_list arguments;                                                \
    va_start(arguments, format);                                      \
    int result = ShowBox(nullptr, caption, style, format, arguments); \
    va_end(arguments);                                                \
    return result;                                                    \
  }                                                                   \
  int name##Owned(HWND owner, const char* format, ...) {              \
    va_list arguments;                                                \
    va_start(arguments, format);                                      \
    int result = ShowBox(owner, caption, style, format, arguments);   \
    va_end(arguments);                                                \
    return result;                                                    \
  }

DEFINE_BOX(ErrorBox, "Error", MB_ICONERROR | MB_OK)
DEFINE_BOX(InformationBox, "Information", MB_ICONINFORMATION | MB_OK)
DEFINE_BOX(WarningBox, "Warning", MB_ICONWARNING | MB_OK)

int QuestionBox(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int result = ShowBox(nullptr, "Question", MB_ICONQUESTION | MB_YESNO, format, arguments);
  va_end(arguments);
  return result;
}

// The owned question box formats into 1024 bytes.
int QuestionBoxOwned(HWND owner, const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  FormatInto(text, sizeof text, format, arguments);
  va_end(arguments);
  return MessageBoxA(owner, text, "Question", MB_ICONQUESTION | MB_YESNO | MB_SETFOREGROUND);
}

static void DeliverReport(ReportKind kind, const char* text) {
  if (g_report.serviceMode) {
    if (kind == kErrorReport)
      WriteEvent(EVENTLOG_ERROR_TYPE, kErrorEventId, text);
    else
      WriteEvent(EVENTLOG_INFORMATION_TYPE, kInformationEventId, text);
    return;
  }
  if (kind == kErrorReport)
    ErrorBox("%s", text);
  else
    InformationBox("%s", text);
}

// The system's text for an error code; empty when the system has none.
static void SystemText(DWORD code, char* buffer, DWORD size) {
  buffer[0] = '\0';
  if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                      0x0400, buffer, size, nullptr)) {
    buffer[0] = '\0';
  }
}

void ReportError(const char* format, ...) {
  if (!g_report.reportingOn) return;
  char text[8192];
  va_list arguments;
  va_start(arguments, format);
  FormatInto(text, sizeof text, format, arguments);
  va_end(arguments);
  DeliverReport(kErrorReport, text);
}

void ReportInformation(const char* format, ...) {
  char text[8192];
  va_list arguments;
  va_start(arguments, format);
  FormatInto(text, sizeof text, format, arguments);
  va_end(arguments);
  DeliverReport(kInformationReport, text);
}

void ReportErrorWithReason(const char* format, ...) {
  if (!g_report.reportingOn) return;
  DWORD code = GetLastError();
  char reason[4000];
  SystemText(code, reason, sizeof reason);
  char message[4096];
  va_list arguments;
  va_start(arguments, format);
  FormatInto(message, sizeof message, format, arguments);
  va_end(arguments);
  char text[8192];
  FormatText(text, sizeof text, "%s\n\nReason: %s", message, reason);
  DeliverReport(kErrorReport, text);
}

void ReportSystemError() {
  if (!g_report.reportingOn) return;
  DWORD code = GetLastError();
  char text[8192];
  SystemText(code, text, sizeof text);
  DeliverReport(kErrorReport, text);
}

void ReportErrorWithDetails(const char* details, const char* format, ...) {
  char message[8192];
  va_list arguments;
  va_start(arguments, format);
  FormatInto(message, sizeof message, format, arguments);
  va_end(arguments);
  if (g_report.serviceMode) {
    size_t size = strlen(message) + strlen(details) + 256;
    char* entry = static_cast<char*>(malloc(size));
    if (!entry) return;
    FormatText(entry, size, "%s\n\nDetails:\n%s", message, details);
    WriteEvent(EVENTLOG_ERROR_TYPE, kErrorEventId, entry);
    free(entry);
    return;
  }
  ShowDetailsDialog(message, details);
}
