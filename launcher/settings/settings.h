// Built-in settings and messages, loaded once from the launcher's string table and
// kept for the life of the process. Settings are addressed by their table names
// (JvmOptions, MainClass, ...), messages by their ids.
#pragma once

#include "base/settings_rules.h"
#include "resources/tables.h"

// Loading from the launcher module's string table.
char* LoadSetting(int id);
char* LoadMessage(int id);

// Loads one message ahead of the others (the launch sequence needs the file
// access message before it has read the rest).
void LoadOneMessage(int id);
// Loads every setting but MainClass (which the launch sequence loads first) and
// every message but the file access message; SplashText goes through LoadMessage.
void LoadAllSettings();
void LoadAllMessages();

// Reading and replacing loaded settings. A replaced text is released.
const char* SettingText(SettingId id);
bool SettingFlag(SettingId id);
int SettingNumber(SettingId id);
void ReplaceSetting(SettingId id, char* text);
void SetSettingText(SettingId id, const char* text);  // stores a copy
const char* MessageText(int id);
// ReportError with message id's text and one text for its "%s": the form most
// reports take, in one place instead of at each of them.
void ReportMessageError(int id, const char* text);
// ReportErrorWithReason with the file access message: call it right after the
// failing system call.
void ReportFileAccessError(const char* name);

// Settings file (settings_file.cpp). RecordSettingsFileName takes SettingsFile
// with %APPNAME% replaced as the file's name; ReadSettingsFile applies the file's
// "Application Configuration" section.
char* ExpandAppName(const char* text);
void RecordSettingsFileName();
void ReadSettingsFile();
// Results of the settings file: the single-instance mutex name (AppMutex, or the
// main class name) and the ShowConsole key, false unless the file set it.
const char* InstanceMutexName();
bool ShowConsole();
