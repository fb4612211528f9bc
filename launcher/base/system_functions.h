// System functions that older Windows versions lack, looked up at run time. Each
// lookup happens when its caller needs the function, not at start-up, and a
// caller that gets none goes on without it.
#pragma once

#include <windows.h>

typedef BOOL(WINAPI* AllowSetForegroundWindowFunction)(DWORD processId);
typedef BOOL(WINAPI* SetDllDirectoryFunction)(LPCSTR folder);
typedef BOOL(WINAPI* SpecialFolderPathFunction)(HWND owner, LPSTR path, int folder, BOOL create);
typedef DWORD(WINAPI* ConsoleProcessListFunction)(LPDWORD processes, DWORD count);
typedef BOOL(WINAPI* ChangeServiceConfig2Function)(SC_HANDLE service, DWORD level, LPVOID info);
typedef DWORD(WINAPI* FinalPathNameFunction)(HANDLE file, LPSTR path, DWORD size, DWORD flags);

// "AllowSetForegroundWindow" of "USER32.DLL" (loaded with LoadLibraryA).
AllowSetForegroundWindowFunction FindAllowSetForegroundWindow();
// "SetDllDirectoryA" of "kernel32".
SetDllDirectoryFunction FindSetDllDirectory();
// "SHGetSpecialFolderPathA" of "SHELL32.DLL" (loaded with LoadLibraryA; it stays loaded).
SpecialFolderPathFunction FindSpecialFolderPath();
// "GetConsoleProcessList" of "kernel32" (Windows XP and later).
ConsoleProcessListFunction FindConsoleProcessList();

// "ChangeServiceConfig2A" of "advapi32" (Windows 2000 and later).
ChangeServiceConfig2Function FindChangeServiceConfig2();

// "GetFinalPathNameByHandleA" of "kernel32" (Windows Vista and later).
FinalPathNameFunction FindFinalPathName();

// Keeps planted libraries out of the process: the current directory leaves the
// search ("SetDllDirectoryA" with the empty text), and where "kernel32" has
// "SetDefaultDllDirectories" a library loaded by name comes only from the system
// folder or a folder given with SetDllDirectoryA (the runtime's, while it loads).
// Libraries named by a full path load from there as before.
void RestrictLibrarySearch();
