// Embedded archives: the archive table in the launcher's resources, extraction into
// the extraction folder, cleanup mode and the cleanup relaunch, and the class path
// built from ClassPath and the extracted archives.
#pragma once

#include <stdint.h>

#include "archive/archive_table.h"
#include "base/text.h"

// The first argument that selects cleanup mode (with a process id after it).
inline constexpr char kCleanupSwitch[] = "-cvremovetemporaryjarfiles";

// Computes the extraction folder from ExtractLocation and the stored MainClass text.
void ComputeExtractionFolder();
// ".", ".\<stored MainClass>" or <temp>\<stored MainClass>.
const char* ExtractionFolder();
// Entries of the archive table; 0 until ExtractArchives has read it.
uint32_t ArchiveCount();
// Writes out-of-date archives and replaces ClassPath with the class-path text.
void ExtractArchives();
// The full paths of the archives this process holds open, each followed by ';', in
// table order ("" when none). Held without delete sharing, they stay files until the
// process ends.
const char* HeldArchivePaths();
// Cleanup mode: waits for the given process, then deletes the extracted archives.
void RemoveExtractedFiles(const char* processIdText);
// Starts a detached copy of the launcher in cleanup mode for this process.
void StartCleanupProcess();
// Expands the class-path text into the class path handed to the VM (heap text,
// "" when empty). False after a folder scan error has been reported.
bool AssembleClassPath(const char* classPathText, char** classPath);
// An entry without '%' that names an existing folder.
bool IsScannableFolder(const char* entry);
// Appends "<folder>\<name>;" for every archive of the folder's tree; false after
// reporting a listing that failed or broke off.
bool AddFolderArchives(GrowableText* classPath, const char* folder);

// The account this process runs as is the system account.
bool RunsAsSystemAccount();
// The owner of an existing path (kOwnerUnknown when it cannot be read).
PathOwner QueryPathOwner(const char* path);
