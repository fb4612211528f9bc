// Output capture: the capture buffer fed by the runtime's "vfprintf" hook and by the
// capture pipe's reader, the report that shows it as details, and on Windows 9x the
// read-back of the hidden console's screen. The pipe is opened for overlapped I/O,
// so the reader waits on an event for each read; it is stopped through an event of
// its own and ends its read itself (CancelIo), because closing the pipe does not
// wake a read that waits, and drains what was already written before it ends.
// The runtime's messages wait only while the pipe holds bytes the reader has not
// passed on, so that the application's earlier output stays ahead of them.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/format.h"
#include "base/text.h"
#include "console/capture_rules.h"
#include "console/console.h"
#include "report/report.h"
#include "settings/settings.h"

static CaptureBuffer s_capture;          // the captured text (NT)
static CRITICAL_SECTION s_captureLock;   // serialises every use of s_capture
static bool s_captureLockReady = false;  // s_captureLock was initialized
static char s_pipeName[32] = "";         // "\\.\pipe\<process id>" once created
static HANDLE s_pipe = nullptr;          // server end of the capture pipe, or none
static HANDLE s_readerThread = nullptr;  // the thread running PipeReaderThread
static HANDLE s_readerStop = nullptr;    // set: the reader drains the pipe and ends
static volatile LONG s_readerState = 0;  // kReaderBusy, kReaderWaiting or kReaderEnded

enum { kReaderBusy, kReaderWaiting, kReaderEnded };
// The longest a runtime message waits for the application's output ahead of it.
static const DWORD kOrderWaitMs = 100;

void PrepareCaptureLock() {
  if (s_captureLockReady) return;
  InitializeCriticalSection(&s_captureLock);
  s_captureLockReady = true;
}

static void LockCapture() {
  if (s_captureLockReady) EnterCriticalSection(&s_captureLock);
}

static void UnlockCapture() {
  if (s_captureLockReady) LeaveCriticalSection(&s_captureLock);
}

bool AppendCapture(const char* text, int count) {
  LockCapture();
  AppendToCapture(&s_capture, text, count);
  if (InServiceMode()) {
    fwrite(text, 1, count, StandardStream(2));
    fflush(StandardStream(2));
  }
  UnlockCapture();
  return true;
}

// True while the application's output may still be on its way to the buffer: the
// pipe holds bytes, or the reader has taken some and not yet passed them on. Never
// with no reader, or once it ended.
static bool PipeHoldsUnreadBytes() {
  if (!s_readerThread || s_readerState == kReaderEnded) return false;
  DWORD available = 0;
  if (!PeekNamedPipe(s_pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
  // Asked after the pipe: bytes the reader took before that are passed on by the time
  // it waits again.
  return available || s_readerState != kReaderWaiting;
}

void AppendRuntimeText(const char* text) {
  // A console launcher's runtime speaks on standard error as the java command's does;
  // the user has read it there by the time of a report.
  if (IsWindows9x() || ConsoleOutput()) {
    fwrite(text, 1, strlen(text), StandardStream(2));
    fflush(StandardStream(2));
  } else {
    char widened[8192] = {};
    AppendCapture(widened, WidenLineBreaks(text, widened, sizeof widened));
  }
}

int JNICALL OutputHook(FILE*, const char* format, va_list arguments) {
  char text[4096] = {};
  int written = FormatTextV(text, sizeof text, format, arguments);
  DWORD start = GetTickCount();
  while (PipeHoldsUnreadBytes() && GetTickCount() - start < kOrderWaitMs) Sleep(1);
  AppendRuntimeText(text);
  return written;
}

BOOL WINAPI ConsoleCtrlHandler(DWORD controlType) {
  return controlType == CTRL_LOGOFF_EVENT;
}

// ---- The capture pipe --------------------------------------------------------------

bool CreateCapturePipe() {
  FormatText(s_pipeName, sizeof s_pipeName, "\\\\.\\pipe\\%lu",
             static_cast<unsigned long>(GetCurrentProcessId()));
  // The first instance of its name, local clients only: a process that made the
  // name first would otherwise receive the application's output.
  const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
  HANDLE pipe = CreateNamedPipeA(s_pipeName, openMode, PIPE_REJECT_REMOTE_CLIENTS,
                                 PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
  // Systems before Vista do not know the remote-client flag (the pipe is then
  // local by its "." server name alone).
  if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
    pipe = CreateNamedPipeA(s_pipeName, openMode, 0, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
  // None is kept as null, not INVALID_HANDLE_VALUE: a static that starts at zero
  // stays out of the launcher's data section.
  s_pipe = pipe == INVALID_HANDLE_VALUE ? nullptr : pipe;
  return s_pipe != nullptr;
}

const char* CapturePipeName() {
  return s_pipeName;
}

bool CapturePipeOpen() {
  return s_pipe != nullptr;
}

void CloseCapturePipe() {
  if (s_pipe) CloseHandle(s_pipe);
  s_pipe = nullptr;
}

bool StartPipeReader() {
  s_readerState = kReaderBusy;
  s_readerStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (s_readerStop) s_readerThread = CreateThread(nullptr, 0, PipeReaderThread, s_pipe, 0, nullptr);
  if (!s_readerThread) {
    ReportInternalError("000015");
    if (s_readerStop) CloseHandle(s_readerStop);
    s_readerStop = nullptr;
    return false;
  }
  return true;
}

static void PassToCapture(const char* piece, int32_t count, void*) {
  AppendCapture(piece, count);
}

enum ReadResult { kReadData, kReadEnd, kReadFailed };

static ReadResult PipeError(DWORD error) {
  SetLastError(error);
  return error == ERROR_BROKEN_PIPE ? kReadEnd : kReadFailed;
}

// One overlapped operation, waited for; the system's error, ERROR_SUCCESS when it
// completed. With cancel given, the stop event cancels it as well.
static DWORD CompleteRead(HANDLE pipe, OVERLAPPED* overlapped, BOOL done, DWORD* read,
                          bool cancel) {
  DWORD error = done ? ERROR_SUCCESS : GetLastError();
  if (error != ERROR_IO_PENDING) return error;
  HANDLE events[2] = {overlapped->hEvent, s_readerStop};
  if (WaitForMultipleObjects(cancel ? 2 : 1, events, FALSE, INFINITE) != WAIT_OBJECT_0)
    CancelIo(pipe);
  return GetOverlappedResult(pipe, overlapped, read, TRUE) ? ERROR_SUCCESS : GetLastError();
}

// Waits for data (or the stop event) with a read of no bytes, which takes none: what
// arrives stays visible to PeekNamedPipe until the read that follows takes it, so
// the pipe never holds output that is neither seen there nor known to the reader.
// Stopping, it only takes what the pipe already holds.
static ReadResult ReadPipe(HANDLE pipe, OVERLAPPED* overlapped, char* into, DWORD size, DWORD* read,
                           bool stopping) {
  *read = 0;
  if (!stopping) {
    char unused;
    DWORD none = 0;
    ResetEvent(overlapped->hEvent);
    InterlockedExchange(&s_readerState, kReaderWaiting);
    DWORD error =
        CompleteRead(pipe, overlapped, ReadFile(pipe, &unused, 0, &none, overlapped), &none, true);
    InterlockedExchange(&s_readerState, kReaderBusy);
    if (error == ERROR_OPERATION_ABORTED) return kReadData;  // no bytes; now stopping
    if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) return PipeError(error);
  }
  DWORD available = 0;
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
    return stopping ? kReadEnd : PipeError(GetLastError());
  if (available == 0) return stopping ? kReadEnd : kReadData;
  if (available < size) size = available;
  ResetEvent(overlapped->hEvent);
  DWORD error =
      CompleteRead(pipe, overlapped, ReadFile(pipe, into, size, read, overlapped), read, false);
  if (error != ERROR_SUCCESS) return PipeError(error);
  return *read ? kReadData : kReadEnd;
}

DWORD WINAPI PipeReaderThread(void* parameter) {
  HANDLE pipe = static_cast<HANDLE>(parameter);
  char pending[kPipePieceSize];
  int32_t count = 0;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ReadResult result = overlapped.hEvent ? kReadData : kReadFailed;
  while (result == kReadData) {
    bool stopping = WaitForSingleObject(s_readerStop, 0) == WAIT_OBJECT_0;
    DWORD read = 0;
    result = ReadPipe(pipe, &overlapped, pending + count, kPipePieceSize - count, &read, stopping);
    if (result != kReadData) break;
    count = PassCompleteLines(pending, count + static_cast<int32_t>(read), PassToCapture, nullptr);
  }
  // A last line without its line break is often the best clue to what failed.
  if (count) AppendCapture(pending, count);
  if (result == kReadFailed) {
    DWORD error = GetLastError();
    LockCapture();
    bool empty = s_capture.length == 0;
    UnlockCapture();
    SetLastError(error);
    if (empty) ReportInternalError("0000050");
  }
  InterlockedExchange(&s_readerState, kReaderEnded);
  if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
  return 0;
}

// Lets the reader take what the Java side has written, waits for it to end and
// closes the pipe; from then on only the runtime's own messages are captured. One
// caller stops it, another reporting at the same moment goes on at once.
static void StopPipeReader() {
  HANDLE thread = static_cast<HANDLE>(InterlockedExchangePointer(&s_readerThread, nullptr));
  if (thread) {
    SetEvent(s_readerStop);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseCapturePipe();
  } else if (s_pipe && !s_readerStop) {
    CloseCapturePipe();  // created, but the reader never started
  }
}

// ---- Console read-back (Windows 9x) ----------------------------------------------

static void ReportConsoleOutput(const char* message) {
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) {
    ReportInternalError("0000042");
    return;
  }
  int32_t width = info.dwSize.X;
  int32_t height = info.dwSize.Y;
  int32_t chunkRows = ConsoleRowsPerChunk(width);
  CHAR_INFO* cells = static_cast<CHAR_INFO*>(
      AllocateZeroed(static_cast<uint32_t>(chunkRows) * width * sizeof(CHAR_INFO)));
  GrowableText text = {};
  for (int32_t first = 0; first < height; first += chunkRows) {
    int32_t rows = height - first < chunkRows ? height - first : chunkRows;
    SMALL_RECT source = {0, static_cast<SHORT>(first), static_cast<SHORT>(width - 1),
                         static_cast<SHORT>(first + rows - 1)};
    COORD size = {static_cast<SHORT>(width), static_cast<SHORT>(rows)};
    COORD origin = {0, 0};
    if (!ReadConsoleOutputA(console, cells, size, origin, &source)) {
      DWORD error = GetLastError();
      free(cells);
      FreeText(&text);
      SetLastError(error);
      ReportInternalError("0000023");
      return;
    }
    for (int32_t row = 0; row < rows; ++row) {
      char line[kConsoleRowSize];
      const unsigned char* rowCells = reinterpret_cast<const unsigned char*>(cells + row * width);
      if (!ConsoleRowText(rowCells, sizeof(CHAR_INFO), width, line)) continue;
      if (text.length) AppendText(&text, "\r\n");
      AppendText(&text, line);
    }
  }
  if (text.length)
    ReportErrorWithDetails(text.data, "%s", message);
  else
    ReportError("%s", message);
  FreeText(&text);
  free(cells);
  DWORD cellCount = static_cast<DWORD>(width) * static_cast<DWORD>(height);
  COORD start = {0, 0};
  DWORD done = 0;
  if (!FillConsoleOutputCharacterA(console, ' ', cellCount, start, &done)) {
    ReportInternalError("0000030");
    return;
  }
  if (!FillConsoleOutputAttribute(console, info.wAttributes, cellCount, start, &done))
    ReportInternalError("0000031");
}

void ReportErrorWithOutput(const char* format, ...) {
  char message[8192];
  va_list arguments;
  va_start(arguments, format);
  FormatTextV(message, sizeof message, format, arguments);
  va_end(arguments);
  // The runtime's own messages are in the buffer whatever the redirect settings; on
  // Windows 9x the hidden console holds output only when a stream went there.
  if (IsWindows9x()) {
    if (SettingNumber(StdOutRedirect) == 0 && SettingNumber(StdErrRedirect) == 0)
      ReportError("%s", message);
    else
      ReportConsoleOutput(message);
    return;
  }
  StopPipeReader();
  // Taken out under the lock: the runtime may append while the dialog is open, and
  // what it appends then stays for a later report.
  LockCapture();
  char* details = s_capture.length ? CopyTextPart(s_capture.text, s_capture.length) : nullptr;
  s_capture.length = 0;
  s_capture.text[0] = '\0';
  UnlockCapture();
  if (details) {
    ReportErrorWithDetails(details, "%s", message);
    free(details);
  } else {
    ReportError("%s", message);
  }
}
