// Pure rules of the settings and message tables. The scrambling XORs the name with
// the 16-character key and its terminating zero (17 bytes), so every 17th byte of
// the name is stored as it is.
#include "base/settings_rules.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "base/code_placement.h"
#include "base/text.h"
#include "resources/tables.h"

static const char kScrambleKey[] = CORVANE_SCRAMBLE_KEY;
static_assert(sizeof(kScrambleKey) == 17, "the scrambling key has 16 characters");

bool SettingTextIsTrue(const char* text) {
  return text[0] != '0';
}

int SettingTextNumber(const char* text) {
  long value = strtol(text, nullptr, 10);  // held at the long range, which may pass int's
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

char* ApplyMessageEscapes(const char* text) {
  char* result = static_cast<char*>(AllocateZeroed(static_cast<uint32_t>(strlen(text)) + 1));
  char* out = result;
  for (const char* in = text; *in; in++) {
    if (*in != '\\') {
      *out++ = *in;
    } else if (in[1] == 'n') {
      *out++ = '\n';
      in++;
    } else if (in[1] != '\0') {
      *out++ = '\\';
      *out++ = *++in;
    }
  }
  return result;
}

// The number of "%s" conversions, or -1 when any other conversion appears.
static int StringConversions(const char* text) {
  int count = 0;
  for (const char* p = text; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == 's')
      count++;
    else if (*p != '%')
      return -1;
  }
  return count;
}

bool MessageConversionsFit(const char* text, const char* builtIn) {
  int count = StringConversions(text);
  return count >= 0 && count <= StringConversions(builtIn);
}

static int HexValue(char c) {
  return (c >= '0' && c <= '9') ? c - '0' : c - 55;
}

const char* DescrambleSetting(const char* stored) {
  static unsigned char result[256];
  memset(result, 0, sizeof result);
  size_t length = strlen(stored);
  // At most 255 bytes decode, so the buffer always keeps a terminator.
  for (size_t k = 0; 2 * k < length && k < sizeof result - 1; k++) {
    int high = HexValue(stored[2 * k]);
    int low = 2 * k + 1 < length ? HexValue(stored[2 * k + 1]) : HexValue('\0');
    result[k] = static_cast<unsigned char>(high * 16 + low);
  }
  for (size_t k = 0; k < length / 2 && k < sizeof result - 1; k++) {
    result[k] =
        static_cast<unsigned char>(result[k] ^ static_cast<unsigned char>(kScrambleKey[k % 17]));
  }
  return reinterpret_cast<const char*>(result);
}

CORVANE_NOT_IN_LAUNCHER void ScrambleSetting(const char* name, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  size_t k = 0;
  for (; name[k]; k++) {
    unsigned char byte =
        static_cast<unsigned char>(name[k]) ^ static_cast<unsigned char>(kScrambleKey[k % 17]);
    out[2 * k] = kDigits[byte >> 4];
    out[2 * k + 1] = kDigits[byte & 15];
  }
  out[2 * k] = '\0';
}

const char* SkipProgramName(const char* commandLine) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(commandLine);
  bool inQuotes = false;
  while (*p && (*p > 32 || inQuotes)) {
    if (*p == '"') inQuotes = !inQuotes;
    p++;
  }
  while (*p >= 1 && *p <= 32) p++;
  return reinterpret_cast<const char*>(p);
}

void LauncherNameFromPath(const char* modulePath, char* out, uint32_t outSize) {
  if (outSize == 0) return;
  const char* name = strrchr(modulePath, '\\');
  name = name ? name + 1 : modulePath;
  const char* dot = strrchr(name, '.');
  size_t length = dot ? static_cast<size_t>(dot - name) : strlen(name);
  if (length >= outSize) length = outSize - 1;
  memcpy(out, name, length);
  out[length] = '\0';
}
