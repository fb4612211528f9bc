// Extraction of the archive table into the extraction folder, cleanup mode and the
// cleanup relaunch. The whole table is checked before the first file is written:
// a damaged table or an entry name that could leave the folder extracts nothing.
// Only an open refused because another process holds the file counts as "in use,
// keep it"; any other refusal (a folder of that name, no access) is a failure.
// Under the system account, a folder or archive in the shared temporary folder
// must have a trusted owner (ownership.cpp) and must not be a link. Each extracted
// archive stays open, readable by others but not deletable, until the process ends:
// the cleanup copy an earlier launcher started may still be deleting when this one
// extracts. The open of the up-to-date test is that hold: a warm start costs two
// system calls per archive, the open and the query of size and time. For a long
// table the opens are taken first, by the main thread and a few helpers at once;
// the tests and the writes then run in table order as for a short one.
#include "archive/archive.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "archive/archive_table.h"
#include "archive/archive_testing.h"
#include "base/code_placement.h"
#include "base/format.h"
#include "base/text.h"
#include "report/report.h"
#include "settings/launch_state.h"
#include "settings/settings.h"

// An existing archive as its up-to-date test finds it.
struct OpenedArchive {
  HANDLE file;     // the open that is also the hold; failed: INVALID_HANDLE_VALUE
  bool factsRead;  // size and time were read; else factsError says why not
  DWORD factsError;
  WIN32_FILE_ATTRIBUTE_DATA facts;
};

static char s_extractFolder[260];   // ".", ".\<stored MainClass>" or <temp>\<stored MainClass>
static uint32_t s_archiveCount;     // entries of the archive table; 0 until ExtractArchives read it
static bool s_folderCut;            // the extraction folder did not fit its buffer
static bool s_inTempFolder;         // the extraction folder lies in the temporary folder
static const uint8_t* s_testTable;  // a table given by a test in place of the resource
static uint32_t s_testTableSize;
static bool s_testTableSet;
static HANDLE* s_heldArchives;  // the archives this process keeps open until it ends
static uint32_t s_heldCount;
static GrowableText s_heldPaths;   // their full paths, each followed by ';', in table order
static const char** s_aheadNames;  // the entry names of a long table, in table order
static OpenedArchive* s_ahead;     // each one opened ahead, until its test takes it
static uint32_t s_aheadCount;      // entries opened ahead; 0 for a short table
static volatile LONG s_aheadNext;  // the next entry a thread opening ahead takes

enum { kEntryPathSize = 4096 };
// One thread more per this many entries, at most kMostOpenHelpers: under Wine each
// open is a round trip to its server, which serves several threads' opens at once
// (1,000 opens: 60 ms on one thread, 20 ms on four); a thread costs about 0.5 ms.
enum { kEntriesPerOpenHelper = 64, kMostOpenHelpers = 3 };

void ComputeExtractionFolder() {
  int location = SettingNumber(ExtractLocation);
  int written;
  if (location == 0) {
    written = FormatText(s_extractFolder, sizeof s_extractFolder, ".");
  } else if (location == 1) {
    written = FormatText(s_extractFolder, sizeof s_extractFolder, ".\\%s", StoredMainClass());
  } else {
    char temp[260] = "";
    // A result at or above the buffer's size is the length the path would need: the
    // buffer holds no path then.
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) {
      if (length) SetLastError(ERROR_FILENAME_EXCED_RANGE);
      temp[0] = '\0';
      ReportFileAccessError("TEMP_PATH");
    }
    written = FormatText(s_extractFolder, sizeof s_extractFolder, "%s%s", temp, StoredMainClass());
  }
  s_folderCut = written < 0;
  s_inTempFolder = location != 0 && location != 1;
}

const char* ExtractionFolder() {
  return s_extractFolder;
}

uint32_t ArchiveCount() {
  return s_archiveCount;
}

CORVANE_NOT_IN_LAUNCHER void SetExtractionFolderForTesting(const char* folder) {
  FormatText(s_extractFolder, sizeof s_extractFolder, "%s", folder);
  s_folderCut = false;
  s_inTempFolder = false;
}

CORVANE_NOT_IN_LAUNCHER void SetArchiveCountForTesting(uint32_t count) {
  s_archiveCount = count;
}

CORVANE_NOT_IN_LAUNCHER void SetArchiveTableForTesting(const void* table, uint32_t size, bool set) {
  s_testTable = static_cast<const uint8_t*>(table);
  s_testTableSize = size;
  s_testTableSet = set;
}

// The archive table of the launcher module; false when there is none (missing,
// 1 byte or less, or not loadable).
static bool FindArchiveTable(const uint8_t** table, uint32_t* size) {
  if (s_testTableSet) {
    *table = s_testTable;
    *size = s_testTableSize;
    return s_testTable && s_testTableSize > 1;
  }
  HMODULE module = LauncherInstance();
  HRSRC resource = FindResourceExA(module, MAKEINTRESOURCEA(10), MAKEINTRESOURCEA(1), 0);
  if (!resource) return false;
  *size = SizeofResource(module, resource);
  if (*size <= 1) return false;
  HGLOBAL loaded = LoadResource(module, resource);
  *table = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  return *table != nullptr;
}

// A damaged table or an unsafe name is reported once and nothing is extracted.
static bool TableIsUsable(const uint8_t* table, uint32_t size) {
  const char* badEntry;
  switch (CheckArchiveTable(table, size, &badEntry)) {
    case kArchiveTableSound:
      return true;
    case kArchiveTableUnsafeName:
      ReportMessageError(kMessageFileWriteError, badEntry);
      return false;
    default:
      ReportMessageError(kMessageFileWriteError, s_extractFolder);
      return false;
  }
}

// Under the system account the temporary folder is shared with every user: an
// existing folder or archive there is used only when its owner may be trusted.
static bool IsTrustedPath(const char* path) {
  if (IsTrustedOwner(QueryPathOwner(path))) return true;
  ReportMessageError(kMessageFileAccessError, path);
  return false;
}

// In the shared folder an existing item that leads elsewhere is refused (message 2).
static bool IsUsableSharedPath(const char* path, uint32_t attributes, uint32_t links) {
  if (IsUsableSharedItem(attributes, links)) return true;
  ReportMessageError(kMessageFileAccessError, path);
  return false;
}

// An existing archive opened for the up-to-date test; kept open, the same handle is
// the hold. In the shared folder a reparse point is opened itself, not followed.
static HANDLE OpenExistingArchive(const char* path, bool shared) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | (shared ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
}

// An existing archive opened and its size and time read, with no report yet: the
// facts are read by the path of the held file, which the hold keeps from being
// renamed or deleted. Under Wine the first query through a new handle is a second
// round trip to the server, a query by path none.
static void OpenArchive(const char* path, bool shared, OpenedArchive* opened) {
  opened->file = OpenExistingArchive(path, shared);
  if (opened->file == INVALID_HANDLE_VALUE) return;
  opened->factsRead = GetFileAttributesExA(path, GetFileExInfoStandard, &opened->facts) != 0;
  opened->factsError = opened->factsRead ? 0 : GetLastError();
}

static DWORD WINAPI OpenArchivesAheadWorker(void*) {
  char path[kEntryPathSize];
  for (;;) {
    LONG index = InterlockedIncrement(&s_aheadNext) - 1;
    if (index >= static_cast<LONG>(s_aheadCount)) return 0;
    // A path too long for its buffer is reported by the tests, which meet it first.
    if (FormatText(path, sizeof path, "%s\\%s", s_extractFolder, s_aheadNames[index]) >= 0)
      OpenArchive(path, false, &s_ahead[index]);
  }
}

// The opens of the up-to-date tests, taken ahead when the table is long enough to
// pay for a thread. An open that fails is left to the tests, which write the file.
static void OpenArchivesAhead(const uint8_t* table, uint32_t size) {
  uint32_t helpers = s_archiveCount / kEntriesPerOpenHelper;
  if (helpers == 0) return;
  if (helpers > kMostOpenHelpers) helpers = kMostOpenHelpers;
  s_aheadNames = static_cast<const char**>(AllocateZeroed(s_archiveCount * sizeof(char*)));
  s_ahead = static_cast<OpenedArchive*>(AllocateZeroed(s_archiveCount * sizeof(OpenedArchive)));
  uint32_t position = 4;
  ArchiveEntry entry;
  while (s_aheadCount < s_archiveCount && ReadArchiveEntry(table, size, &position, &entry)) {
    s_ahead[s_aheadCount].file = INVALID_HANDLE_VALUE;
    s_aheadNames[s_aheadCount++] = entry.name;
  }
  s_aheadNext = 0;
  HANDLE threads[kMostOpenHelpers];
  DWORD started = 0;
  for (uint32_t i = 0; i < helpers; i++) {
    threads[started] = CreateThread(nullptr, 65536, OpenArchivesAheadWorker, nullptr,
                                    STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (threads[started]) started++;
  }
  OpenArchivesAheadWorker(nullptr);
  if (started) WaitForMultipleObjects(started, threads, TRUE, INFINITE);
  for (DWORD i = 0; i < started; i++) CloseHandle(threads[i]);
}

// The entry at index for its up-to-date test: as opened ahead, if it was, else now.
static void TakeOpenedArchive(uint32_t index, const char* path, bool shared,
                              OpenedArchive* opened) {
  if (index >= s_aheadCount) {
    OpenArchive(path, shared, opened);
    return;
  }
  *opened = s_ahead[index];
  s_ahead[index].file = INVALID_HANDLE_VALUE;
}

// After the tests: the opens they did not take (extraction stopped) hold nothing.
static void DropOpenedAhead() {
  for (uint32_t i = 0; i < s_aheadCount; i++)
    if (s_ahead[i].file != INVALID_HANDLE_VALUE) CloseHandle(s_ahead[i].file);
  free(s_ahead);
  free(s_aheadNames);
  s_ahead = nullptr;
  s_aheadNames = nullptr;
  s_aheadCount = 0;
}

enum ExistingArchive { kArchiveCurrent, kArchiveStale, kArchiveRefused };

// The up-to-date test on an open archive: the entry's size (the low 32 bits, as the
// table holds it) and last-write time. Reads no data. In the shared folder the
// archive's links are read from the handle first; elsewhere that call is left out:
// under Wine it costs more than the open.
static ExistingArchive JudgeExistingArchive(const OpenedArchive& opened, const char* path,
                                            const ArchiveEntry& entry, bool shared) {
  if (shared) {
    BY_HANDLE_FILE_INFORMATION links;
    if (!GetFileInformationByHandle(opened.file, &links)) {
      links.dwFileAttributes = 0;
      links.nNumberOfLinks = 0;  // unknown: refused
    }
    if (!IsUsableSharedPath(path, links.dwFileAttributes, links.nNumberOfLinks))
      return kArchiveRefused;
  }
  if (!opened.factsRead) {
    SetLastError(opened.factsError);
    ReportInternalError("000006");
    return kArchiveStale;
  }
  const WIN32_FILE_ATTRIBUTE_DATA& facts = opened.facts;
  bool current = facts.nFileSizeLow == entry.size &&
                 facts.ftLastWriteTime.dwLowDateTime == entry.timeLow &&
                 facts.ftLastWriteTime.dwHighDateTime == entry.timeHigh;
  return current ? kArchiveCurrent : kArchiveStale;
}

// Writes one entry; false after reporting. An existing file that another process
// holds open is left as it is.
static bool WriteArchive(const char* path, const ArchiveEntry& entry) {
  const char* writeError = MessageText(kMessageFileWriteError);
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesA(path);
    bool heldOpen = (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) &&
                    attributes != INVALID_FILE_ATTRIBUTES &&
                    !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (heldOpen) return true;
    SetLastError(error);
    ReportErrorWithReason(writeError, path);
    return false;
  }
  DWORD written = 0;
  BOOL wrote = WriteFile(file, entry.data, entry.size, &written, nullptr);
  // A write that succeeds short of the size ran out of room.
  if (wrote && written != entry.size) SetLastError(ERROR_DISK_FULL);
  if (!wrote || written != entry.size) {
    ReportErrorWithReason(writeError, path);
    CloseHandle(file);
    return false;
  }
  FILETIME stored = {entry.timeLow, entry.timeHigh};
  if (!SetFileTime(file, nullptr, nullptr, &stored)) {
    ReportErrorWithReason(writeError, path);
    CloseHandle(file);
    return false;
  }
  CloseHandle(file);
  return true;
}

// Without the hold a cleanup copy could delete the archive between the up-to-date
// test and the VM's first read of it. A hold that cannot be taken changes nothing.
static void KeepHeld(HANDLE file, uint32_t room, const char* fullPath) {
  if (!s_heldArchives) s_heldArchives = static_cast<HANDLE*>(AllocateZeroed(room * sizeof(HANDLE)));
  s_heldArchives[s_heldCount++] = file;
  AppendText(&s_heldPaths, fullPath);
  AppendText(&s_heldPaths, ";");
}

const char* HeldArchivePaths() {
  return s_heldPaths.data ? s_heldPaths.data : "";
}

CORVANE_NOT_IN_LAUNCHER void ReleaseHeldArchivesForTesting() {
  for (uint32_t i = 0; i < s_heldCount; i++) CloseHandle(s_heldArchives[i]);
  free(s_heldArchives);
  s_heldArchives = nullptr;
  s_heldCount = 0;
  FreeText(&s_heldPaths);
}

// The extraction folder below the launcher folder when it is relative ("." is the
// launcher folder itself, ".\<name>" a folder in it), else as it is.
static void FullExtractionFolder(char* folder, size_t size) {
  if (strcmp(s_extractFolder, ".") == 0)
    FormatText(folder, size, "%s", LauncherFolder());
  else if (s_extractFolder[0] == '.' && s_extractFolder[1] == '\\')
    FormatText(folder, size, "%s%s", LauncherFolder(), s_extractFolder + 1);
  else
    FormatText(folder, size, "%s", s_extractFolder);
}

void ExtractArchives() {
  const uint8_t* table;
  uint32_t size;
  if (!FindArchiveTable(&table, &size)) return;
  if (s_folderCut) {
    ReportMessageError(kMessageFileWriteError, s_extractFolder);
    return;
  }
  if (!TableIsUsable(table, size)) return;
  s_archiveCount = ArchiveTableCount(table, size);
  if (strcmp(s_extractFolder, ".") != 0) CreateDirectoryA(s_extractFolder, nullptr);
  bool shared = s_inTempFolder && RunsAsSystemAccount();
  if (shared && !(IsUsableSharedPath(s_extractFolder, GetFileAttributesA(s_extractFolder), 1) &&
                  IsTrustedPath(s_extractFolder))) {
    s_archiveCount = 0;  // nothing there is ours to remove
    return;
  }

  // The class path names the archives by full path below the folder they were written
  // in: the working directory may change before the VM reads them.
  char folder[kEntryPathSize];
  FullExtractionFolder(folder, sizeof folder);
  GrowableText extracted = {nullptr, 0, 0};
  uint32_t position = 4;
  uint32_t index = 0;
  ArchiveEntry entry;
  bool complete = true;
  // In the shared folder each archive is checked before it is opened.
  if (!shared) OpenArchivesAhead(table, size);
  for (; complete && ReadArchiveEntry(table, size, &position, &entry); index++) {
    char path[kEntryPathSize];
    char fullPath[kEntryPathSize];
    if (FormatText(path, sizeof path, "%s\\%s", s_extractFolder, entry.name) < 0 ||
        FormatText(fullPath, sizeof fullPath, "%s\\%s", folder, entry.name) < 0) {
      ReportMessageError(kMessageFileWriteError, entry.name);
      complete = false;
      break;
    }
    AppendText(&extracted, fullPath);
    AppendText(&extracted, ";");
    if (shared) {
      // The owner is read through a link: a link is refused before its owner is asked.
      DWORD attributes = GetFileAttributesA(path);
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (!IsUsableSharedPath(path, attributes, 1) || !IsTrustedPath(path))) {
        complete = false;
        break;
      }
    }
    OpenedArchive opened;
    TakeOpenedArchive(index, path, shared, &opened);
    if (opened.file != INVALID_HANDLE_VALUE) {
      ExistingArchive judged = JudgeExistingArchive(opened, path, entry, shared);
      if (judged == kArchiveCurrent) {
        KeepHeld(opened.file, s_archiveCount, fullPath);
        continue;
      }
      CloseHandle(opened.file);
      if (judged == kArchiveRefused) {
        complete = false;
        break;
      }
    }
    complete = WriteArchive(path, entry);
    if (!complete) break;
    HANDLE file = OpenExistingArchive(path, shared);
    if (file != INVALID_HANDLE_VALUE) KeepHeld(file, s_archiveCount, fullPath);
  }
  DropOpenedAhead();
  if (complete) {
    char* joined = JoinClassPathText(SettingText(ClassPath), extracted.data ? extracted.data : "");
    ReplaceSetting(ClassPath, joined);
  }
  FreeText(&extracted);
}

void RemoveExtractedFiles(const char* processIdText) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(atoi(processIdText)));
  if (process) {
    WaitForSingleObject(process, 30000);
    CloseHandle(process);
  }
  const uint8_t* table;
  uint32_t size;
  const char* badEntry;
  if (!FindArchiveTable(&table, &size) || s_folderCut) return;
  if (CheckArchiveTable(table, size, &badEntry) != kArchiveTableSound) return;

  // Cleanup mode starts wherever the launcher was: a relative folder is taken
  // below the launcher's own folder, as extraction took it.
  char folder[kEntryPathSize];
  bool relative = s_extractFolder[0] != '\\' && s_extractFolder[1] != ':';
  if (relative) {
    char moduleFolder[260];
    if (!ReadLauncherFolder(moduleFolder, sizeof moduleFolder)) return;
    if (FormatText(folder, sizeof folder, "%s\\%s", moduleFolder, s_extractFolder) < 0) return;
  } else {
    FormatText(folder, sizeof folder, "%s", s_extractFolder);
  }
  // A shared folder that is not ours is left alone: it may lead anywhere.
  if (s_inTempFolder && RunsAsSystemAccount() &&
      (!IsUsableSharedItem(GetFileAttributesA(folder), 1) ||
       !IsTrustedOwner(QueryPathOwner(folder))))
    return;
  uint32_t position = 4;
  ArchiveEntry entry;
  while (ReadArchiveEntry(table, size, &position, &entry)) {
    char path[kEntryPathSize];
    if (FormatText(path, sizeof path, "%s\\%s", folder, entry.name) >= 0) DeleteFileA(path);
  }
  // The launcher's own folder (ExtractLocation 0) is never removed.
  if (strcmp(s_extractFolder, ".") != 0) RemoveDirectoryA(folder);
}

void StartCleanupProcess() {
  char launcher[260];
  DWORD length = GetModuleFileNameA(nullptr, launcher, sizeof launcher);
  if (length == 0 || length >= sizeof launcher) return;
  char commandLine[400];
  FormatText(commandLine, sizeof commandLine, "\"%s\" %s %lu", launcher, kCleanupSwitch,
             static_cast<unsigned long>(GetCurrentProcessId()));
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE | DETACHED_PROCESS, nullptr,
                     nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}
