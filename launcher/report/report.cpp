// Report operations and their routing: message boxes outside service mode, one
// event-log entry per report in service mode, the standard streams in a console
// launcher. Every report is formatted by one body (Report) into fixed buffers; a
// text longer than its buffer is cut, never overrun.
#include "report/report.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/code_placement.h"
#include "base/system_functions.h"
#include "report/report_testing.h"

static bool s_serviceMode = false;      // reports go to the event log; set once, never cleared
static bool s_consoleOutput = false;    // console-subsystem image: reports on the standard streams
static bool s_reportingOff = false;     // set only while the Java streams go to the launcher
static HANDLE s_eventSource = nullptr;  // event-log source registered by ServiceMain, else none
static HINSTANCE s_reportModule = nullptr;  // module holding the details dialog; none: the program
static bool s_sourceSeen = false;           // an event-log source has been registered at some point

static const DWORD kErrorEventId = 0xCFFF0002;
static const DWORD kInformationEventId = 0x4FFF0001;

// Buffer sizes: the whole report, and the message and the system's text of a
// report with a reason, which together fit the whole.
enum { kReportSize = 8192, kReasonMessageSize = 4096, kReasonSize = 4000 };

static char s_heldReport[kReportSize];  // the first error of service mode before any source, or ""

void EnterServiceMode() {
  s_serviceMode = true;
}
bool InServiceMode() {
  return s_serviceMode;
}
CORVANE_NOT_IN_LAUNCHER void LeaveServiceModeForTesting() {
  s_serviceMode = false;
  s_sourceSeen = false;
  s_heldReport[0] = '\0';
}
void RecordOutputMode(HINSTANCE program) {
  const BYTE* image = reinterpret_cast<const BYTE*>(program);
  const IMAGE_NT_HEADERS* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
  s_consoleOutput = headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}
bool ConsoleOutput() {
  return s_consoleOutput;
}
CORVANE_NOT_IN_LAUNCHER void SetConsoleOutputForTesting(bool console) {
  s_consoleOutput = console;
}
void SetReportingSwitch(bool on) {
  s_reportingOff = !on;
}
void SetEventLogSource(HANDLE source) {
  s_eventSource = source;
  if (source) s_sourceSeen = true;
}
const char* HeldReport() {
  return s_heldReport;
}
void SetReportModule(HINSTANCE module) {
  s_reportModule = module;
}
HINSTANCE ReportModule() {
  return s_reportModule ? s_reportModule : GetModuleHandleA(nullptr);
}

static int ShowBox(HWND owner, const char* caption, UINT style, size_t size, const char* format,
                   va_list arguments) CORVANE_PRINTF(5, 0);
static int ShowBox(HWND owner, const char* caption, UINT style, size_t size, const char* format,
                   va_list arguments) {
  char text[kReportSize];
  FormatTextV(text, size < sizeof text ? size : sizeof text, format, arguments);
  return MessageBoxA(owner, text, caption, style | MB_SETFOREGROUND);
}

// Each box comes with and without an owner window; the owned question box formats
// into 1024 bytes, every other box into the whole report size. The launcher shows
// only the error and information boxes without an owner; placement marks the rest.
#define DEFINE_BOX(placement, name, caption, style, ownedSize)                     \
  placement int name(const char* format, ...) {                                    \
    va_list arguments;                                                             \
    va_start(arguments, format);                                                   \
    int result = ShowBox(nullptr, caption, style, kReportSize, format, arguments); \
    va_end(arguments);                                                             \
    return result;                                                                 \
  }                                                                                \
  CORVANE_NOT_IN_LAUNCHER int name##Owned(HWND owner, const char* format, ...) {   \
    va_list arguments;                                                             \
    va_start(arguments, format);                                                   \
    int result = ShowBox(owner, caption, style, ownedSize, format, arguments);     \
    va_end(arguments);                                                             \
    return result;                                                                 \
  }

DEFINE_BOX(, ErrorBox, "Error", MB_ICONERROR | MB_OK, kReportSize)
DEFINE_BOX(, InformationBox, "Information", MB_ICONINFORMATION | MB_OK, kReportSize)
DEFINE_BOX(CORVANE_NOT_IN_LAUNCHER, WarningBox, "Warning", MB_ICONWARNING | MB_OK, kReportSize)
DEFINE_BOX(CORVANE_NOT_IN_LAUNCHER, QuestionBox, "Question", MB_ICONQUESTION | MB_YESNO, 1024)

// Without a registered source (before ServiceMain registers it, after it ends) the
// report is not written: the system would refuse the call or log it under no source.
// The first error before any source is held for ServiceMain, which logs it with the
// failed start; one after the source is gone is dropped.
static void WriteEvent(WORD type, DWORD eventId, const char* text) {
  HANDLE source = s_eventSource;
  if (!source) {
    if (type == EVENTLOG_ERROR_TYPE && !s_sourceSeen && !s_heldReport[0])
      FormatText(s_heldReport, sizeof s_heldReport, "%s", text);
    return;
  }
  const char* strings[1] = {text};
  ReportEventA(source, type, 0, eventId, nullptr, 1, 0, strings, nullptr);
}

// A console that another process is attached to as well is the one the launcher
// was started from (a shell's): the user reads the text there. A console of the
// launcher's own (started from Explorer) closes when it ends, and the text with it.
// Systems without the count (before XP) are taken to share it.
bool ConsoleSeenByStarter(DWORD attachedProcesses) {
  return attachedProcesses != 1;
}

// Writes text to a stream with each "\n" as "\r\n" (the system's texts end in a
// "\r\n" already, which stays one line break).
static void WriteLines(HANDLE stream, const char* text) {
  DWORD written;
  for (const char* run = text;; text++) {
    if (*text && *text != '\r' && *text != '\n') continue;
    WriteFile(stream, run, static_cast<DWORD>(text - run), &written, nullptr);
    if (*text == '\n') WriteFile(stream, "\r\n", 2, &written, nullptr);
    if (!*text) return;
    run = text + 1;
  }
}

enum ReportKind { kErrorReport, kInformationReport };

// A console launcher's report on standard error (information on standard output),
// ending in a line break. True when the stream is a console that the starter sees:
// then no box follows.
static bool WrittenWhereSeen(ReportKind kind, const char* text) {
  HANDLE stream = GetStdHandle(kind == kErrorReport ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  WriteLines(stream, text);
  if (!*text || text[strlen(text) - 1] != '\n') WriteLines(stream, "\n");
  // Only a console's screen buffer has screen buffer information (a file, a pipe,
  // NUL or no handle has none).
  CONSOLE_SCREEN_BUFFER_INFO screen;
  DWORD processes[2];
  ConsoleProcessListFunction list = FindConsoleProcessList();
  return GetConsoleScreenBufferInfo(stream, &screen) &&
         ConsoleSeenByStarter(list ? list(processes, 2) : 0);
}

static void DeliverReport(ReportKind kind, const char* text) {
  if (s_serviceMode) {
    if (kind == kErrorReport)
      WriteEvent(EVENTLOG_ERROR_TYPE, kErrorEventId, text);
    else
      WriteEvent(EVENTLOG_INFORMATION_TYPE, kInformationEventId, text);
    return;
  }
  if (s_consoleOutput && WrittenWhereSeen(kind, text)) return;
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

// The details dialog; in service mode one event-log entry, and in a console
// launcher one report on standard error, of the message, "Details:" and the details.
static void DeliverWithDetails(const char* message, const char* details) {
  if (!s_serviceMode && !s_consoleOutput) {
    ShowDetailsDialog(message, details);
    return;
  }
  size_t size = strlen(message) + strlen(details) + 256;
  char* entry = static_cast<char*>(calloc(1, size));
  if (!entry) return;
  FormatText(entry, size, "%s\n\nDetails:\n%s", message, details);
  DeliverReport(kErrorReport, entry);
  free(entry);
}

enum ReportForm { kPlainError, kInformation, kErrorWithReason, kErrorWithDetails };

// The one body behind every report operation: the switch, the formatting, the
// delivery. The last error is read first, before any call can change it.
static void Report(ReportForm form, const char* details, const char* format, va_list arguments)
    CORVANE_PRINTF(3, 0);
static void Report(ReportForm form, const char* details, const char* format, va_list arguments) {
  DWORD code = GetLastError();
  if (s_reportingOff && (form == kPlainError || form == kErrorWithReason)) return;
  char text[kReportSize];
  if (form != kErrorWithReason) {
    FormatTextV(text, sizeof text, format, arguments);
  } else {
    char message[kReasonMessageSize];
    char reason[kReasonSize];
    SystemText(code, reason, sizeof reason);
    FormatTextV(message, sizeof message, format, arguments);
    FormatText(text, sizeof text, "%s\n\nReason: %s", message, reason);
  }
  if (form == kErrorWithDetails)
    DeliverWithDetails(text, details);
  else
    DeliverReport(form == kInformation ? kInformationReport : kErrorReport, text);
}

#define FORWARD_REPORT(form, details)       \
  va_list arguments;                        \
  va_start(arguments, format);              \
  Report(form, details, format, arguments); \
  va_end(arguments)

void ReportError(const char* format, ...) {
  FORWARD_REPORT(kPlainError, nullptr);
}

void ReportInformation(const char* format, ...) {
  FORWARD_REPORT(kInformation, nullptr);
}

void ReportErrorWithReason(const char* format, ...) {
  FORWARD_REPORT(kErrorWithReason, nullptr);
}

void ReportInternalError(const char* code) {
  ReportErrorWithReason("Internal error RC%s", code);
}

void ReportErrorWithDetails(const char* details, const char* format, ...) {
  FORWARD_REPORT(kErrorWithDetails, details);
}

void ReportSystemError() {
  if (s_reportingOff) return;
  char text[kReportSize];
  SystemText(GetLastError(), text, sizeof text);
  DeliverReport(kErrorReport, text);
}
