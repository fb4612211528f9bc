// Report operations: every message the launcher shows or logs goes through here.
// Outside service mode a report is a message box (or the error details dialog);
// in service mode it is one event-log entry. Reporting never fails its caller.
#pragma once

#include <windows.h>

#include "base/format.h"

// Routing. Service mode is entered once, before the service dispatcher starts, and
// never left; the reporting switch is off only while the Java streams are
// redirected to the launcher.
void EnterServiceMode();
bool InServiceMode();
// A launcher whose image is of the console subsystem reports on its standard
// streams (errors on standard error, information on standard output), with a box
// as well unless the stream is a console shared with whoever started it. Recorded
// once at start from the program's own headers.
void RecordOutputMode(HINSTANCE program);
bool ConsoleOutput();
void SetReportingSwitch(bool on);
void SetEventLogSource(HANDLE source);
// The first error reported in service mode before any event-log source existed (a
// failure before the service dispatcher started), or "" when there was none.
const char* HeldReport();
// The module whose dialog resource 1 is the details dialog (default: the program).
void SetReportModule(HINSTANCE module);
HINSTANCE ReportModule();

// Error: caption "Error", error icon. Obeys the reporting switch.
void ReportError(const char* format, ...) CORVANE_PRINTF(1, 2);
// Information: caption "Information", information icon. Always delivered.
void ReportInformation(const char* format, ...) CORVANE_PRINTF(1, 2);
// The formatted text, a blank line, "Reason: " and the system's text for the
// calling thread's last error. Call it right after the failing system call.
void ReportErrorWithReason(const char* format, ...) CORVANE_PRINTF(1, 2);
// "Internal error RC" and the code, as ReportErrorWithReason: the fixed text of a
// failure without a message of its own. The words are stored once, not with each
// code (the launcher's size budget is tight).
void ReportInternalError(const char* code);
// The system's text for the last error alone.
void ReportSystemError();
// The details dialog with the message and the details (service mode: one entry
// of message, "Details:" and the details). Ignores the reporting switch.
void ReportErrorWithDetails(const char* details, const char* format, ...) CORVANE_PRINTF(2, 3);

// Message boxes, each with MB_SETFOREGROUND; the forms with an owner window take it first.
int ErrorBox(const char* format, ...) CORVANE_PRINTF(1, 2);
int ErrorBoxOwned(HWND owner, const char* format, ...) CORVANE_PRINTF(2, 3);
int InformationBox(const char* format, ...) CORVANE_PRINTF(1, 2);
int InformationBoxOwned(HWND owner, const char* format, ...) CORVANE_PRINTF(2, 3);
int WarningBox(const char* format, ...) CORVANE_PRINTF(1, 2);
int WarningBoxOwned(HWND owner, const char* format, ...) CORVANE_PRINTF(2, 3);
int QuestionBox(const char* format, ...) CORVANE_PRINTF(1, 2);
int QuestionBoxOwned(HWND owner, const char* format, ...) CORVANE_PRINTF(2, 3);

// The details dialog (details_dialog.cpp): its procedure, its centring helper, and
// the dialog window while one is open (else none).
INT_PTR CALLBACK DetailsDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void CentreWindowOnScreen(HWND window);
void ShowDetailsDialog(const char* message, const char* details);
HWND DetailsDialogWindow();
