// Runtime discovery on Windows: the probes through which the rules of
// discovery_rules.cpp reach files, folder listings and the registry (keys opened
// with KEY_READ and no view flag, so each launcher sees the view of its own
// architecture), the settings the search reads, and the not-found actions.
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "base/code_placement.h"
#include "base/system_functions.h"
#include "report/report.h"
#include "runtime/discovery_rules.h"
#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "settings/launch_state.h"
#include "settings/settings.h"

static_assert(REG_SZ == kRegistryText && REG_EXPAND_SZ == kRegistryExpandText,
              "registry value types as the rules read them");
static_assert(IMAGE_FILE_MACHINE_I386 == kMachineI386 && IMAGE_FILE_MACHINE_AMD64 == kMachineAmd64,
              "machine types as the rules read them");

static char
    s_runtimeHome[kRuntimePathSize];  // JavaHome of the selected (or last passing) registry runtime

const char* RuntimeHome() {
  return s_runtimeHome;
}

CORVANE_NOT_IN_LAUNCHER void SetRuntimeHomeForTesting(const char* home) {
  CopyWhole(s_runtimeHome, sizeof s_runtimeHome, home);
}

bool IsReadableFile(const char* path) {
  if (!*path) return false;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

static void TakeListingEntry(const WIN32_FIND_DATAA& found, ListingEntry* entry) {
  static_assert(sizeof entry->name == sizeof found.cFileName, "listing names fit whole");
  memcpy(entry->name, found.cFileName, sizeof entry->name);
  entry->folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

static void* OpenListing(const char* pattern, ListingEntry* entry) {
  WIN32_FIND_DATAA found;
  HANDLE listing = FindFirstFileA(pattern, &found);
  if (listing == INVALID_HANDLE_VALUE) return nullptr;
  TakeListingEntry(found, entry);
  return listing;
}

static bool NextListingEntry(void* listing, ListingEntry* entry) {
  WIN32_FIND_DATAA found;
  if (!FindNextFileA(listing, &found)) return false;
  TakeListingEntry(found, entry);
  return true;
}

static void CloseListing(void* listing) {
  FindClose(listing);
}

// A candidate library's first bytes, for its machine type; never loaded to learn it.
static uint32_t ReadFileStart(const char* path, void* buffer, uint32_t size) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  uint32_t total = 0;
  DWORD got = 0;
  while (total < size &&
         ReadFile(file, static_cast<char*>(buffer) + total, size - total, &got, nullptr) && got) {
    total += got;
  }
  CloseHandle(file);
  return total;
}

static HKEY RootKey(RegistryRoot root) {
  return root == kUserRoot ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

static bool QueryValue(RegistryRoot root, const char* keyPath, const char* name, char* buffer,
                       uint32_t* length, uint32_t* type) {
  HKEY key;
  if (RegOpenKeyExA(RootKey(root), keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD valueType = 0;
  DWORD valueLength = *length;
  LONG status = RegQueryValueExA(key, name, nullptr, &valueType, reinterpret_cast<BYTE*>(buffer),
                                 &valueLength);
  RegCloseKey(key);
  *type = valueType;
  *length = valueLength;
  return status == ERROR_SUCCESS;
}

static void* OpenKey(RegistryRoot root, const char* keyPath) {
  HKEY key;
  if (RegOpenKeyExA(RootKey(root), keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

static bool SubkeyName(void* key, uint32_t index, char* name, uint32_t size) {
  DWORD nameSize = size;
  return RegEnumKeyExA(static_cast<HKEY>(key), index, name, &nameSize, nullptr, nullptr, nullptr,
                       nullptr) == ERROR_SUCCESS;
}

static void CloseKey(void* key) {
  RegCloseKey(static_cast<HKEY>(key));
}

// The file opened follows every link on the way; its handle then names the target.
static bool FinalPath(const char* path, char* result, uint32_t size) {
  FinalPathNameFunction finalPathName = FindFinalPathName();
  if (!finalPathName) return false;
  HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD length = finalPathName(file, result, size, 0);
  CloseHandle(file);
  return length > 0 && length < size;
}

static const DiscoveryProbes kSystemProbes = {
    IsReadableFile, OpenListing, NextListingEntry, CloseListing,  QueryValue,
    OpenKey,        SubkeyName,  CloseKey,         ReadFileStart, FinalPath,
};

#if defined(_WIN64)
static const uint16_t kLauncherMachine = kMachineAmd64;
#else
static const uint16_t kLauncherMachine = kMachineI386;
#endif

const DiscoveryProbes* SystemDiscoveryProbes() {
  return &kSystemProbes;
}

// Message 4, and after it one line on what the search passed over, when it did.
static void CarryOutNotFoundActions(const DiscoverySkips* skips) {
  if (SettingFlag(ShowJvmNotFoundMessage)) {
    char reason[kRuntimePathSize + 256];
    if (NotFoundReason(skips, kLauncherMachine, reason, sizeof reason)) {
      char message[4096];
      FormatText(message, sizeof message, MessageText(kMessageJvmNotFound),
                 SettingText(JvmVersion));
      ReportError("%s\n\n%s", message, reason);
    } else {
      ReportMessageError(kMessageJvmNotFound, SettingText(JvmVersion));
    }
  }
  const char* document = SettingText(JvmNotFoundDocument);
  if (*document) ShellExecuteA(nullptr, "open", document, nullptr, nullptr, SW_SHOW);
  const char* command = SettingText(JvmNotFoundCommand);
  if (*command) WinExec(command, SW_SHOW);
}

bool FindJavaRuntime() {
  static DiscoverySkips skips;  // a search runs once per process
  DiscoveryContext context = {&kSystemProbes,       SettingText(JvmSearchOrder),
                              SettingText(JvmPath), SettingText(JvmVersion),
                              getenv("JAVA_HOME"),  s_runtimeHome,
                              kLauncherMachine,     LauncherFolder(),
                              getenv("PATH"),       &skips};
  char result[kRuntimePathSize] = "";
  if (SearchRuntimeLibrary(&context, result)) {
    SetSettingText(JvmPath, result);
    return true;
  }
  CarryOutNotFoundActions(&skips);
  return false;
}
