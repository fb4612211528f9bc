// Class-path assembly: every entry of the class-path text that names a folder is
// followed by the ".jar" and ".zip" archives of its tree, depth first in listing
// order. Entries holding '%' await variable expansion and are never scanned. An
// archive that extraction holds open is known to be a file: its entry is not tested.
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "archive/archive.h"
#include "archive/archive_table.h"
#include "base/text.h"
#include "report/report.h"

bool IsScannableFolder(const char* entry) {
  if (strchr(entry, '%')) return false;
  DWORD attributes = GetFileAttributesA(entry);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// D + "\" + name, allocated to its length.
static char* JoinEntry(const char* folder, const char* name) {
  GrowableText text = {nullptr, 0, 0};
  AppendText(&text, folder);
  AppendText(&text, "\\");
  AppendText(&text, name);
  return TakeText(&text);
}

bool AddFolderArchives(GrowableText* classPath, const char* folder) {
  char* pattern = FolderListingPattern(folder);
  WIN32_FIND_DATAA found;
  HANDLE listing = FindFirstFileA(pattern, &found);
  free(pattern);
  if (listing == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND) return true;
    ReportInternalError("000001");
    return false;
  }
  bool complete = true;
  do {
    const char* name = found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      char* below = JoinEntry(folder, name);
      complete = AddFolderArchives(classPath, below);
      free(below);
      if (!complete) break;
    } else if (HasArchiveExtension(name)) {
      AppendText(classPath, folder);
      AppendText(classPath, "\\");
      AppendText(classPath, name);
      AppendText(classPath, ";");
    }
  } while (FindNextFileA(listing, &found));
  if (complete && GetLastError() != ERROR_NO_MORE_FILES) {
    ReportInternalError("000002");
    complete = false;
  }
  FindClose(listing);
  return complete;
}

bool AssembleClassPath(const char* classPathText, char** classPath) {
  GrowableText assembled = {nullptr, 0, 0};
  char* entries = CopyText(classPathText);
  char* cursor = nullptr;
  // The held archives follow the class-path text in the same order: each entry is
  // compared with the next one only. A mismatch just leaves the test in place.
  const char* held = HeldArchivePaths();
  bool complete = true;
  for (char* entry = NextToken(entries, ";", &cursor); entry;
       entry = NextToken(entries, ";", &cursor)) {
    AppendText(&assembled, entry);
    AppendText(&assembled, ";");
    size_t length = strlen(entry);
    if (strncmp(entry, held, length) == 0 && held[length] == ';') {
      held += length + 1;
      continue;
    }
    if (IsScannableFolder(entry) && !AddFolderArchives(&assembled, entry)) {
      complete = false;
      break;
    }
  }
  free(entries);
  if (!complete) {
    FreeText(&assembled);
    return false;
  }
  if (assembled.length && assembled.data[assembled.length - 1] == ';')
    assembled.data[--assembled.length] = '\0';
  *classPath = TakeText(&assembled);
  return true;
}
