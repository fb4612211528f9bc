// Built-in settings and messages, loaded once from the launcher's string table and
// kept for the life of the process. Settings are addressed by their table names
// (JvmOptions, MainClass, ...), messages by their ids.
#pragma once

#include "launch/settings_rules.h"
#include "resources/tables.h"

struct SettingsState {
  char* settings[kSettingCount];  // loaded texts by id - kFirstSettingId; never none after loading
  char* messages[kMessageCount + 1];  // loaded message texts by id; [0] unused
};

extern SettingsState g_settings;

// Loading from the launcher module's string table.
char* LoadSetting(int id);
char* LoadMessage(int id);

// Loads every setting but MainClass (which the launch sequence loads first) and
// every message but 2; SplashText goes through LoadMessage.
void LoadAllSettings();
void LoadAllMessages();

// Reading and replacing loaded settings. A replaced text is released.
const char* SettingText(SettingId id);
bool SettingFlag(SettingId id);
int SettingNumber(SettingId id);
void ReplaceSetting(SettingId id, char* text);
void SetSettingText(SettingId id, const char* text);  // stores a copy
const char* MessageText(int id);

// Settings file (settings_file.cpp): the SettingsFile name with %APPNAME%
// replaced, and applying the file's "Application Configuration" section.
char* ExpandAppName(const char* text);
void ReadSettingsFile();
