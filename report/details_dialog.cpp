// The error details dialog: the error icon, the message drawn on one line in the
// rectangle of a hidden static control, and the details in a read-only edit box.
// The texts travel in process-wide pointers: the dialog is created with parameter 0.
#include <string.h>

#include "report/report.h"
#include "resources/details_dialog.h"

static const char* s_message = "";
static const char* s_details = "";

void CentreWindowOnScreen(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  MoveWindow(window, x, y, width, height, TRUE);
}

static void CloseDetailsDialog(HWND dialog) {
  EndDialog(dialog, 0);
  g_report.detailsDialog = nullptr;
}

INT_PTR CALLBACK DetailsDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SendDlgItemMessageA(dialog, CORVANE_DETAILS_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_HAND)), 0);
      ShowWindow(GetDlgItem(dialog, CORVANE_DETAILS_MESSAGE), SW_HIDE);
      SetWindowTextA(GetDlgItem(dialog, CORVANE_DETAILS_TEXT), s_details);
      CentreWindowOnScreen(dialog);
      SetForegroundWindow(dialog);
      g_report.detailsDialog = dialog;
      return TRUE;
    case WM_PAINT: {
      RECT rect;
      GetWindowRect(GetDlgItem(dialog, CORVANE_DETAILS_MESSAGE), &rect);
      ScreenToClient(dialog, reinterpret_cast<POINT*>(&rect.left));
      ScreenToClient(dialog, reinterpret_cast<POINT*>(&rect.right));
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      DrawTextA(dc, s_message, static_cast<int>(strlen(s_message)), &rect,
                DT_PATH_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
      SelectObject(dc, previous);
      EndPaint(dialog, &paint);
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        CloseDetailsDialog(dialog);
        return TRUE;
      }
      return FALSE;
    case WM_SYSCOMMAND:
      if (wParam == SC_CLOSE) {
        CloseDetailsDialog(dialog);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void ShowDetailsDialog(const char* message, const char* details) {
  s_message = message;
  s_details = details;
  HINSTANCE module = g_report.module ? g_report.module : GetModuleHandleA(nullptr);
  DialogBoxParamA(module, MAKEINTRESOURCEA(1), nullptr, DetailsDialogProcedure, 0);
}
