// Variable expansion and the %APPNAME% replacement as pure text rules (see
// expand_rules.h). The percentage is read with strtol rather than atoi so that an
// overlong number counts as out of range instead of wrapping into it.
#include "settings/expand_rules.h"

#include <stdlib.h>
#include <string.h>

#include "base/format.h"
#include "base/text.h"

int MemoryShareMiB(uint64_t bytes, const char* percentText, bool held) {
  long percent = strtol(percentText, nullptr, 10);
  if (percent < 1 || percent > 100) percent = 100;
  if (held && bytes > 2147483648ull) bytes = 1073741824ull;
  // Unheld, an amount read from the system could exceed an int's MiB (2 PiB): such
  // an amount counts as just below it.
  if (bytes >= 1ull << 51) bytes = (1ull << 51) - 1;
  int megabytes = static_cast<int>(static_cast<double>(bytes) *
                                   (static_cast<double>(percent) / 100.0) / 1048576.0);
  return megabytes < 64 ? 64 : megabytes;
}

// The first count bytes of name are those of word (in capitals), small letters of
// name matching too when anyCase. Variable names are ASCII, so this compares as the
// C library's "C" locale functions would (done here: one system import fewer).
static bool SameBytes(const char* name, const char* word, uint32_t count, bool anyCase) {
  for (uint32_t k = 0; k < count; k++) {
    char c = name[k];
    if (anyCase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[k]) return false;
  }
  return true;
}

static bool NameIs(const char* name, uint32_t length, const char* variable) {
  return length == strlen(variable) && SameBytes(name, variable, length, true);
}

// Appends value without one enclosing double quote on each side.
static void AppendUnquoted(GrowableText* result, const char* value) {
  uint32_t length = static_cast<uint32_t>(strlen(value));
  if (length && value[0] == '"') {
    value++;
    length--;
  }
  if (length && value[length - 1] == '"') length--;
  AppendTextPart(result, value, length);
}

static void AppendValue(GrowableText* result, const char* name, uint32_t length,
                        const void* context) {
  const ExpansionSources* sources = static_cast<const ExpansionSources*>(context);
  if (length == 0) return;
  char value[kExpansionValueSize];
  if (length == 9 && SameBytes(name, "JAVA_HOME", 9, false)) {
    const char* home = sources->runtimeHome ? sources->runtimeHome() : nullptr;
    AppendText(result, home);
    return;
  }
  bool known = true;
  if (NameIs(name, length, "APPDIR")) {
    known = sources->launcherFolder(value, sizeof value);
  } else if (NameIs(name, length, "DATE")) {
    known = sources->date(value, sizeof value);
  } else if (NameIs(name, length, "TIME")) {
    known = sources->time(value, sizeof value);
  } else if (length >= 8 &&
             (SameBytes(name, "AVAILRAM", 8, false) || SameBytes(name, "TOTALRAM", 8, false))) {
    // All of the percentage: cut to a buffer, zeros in front of its digits would be
    // all that is left of it.
    char* percent = CopyTextPart(name + 8, length - 8);
    uint64_t bytes = 0;
    known = sources->memory(name[0] == 'A', &bytes);
    if (known)
      FormatText(value, sizeof value, "%dm", MemoryShareMiB(bytes, percent, sources->memoryHeld));
    free(percent);
  } else {
    char* variable = CopyTextPart(name, length);
    const char* found = sources->environment(variable);
    free(variable);
    if (found) AppendUnquoted(result, found);
    return;
  }
  if (known) AppendUnquoted(result, value);
}

static void AppendAppName(GrowableText* result, const char* name, uint32_t length,
                          const void* launcherName) {
  if (NameIs(name, length, "APPNAME")) AppendText(result, static_cast<const char*>(launcherName));
}

// Walks the %NAME% references of text: the literal pieces are appended and each
// name handed to appendName. After a '%' that is never closed the rest of the text
// is appended, with that '%' when keepUnclosed. Nothing appended: a copy of text.
static char* ReplaceReferences(const char* text,
                               void (*appendName)(GrowableText*, const char*, uint32_t,
                                                  const void*),
                               const void* context, bool keepUnclosed) {
  GrowableText result = {nullptr, 0, 0};
  bool insideName = false;
  const char* segment = text;
  for (const char* p = text; *p; p++) {
    if (*p != '%') continue;
    uint32_t length = static_cast<uint32_t>(p - segment);
    if (!insideName) {
      AppendTextPart(&result, segment, length);
    } else {
      appendName(&result, segment, length, context);
    }
    insideName = !insideName;
    segment = p + 1;
  }
  if (*segment) {
    if (insideName && keepUnclosed) AppendTextPart(&result, segment - 1, 1);
    AppendText(&result, segment);
  }
  if (!result.data) return CopyText(text);
  return TakeText(&result);
}

char* ExpandVariablesWith(const char* text, const ExpansionSources* sources) {
  return ReplaceReferences(text, AppendValue, sources, true);
}

char* ReplaceAppName(const char* text, const char* launcherName) {
  return ReplaceReferences(text, AppendAppName, launcherName, false);
}
