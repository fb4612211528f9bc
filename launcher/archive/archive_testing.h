// Test-only control of the archive state: the extraction folder that the launcher
// computes from its settings, the archive count, and a table in place of the
// launcher's resource (set false: the resource again).
#pragma once

#include <stdint.h>

#include "archive/archive_table.h"

void SetExtractionFolderForTesting(const char* folder);
void SetArchiveCountForTesting(uint32_t count);
void SetArchiveTableForTesting(const void* table, uint32_t size, bool set);
// Closes the archives that extraction keeps open, as the end of the process would.
void ReleaseHeldArchivesForTesting();
// Answers in place of the token and file-owner queries (none: the system's again).
void SetOwnershipQueriesForTesting(bool (*systemAccount)(), PathOwner (*owner)(const char*));
