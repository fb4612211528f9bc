// The trace file's writer. Threads and processes append to one file; Wine writes an
// append-only handle at the size fstat gives and not atomically, so two writers at
// once can land on the same place and cut each other's lines. Each line is written
// under an exclusive lock of the whole file, which every writer takes.
#include "testing/jvm/trace_file.h"

#include <windows.h>

namespace standin {

void AppendTraceLine(const wchar_t* path, const std::string& line) {
  DWORD lastError = GetLastError();
  // Read access as well: locking a file needs read or write access.
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA | GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    OVERLAPPED whole = {};
    bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    if (locked) UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
  }
  SetLastError(lastError);
}

}  // namespace standin
