// Loading the built-in settings and messages from the launcher's string table.
// Settings go through LoadStringA (the system converts to the ANSI code page);
// messages are read from their block directly so that any language tag is found.
#include "settings/settings.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "base/text.h"
#include "report/report.h"
#include "settings/launch_state.h"

static char* s_settings[kSettingCount];      // loaded texts by id - kFirstSettingId
static char* s_messages[kMessageCount + 1];  // loaded message texts by id; [0] unused

char* LoadSetting(int id) {
  uint32_t size = 1024;
  for (;;) {
    char* buffer = static_cast<char*>(AllocateZeroed(size));
    int count =
        LoadStringA(LauncherInstance(), static_cast<UINT>(id), buffer, static_cast<int>(size));
    if (count <= 0 || strcmp(buffer, CORVANE_EMPTY_SETTING) == 0) {
      buffer[0] = '\0';
      return buffer;
    }
    if (static_cast<uint32_t>(count) < size - 1) return buffer;
    free(buffer);
    size += 1024;
  }
}

char* LoadMessage(int id) {
  HINSTANCE module = LauncherInstance();
  HRSRC found = FindResourceExA(module, reinterpret_cast<LPCSTR>(RT_STRING),
                                MAKEINTRESOURCEA(id / 16 + 1), 0);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const WCHAR* block = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
  if (!block) return CopyText("");
  // A damaged block's lengths may run past its end: every read stays inside it.
  DWORD units = SizeofResource(module, found) / sizeof(WCHAR);
  DWORD at = 0;
  for (int skip = id % 16; skip > 0 && at < units; skip--) at += 1u + block[at];
  if (at >= units || block[at] > units - at - 1) return CopyText("");
  const WCHAR* entry = block + at;
  int length = *entry;
  WCHAR* wide =
      static_cast<WCHAR*>(AllocateZeroed(static_cast<uint32_t>(length + 1) * sizeof(WCHAR)));
  memcpy(wide, entry + 1, static_cast<size_t>(length) * sizeof(WCHAR));
  int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  char* result;
  if (size == 0) {
    result = CopyText("");
  } else {
    char* converted = static_cast<char*>(AllocateZeroed(static_cast<uint32_t>(size) + 1));
    WideCharToMultiByte(CP_ACP, 0, wide, -1, converted, size, nullptr, nullptr);
    result = ApplyMessageEscapes(converted);
    free(converted);
  }
  free(wide);
  return result;
}

void LoadAllSettings() {
  for (int id = kFirstSettingId; id <= kLastSettingId; id++) {
    if (id == MainClass) continue;
    char* text = id == SplashText ? LoadMessage(id) : LoadSetting(id);
    ReplaceSetting(static_cast<SettingId>(id), text);
  }
}

// The built-in message texts in id order, each ended by its zero byte (one text
// rather than a table of pointers: the launcher's size budget is tight).
static const char kBuiltInMessages[] =
#define MESSAGE(id, name, text) text "\0"
#include "resources/messages.def"
#undef MESSAGE
    ;

// A stored message whose conversions could read past the arguments of its reports
// is replaced by the built-in text.
void LoadOneMessage(int id) {
  free(s_messages[id]);
  char* text = LoadMessage(id);
  const char* builtIn = kBuiltInMessages;
  for (int skip = id - kFirstMessageId; skip > 0; skip--) builtIn += strlen(builtIn) + 1;
  if (!MessageConversionsFit(text, builtIn)) {
    free(text);
    text = ApplyMessageEscapes(builtIn);
  }
  s_messages[id] = text;
}

void LoadAllMessages() {
  for (int id = kFirstMessageId; id <= kLastMessageId; id++) {
    if (id != kMessageFileAccessError) LoadOneMessage(id);
  }
}

const char* SettingText(SettingId id) {
  const char* text = s_settings[id - kFirstSettingId];
  return text ? text : "";
}

bool SettingFlag(SettingId id) {
  return SettingTextIsTrue(SettingText(id));
}

int SettingNumber(SettingId id) {
  return SettingTextNumber(SettingText(id));
}

void ReplaceSetting(SettingId id, char* text) {
  free(s_settings[id - kFirstSettingId]);
  s_settings[id - kFirstSettingId] = text;
}

void SetSettingText(SettingId id, const char* text) {
  ReplaceSetting(id, CopyText(text));
}

const char* MessageText(int id) {
  const char* text = (id >= kFirstMessageId && id <= kLastMessageId) ? s_messages[id] : nullptr;
  return text ? text : "";
}

void ReportMessageError(int id, const char* text) {
  ReportError(MessageText(id), text);
}

void ReportFileAccessError(const char* name) {
  ReportErrorWithReason(MessageText(kMessageFileAccessError), name);
}
