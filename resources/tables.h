// The launcher's built-in tables as data: settings (ids 1001-1045) and messages
// (ids 1-21), read from settings.def and messages.def. Portable: the generator and
// the native tests include it as well as the launcher. The scrambling key is not a
// secret; it only keeps the main class name from showing as plain text.
#pragma once

#define CORVANE_SCRAMBLE_KEY "Kv7#pQ9m!Lz2@Rw5"
#define CORVANE_PLACEHOLDER_MAIN_CLASS "corvane.Placeholder"
#define CORVANE_PLACEHOLDER_MAIN_CLASS_STORED "28194555113F5C4371201B51253A1859642E04"

// The stored text of an empty setting, in the tables below and in every launcher the
// generator writes: a string-table entry without characters would count as none.
// The settings loader reads it as "".
#define CORVANE_EMPTY_SETTING "<null>"

// The mark of a prebuilt launcher, in its version information: the product name and
// the version of the resource layout that the generator writes into it. A generator
// takes as its stub only a launcher of the format it knows.
#define CORVANE_PRODUCT_NAME "Corvane"
#define CORVANE_FORMAT_KEY "CorvaneLauncherFormat"
#define CORVANE_LAUNCHER_FORMAT "1"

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
#define SETTING(id, name, type, stored, description) name = id,
#include "settings.def"
#undef SETTING
};

// The counts come from the lists themselves; the first ids are the tables' own.
enum {
  kSettingCount = 0
#define SETTING(id, name, type, stored, description) +1
#include "settings.def"
#undef SETTING
};
enum { kFirstSettingId = 1001, kLastSettingId = kFirstSettingId + kSettingCount - 1 };

// Message ids: kMessageAlreadyRunning == 1, ...
enum MessageId {
#define MESSAGE(id, name, text) kMessage##name = id,
#include "messages.def"
#undef MESSAGE
};

enum {
  kMessageCount = 0
#define MESSAGE(id, name, text) +1
#include "messages.def"
#undef MESSAGE
};
enum { kFirstMessageId = 1, kLastMessageId = kFirstMessageId + kMessageCount - 1 };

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

static constexpr SettingDefinition kSettingDefinitions[kSettingCount] = {
#define SETTING(id, name, type, stored, description) {id, #name, SETTING_##type, stored},
#include "settings.def"
#undef SETTING
};

// Kept apart from kSettingDefinitions so that the launcher, which never shows
// them, does not carry the texts: only the generator refers to this list.
static constexpr const char* kSettingDescriptions[kSettingCount] = {
#define SETTING(id, name, type, stored, description) description,
#include "settings.def"
#undef SETTING
};

// The range of each number setting, by its id.
struct SettingRange {
  int id;
  long lowest, highest;
};

#define SETTING(id, name, type, stored, description)
#define SETTING_RANGE(name, lowest, highest) {name, lowest, highest},
static constexpr SettingRange kSettingRanges[] = {
#include "settings.def"
};
#undef SETTING_RANGE
#undef SETTING

static constexpr MessageDefinition kMessageDefinitions[kMessageCount] = {
#define MESSAGE(id, name, text) {id, text},
#include "messages.def"
#undef MESSAGE
};

// Loading walks the ids from first to last and addresses the texts by id, so both
// lists must hold consecutive ids in order.
constexpr bool SettingIdsAreConsecutive() {
  for (int i = 0; i < kSettingCount; i++) {
    if (kSettingDefinitions[i].id != kFirstSettingId + i) return false;
  }
  return true;
}
constexpr bool MessageIdsAreConsecutive() {
  for (int i = 0; i < kMessageCount; i++) {
    if (kMessageDefinitions[i].id != kFirstMessageId + i) return false;
  }
  return true;
}
constexpr bool EveryNumberHasOneRange() {
  for (const SettingDefinition& setting : kSettingDefinitions) {
    int ranges = 0;
    for (const SettingRange& range : kSettingRanges)
      ranges += range.id == setting.id && range.lowest <= range.highest;
    if (ranges != (setting.type == SETTING_NUMBER ? 1 : 0)) return false;
  }
  return true;
}
static_assert(SettingIdsAreConsecutive(), "settings.def: ids must run from 1001 without a gap");
static_assert(EveryNumberHasOneRange(),
              "settings.def: every NUMBER setting needs one SETTING_RANGE, and no other setting");
static_assert(MessageIdsAreConsecutive(), "messages.def: ids must run from 1 without a gap");

#endif
