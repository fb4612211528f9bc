// The stand-in awt.dll: does nothing but record, in the stand-in runtime's trace
// file, the folder it was loaded from, so a test sees which copy the launcher loaded.
#include <windows.h>

#include <string>

#include "testing/jvm/trace_file.h"

namespace {

void TraceLoadedFrom(HMODULE module) {
  wchar_t trace[1024];
  DWORD length = GetEnvironmentVariableW(L"CORVANE_TESTJVM_TRACE", trace, 1024);
  if (length == 0 || length >= 1024) return;
  wchar_t path[32768];
  DWORD n = GetModuleFileNameW(module, path, 32768);
  std::wstring folder(path, n < 32768 ? n : 0);
  size_t slash = folder.find_last_of(L"\\/");
  if (slash != std::wstring::npos) folder.resize(slash);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), static_cast<int>(folder.size()),
                                  nullptr, 0, nullptr, nullptr);
  std::string utf8(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), static_cast<int>(folder.size()), &utf8[0], bytes,
                      nullptr, nullptr);
  std::string line = std::to_string(GetCurrentProcessId()) + "\t" +
                     std::to_string(GetCurrentThreadId()) + "\tawt\t" + utf8 + "\n";
  standin::AppendTraceLine(trace, line);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) TraceLoadedFrom(instance);
  return TRUE;
}

// One export, so that the library is a normal DLL with an export table.
extern "C" __declspec(dllexport) int CorvaneStandInAwt() {
  return 1;
}
