// `corvane settings` prints one line per setting from the table the launcher is
// built from (resources/settings.def): id, name, type, the stored default and the
// description. The scrambled main class is shown descrambled, as --set takes it.
#include "generator/settings_command.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "base/settings_rules.h"
#include "generator/failure.h"
#include "generator/text_codec.h"
#include "resources/tables.h"

static const char kUsage[] = "usage: corvane settings\n";

const SettingRange* NumberRange(int id) {
  for (const SettingRange& range : kSettingRanges)
    if (range.id == id) return &range;
  return nullptr;
}

std::string AcceptedValues(const SettingDefinition& setting) {
  if (setting.type == SETTING_BOOLEAN) return "0 or 1 (true, false, yes, no: stored as 1 and 0)";
  const SettingRange* range = NumberRange(setting.id);
  if (setting.type != SETTING_NUMBER || !range) return "any text";
  return "a whole number from " + std::to_string(range->lowest) + " to " +
         std::to_string(range->highest);
}

// The VALUES column: what --set takes, in short.
static std::string AcceptedForm(const SettingDefinition& setting) {
  const SettingRange* range = NumberRange(setting.id);
  if (setting.type == SETTING_BOOLEAN) return "0|1";
  if (setting.type == SETTING_NUMBER && range)
    return std::to_string(range->lowest) + "-" + std::to_string(range->highest);
  return setting.type == SETTING_SCRAMBLED ? "class" : "text";
}

static const char kValuesNote[] =
    "\nVALUES: 0|1 a boolean, also given as true, false, yes or no (stored as 1 and 0);\n"
    "LOW-HIGH a whole number in that range; class a Java class name in dotted form\n"
    "(com.example.Main, at most 80 characters); text any text.\n";

static const char* TypeName(SettingType type) {
  switch (type) {
    case SETTING_BOOLEAN:
      return "boolean";
    case SETTING_NUMBER:
      return "number";
    case SETTING_SCRAMBLED:
      return "scrambled";
    case SETTING_MESSAGE:
      return "message";
    default:
      return "text";
  }
}

int SettingsCommand(int argc, char** argv) {
  if (argc == 1 && (strcmp(argv[0], "--help") == 0 || strcmp(argv[0], "-h") == 0)) {
    fputs(kUsage, stdout);
    fputs(
        "Types: boolean (0 or 1; true, false, yes and no are stored as 1 and 0), number (a\n"
        "whole number in the setting's range), text, message (a text with \\n line\n"
        "breaks), scrambled (stored scrambled; give it plain). " CORVANE_EMPTY_SETTING
        " is empty.\n",
        stdout);
    return 0;
  }
  if (argc > 0) {
    UsageError("settings: unexpected argument %s", argv[0]);
    fputs(kUsage, stderr);
    return 2;
  }
  printf("%-5s %-26s %-9s %-10s %-30s %s\n", "ID", "NAME", "TYPE", "VALUES", "STORED DEFAULT",
         "DESCRIPTION");
  for (int k = 0; k < kSettingCount; k++) {
    const SettingDefinition& setting = kSettingDefinitions[k];
    std::string stored = setting.type == SETTING_SCRAMBLED
                             ? CodePageToUtf8(DescrambleSetting(setting.stored))
                             : CodePageToUtf8(setting.stored);
    printf("%-5d %-26s %-9s %-10s %-30s %s\n", setting.id, setting.name, TypeName(setting.type),
           AcceptedForm(setting).c_str(), ("\"" + stored + "\"").c_str(), kSettingDescriptions[k]);
  }
  fputs(kValuesNote, stdout);
  return 0;
}
