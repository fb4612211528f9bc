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
        "Types: boolean (false when it begins with 0), number, text, message (a text with\n"
        "\\n line breaks), scrambled (stored scrambled; give it plain). <null> is empty.\n",
        stdout);
    return 0;
  }
  if (argc > 0) {
    UsageError("settings: unexpected argument %s", argv[0]);
    fputs(kUsage, stderr);
    return 2;
  }
  printf("%-5s %-26s %-9s %-30s %s\n", "ID", "NAME", "TYPE", "STORED DEFAULT", "DESCRIPTION");
  for (int k = 0; k < kSettingCount; k++) {
    const SettingDefinition& setting = kSettingDefinitions[k];
    std::string stored = setting.type == SETTING_SCRAMBLED
                             ? CodePageToUtf8(DescrambleSetting(setting.stored))
                             : CodePageToUtf8(setting.stored);
    printf("%-5d %-26s %-9s %-30s %s\n", setting.id, setting.name, TypeName(setting.type),
           ("\"" + stored + "\"").c_str(), kSettingDescriptions[k]);
  }
  return 0;
}
