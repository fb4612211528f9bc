// The extraction folder. Extraction, cleanup and the relaunch are not in place
// yet: a launcher behaves as if its archive table were empty.
#include "archive/archive.h"

#include <stdio.h>
#include <windows.h>

#include "launch/format.h"
#include "launch/launch_state.h"
#include "launch/settings.h"
#include "launch/text.h"
#include "report/report.h"

ArchiveState g_archive;

void ComputeExtractionFolder() {
  int location = SettingNumber(ExtractLocation);
  if (location == 0) {
    FormatText(g_archive.extractFolder, sizeof g_archive.extractFolder, ".");
  } else if (location == 1) {
    FormatText(g_archive.extractFolder, sizeof g_archive.extractFolder, ".\\%s",
               g_launch.storedMainClass);
  } else {
    char temp[260] = "";
    if (!GetTempPathA(sizeof temp, temp)) {
      ReportErrorWithReason(MessageText(kMessageFileAccessError), "TEMP_PATH");
    }
    FormatText(g_archive.extractFolder, sizeof g_archive.extractFolder, "%s%s", temp,
               g_launch.storedMainClass);
  }
}

void ExtractArchives() {}

void RemoveExtractedFiles(const char*) {}

void StartCleanupProcess() {}

bool AssembleClassPath(const char* classPathText, char** classPath) {
  *classPath = CopyText(classPathText);
  return true;
}
