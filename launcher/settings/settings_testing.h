// Test-only control of the launch state and the settings-file results, which the
// launcher itself finds from its module, its start and its settings file.
#pragma once

void SetStartDirectoryForTesting(const char* folder);
void SetMainClassNameForTesting(const char* name);
void SetShowConsoleForTesting(bool show);
// The settings-file name as RecordSettingsFileName would record it, and the
// file's own results (AppMutex, ShowConsole) back to none.
void SetSettingsFileNameForTesting(const char* name);
void ResetSettingsFileResultsForTesting();

// The system's values as ExpandVariables reads them: the memory amounts in bytes
// before any hold, and whether this build holds them.
struct ExpansionSources;
const ExpansionSources* SystemExpansionSourcesForTesting();
