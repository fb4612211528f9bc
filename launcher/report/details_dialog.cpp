// The error details dialog: the error icon, the message drawn as plain text (no '&'
// prefixes) on one line in the rectangle of a hidden static control, and the details
// in a read-only edit box.
// The dialog is created with parameter 0, so its texts reach WM_INITDIALOG through a
// thread slot (the dialog runs on the reporting thread) and then stay with the dialog
// window (DWLP_USER): dialogs of several threads can be open at once, each with its own.
#include <string.h>

#include "report/report.h"
#include "resources/details_dialog.h"

struct DetailsTexts {
  const char* message;
  const char* details;
};

// Allocated on first use (no static constructors in the launcher); a thread that
// loses the race frees its own slot. Holds the slot plus one, so that its zero start
// (TLS_OUT_OF_INDEXES plus one) keeps it out of the launcher's data section.
static volatile LONG s_textSlotPlusOne = 0;
// Used only when no thread slot can be had.
static const DetailsTexts* s_fallbackTexts = nullptr;
// The details dialog while one is open, else none; read by the splash screen.
static HWND s_detailsDialog = nullptr;

HWND DetailsDialogWindow() {
  return s_detailsDialog;
}

static DWORD TextSlot() {
  DWORD slot = static_cast<DWORD>(s_textSlotPlusOne) - 1;
  if (slot != TLS_OUT_OF_INDEXES) return slot;
  DWORD mine = TlsAlloc();
  if (mine == TLS_OUT_OF_INDEXES) return mine;
  LONG previous = InterlockedCompareExchange(&s_textSlotPlusOne, static_cast<LONG>(mine + 1), 0);
  if (previous == 0) return mine;
  TlsFree(mine);
  return static_cast<DWORD>(previous) - 1;
}

static const DetailsTexts* DialogTexts(HWND dialog) {
  return reinterpret_cast<const DetailsTexts*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void CentreWindowOnScreen(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

static void CloseDetailsDialog(HWND dialog) {
  EndDialog(dialog, 0);
  s_detailsDialog = nullptr;
}

INT_PTR CALLBACK DetailsDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      DWORD slot = TextSlot();
      const DetailsTexts* texts = slot != TLS_OUT_OF_INDEXES
                                      ? static_cast<const DetailsTexts*>(TlsGetValue(slot))
                                      : s_fallbackTexts;
      SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(texts));
      SendMessageA(GetDlgItem(dialog, CORVANE_DETAILS_ICON), STM_SETICON,
                   reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_HAND)), 0);
      ShowWindow(GetDlgItem(dialog, CORVANE_DETAILS_MESSAGE), SW_HIDE);
      SetWindowTextA(GetDlgItem(dialog, CORVANE_DETAILS_TEXT), texts ? texts->details : "");
      CentreWindowOnScreen(dialog);
      SetForegroundWindow(dialog);
      s_detailsDialog = dialog;
      return TRUE;
    }
    case WM_PAINT: {
      const DetailsTexts* texts = DialogTexts(dialog);
      const char* text = texts ? texts->message : "";
      RECT rect;
      GetWindowRect(GetDlgItem(dialog, CORVANE_DETAILS_MESSAGE), &rect);
      ScreenToClient(dialog, reinterpret_cast<POINT*>(&rect.left));
      ScreenToClient(dialog, reinterpret_cast<POINT*>(&rect.right));
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      DrawTextA(dc, text, static_cast<int>(strlen(text)), &rect,
                DT_PATH_ELLIPSIS | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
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
  DetailsTexts texts = {message, details};
  DWORD slot = TextSlot();
  if (slot != TLS_OUT_OF_INDEXES)
    TlsSetValue(slot, &texts);
  else
    s_fallbackTexts = &texts;
  DialogBoxParamA(ReportModule(), MAKEINTRESOURCEA(1), nullptr, DetailsDialogProcedure, 0);
  if (slot != TLS_OUT_OF_INDEXES) TlsSetValue(slot, nullptr);
}
