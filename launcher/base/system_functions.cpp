// Run-time lookups of optional system functions (see system_functions.h).
#include "base/system_functions.h"

// GetProcAddress gives a generic function pointer; going through void* keeps the
// conversion to the real type free of cast warnings.
static void* FindFunction(HMODULE module, const char* name) {
  return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

AllowSetForegroundWindowFunction FindAllowSetForegroundWindow() {
  return reinterpret_cast<AllowSetForegroundWindowFunction>(
      FindFunction(LoadLibraryA("USER32.DLL"), "AllowSetForegroundWindow"));
}

SetDllDirectoryFunction FindSetDllDirectory() {
  return reinterpret_cast<SetDllDirectoryFunction>(
      FindFunction(GetModuleHandleA("kernel32"), "SetDllDirectoryA"));
}

void RestrictLibrarySearch() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD directories);
  SetDefaultDllDirectoriesFunction setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      FindFunction(GetModuleHandleA("kernel32"), "SetDefaultDllDirectories"));
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
  SetDllDirectoryFunction setDirectory = FindSetDllDirectory();
  if (setDirectory) setDirectory("");
}

SpecialFolderPathFunction FindSpecialFolderPath() {
  return reinterpret_cast<SpecialFolderPathFunction>(
      FindFunction(LoadLibraryA("SHELL32.DLL"), "SHGetSpecialFolderPathA"));
}

ConsoleProcessListFunction FindConsoleProcessList() {
  return reinterpret_cast<ConsoleProcessListFunction>(
      FindFunction(GetModuleHandleA("kernel32"), "GetConsoleProcessList"));
}

ChangeServiceConfig2Function FindChangeServiceConfig2() {
  return reinterpret_cast<ChangeServiceConfig2Function>(
      FindFunction(GetModuleHandleA("advapi32"), "ChangeServiceConfig2A"));
}

FinalPathNameFunction FindFinalPathName() {
  return reinterpret_cast<FinalPathNameFunction>(
      FindFunction(GetModuleHandleA("kernel32"), "GetFinalPathNameByHandleA"));
}
