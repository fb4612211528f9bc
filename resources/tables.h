// The launcher's built-in tables as data: settings (ids 1001-1043) and messages
// (ids 1-21), read from settings.def and messages.def. Portable: the generator and
// the native tests include it as well as the launcher. The scrambling key is not a
// secret; it only keeps the main class name from showing as plain text.
#pragma once

#define CORVANE_SCRAMBLE_KEY "Kv7#pQ9m!Lz2@Rw5"
#define CORVANE_PLACEHOLDER_MAIN_CLASS "corvane.Placeholder"
#define CORVANE_PLACEHOLDER_MAIN_CLASS_STORED "28194555113F5C4371201B51253A1859642E04"

#ifndef RC_INVOKED

enum SettingType {
  SETTING_TEXT,
  SETTING_BOOLEAN,
  SETTING_NUMBER,
  SETTING_SCRAMBLED,
  SETTING_MESSAGE
};

// Setting ids by their names: JvmVersion == 1001, ...
enum SettingId {
#define SETTING(id, name, type, stored) name = id,
#include "settings.def"
#undef SETTING
};

enum { kFirstSettingId = 1001, kLastSettingId = 1043, kSettingCount = 43 };

// Message ids: kMessageAlreadyRunning == 1, ...
enum MessageId {
#define MESSAGE(id, name, text) kMessage##name = id,
#include "messages.def"
#undef MESSAGE
};

enum { kFirstMessageId = 1, kLastMessageId = 21, kMessageCount = 21 };

struct SettingDefinition {
  int id;
  const char* name;
  SettingType type;
  const char* stored;
};

struct MessageDefinition {
  int id;
  const char* text;
};

static const SettingDefinition kSettingDefinitions[kSettingCount] = {
#define SETTING(id, name, type, stored) {id, #name, SETTING_##type, stored},
#include "settings.def"
#undef SETTING
};

static const MessageDefinition kMessageDefinitions[kMessageCount] = {
#define MESSAGE(id, name, text) {id, text},
#include "messages.def"
#undef MESSAGE
};

#endif
