// Report operations: every message the launcher shows or logs goes through here.
// Outside service mode a report is a message box (or the error details dialog);
// in service mode it is one event-log entry. Reporting never fails its caller.
#pragma once

#include <windows.h>

struct ReportState {
  bool serviceMode;    // set once before the service dispatcher starts: reports go to the event log
  bool reportingOn;    // off only while the Java streams are redirected to the launcher
  HANDLE eventSource;  // event-log source registered by ServiceMain; none outside it
  HWND detailsDialog;  // the error details dialog while it is open, else none
  HINSTANCE module;    // module whose dialog resource 1 is the details dialog
};

extern ReportState g_report;

// Routing switches, written only through these calls.
void EnterServiceMode();
void SetReportingSwitch(bool on);
void SetEventLogSource(HANDLE source);
void SetReportModule(HINSTANCE module);

// Error: caption "Error", error icon. Obeys the reporting switch.
void ReportError(const char* format, ...);
// Information: caption "Information", information icon. Always delivered.
void ReportInformation(const char* format, ...);
// The formatted text, a blank line, "Reason: " and the system's text for the
// calling thread's last error. Call it right after the failing system call.
void ReportErrorWithReason(const char* format, ...);
// The system's text for the last error alone.
void ReportSystemError();
// The details dialog with the message and the details (service mode: one entry
// of message, "Details:" and the details). Ignores the reporting switch.
void ReportErrorWithDetails(const char* details, const char* format, ...);

// Message boxes, each with MB_SETFOREGROUND; the forms with an owner window take it first.
int ErrorBox(const char* format, ...);
int ErrorBoxOwned(HWND owner, const char* format, ...);
int InformationBox(const char* format, ...);
int InformationBoxOwned(HWND owner, const char* format, ...);
int WarningBox(const char* format, ...);
int WarningBoxOwned(HWND owner, const char* format, ...);
int QuestionBox(const char* format, ...);
int QuestionBoxOwned(HWND owner, const char* format, ...);

// The details dialog's procedure and its centring helper (details_dialog.cpp).
INT_PTR CALLBACK DetailsDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void CentreWindowOnScreen(HWND window);
void ShowDetailsDialog(const char* message, const char* details);
