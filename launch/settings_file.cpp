// The settings file beside the launcher. Its name is built here; applying its
// keys is not in place yet, so a launcher behaves as if the file were missing.
#include <string.h>
#include <strings.h>

#include "launch/launch_state.h"
#include "launch/settings.h"
#include "launch/text.h"

char* ExpandAppName(const char* text) {
  GrowableText result = {nullptr, 0, 0};
  bool insideName = false;
  const char* segment = text;
  for (const char* p = text; *p; p++) {
    if (*p != '%') continue;
    if (!insideName) {
      AppendTextPart(&result, segment, static_cast<uint32_t>(p - segment));
      insideName = true;
    } else {
      if (static_cast<size_t>(p - segment) == 7 && strncasecmp(segment, "APPNAME", 7) == 0) {
        AppendText(&result, g_launch.launcherName);
      }
      insideName = false;
    }
    segment = p + 1;
  }
  if (*segment) AppendText(&result, segment);
  if (!result.data) return CopyText(text);
  return TakeText(&result);
}

void ReadSettingsFile() {}
