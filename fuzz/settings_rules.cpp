// The settings rules on one input text each run: the message escape rule, the main
// class descrambling (and the scrambling round trip), the program name skipped
// from a command line, the launcher name cut from a module path and the reading
// of boolean and number settings, each against a model of its rule.
#include <ctype.h>
#include <limits.h>

#include <string>

#include "base/settings_rules.h"
#include "fuzz/fuzz_check.h"
#include "resources/tables.h"

namespace {

std::string ModelEscapes(const std::string& text) {
  std::string out;
  for (size_t k = 0; k < text.size(); k++) {
    if (text[k] != '\\') {
      out += text[k];
    } else if (k + 1 < text.size() && text[k + 1] == 'n') {
      out += '\n';
      k++;
    } else if (k + 1 < text.size()) {
      out += '\\';
      out += text[++k];
    }
  }
  return out;
}

int DigitValue(char c) {
  return (c >= '0' && c <= '9') ? c - '0' : c - 55;
}

// The descrambled bytes up to the first zero byte; the 256-byte buffer keeps 255.
std::string ModelDescramble(const std::string& stored) {
  static const char kKey[] = CORVANE_SCRAMBLE_KEY;
  unsigned char bytes[256] = {0};
  for (size_t k = 0; 2 * k < stored.size() && k < 255; k++) {
    int low = 2 * k + 1 < stored.size() ? DigitValue(stored[2 * k + 1]) : DigitValue('\0');
    bytes[k] = static_cast<unsigned char>(DigitValue(stored[2 * k]) * 16 + low);
  }
  for (size_t k = 0; k < stored.size() / 2 && k < 255; k++)
    bytes[k] = static_cast<unsigned char>(bytes[k] ^ static_cast<unsigned char>(kKey[k % 17]));
  return std::string(reinterpret_cast<const char*>(bytes));
}

std::string ModelSkipProgramName(const std::string& line) {
  size_t p = 0;
  bool inQuotes = false;
  while (p < line.size() && (static_cast<unsigned char>(line[p]) > 32 || inQuotes)) {
    if (line[p] == '"') inQuotes = !inQuotes;
    p++;
  }
  while (p < line.size() && static_cast<unsigned char>(line[p]) <= 32) p++;
  return line.substr(p);
}

std::string ModelLauncherName(const std::string& path, uint32_t outSize) {
  size_t slash = path.rfind('\\');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  if (name.size() >= outSize) name.erase(outSize ? outSize - 1 : 0);
  return name;
}

// atoi's reading: white space, a sign, digits; a value beyond int is held at
// INT_MAX or INT_MIN.
int ModelNumber(const std::string& text) {
  size_t p = 0;
  while (p < text.size() && isspace(static_cast<unsigned char>(text[p]))) p++;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  long long number = 0;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; p++) {
    number = number * 10 + (text[p] - '0');
    if (number > static_cast<long long>(INT_MAX) + 1) number = static_cast<long long>(INT_MAX) + 1;
  }
  number = negative ? -number : number;
  if (number > INT_MAX) return INT_MAX;
  return number < INT_MIN ? INT_MIN : static_cast<int>(number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = InputText(data, size);
  char* copy = ExactCopy(text);

  char* escaped = ApplyMessageEscapes(copy);
  FUZZ_CHECK(ModelEscapes(text) == escaped, "escapes of %s gave %s", Shown(text).c_str(),
             Shown(escaped).c_str());
  free(escaped);

  std::string descrambled = DescrambleSetting(copy);
  FUZZ_CHECK(ModelDescramble(text) == descrambled, "descrambling %s gave %s", Shown(text).c_str(),
             Shown(descrambled).c_str());
  FUZZ_CHECK(descrambled.size() <= 255, "descrambled %zu characters", descrambled.size());
  std::string name = text.substr(0, 255);
  char scrambled[2 * 255 + 1];
  ScrambleSetting(name.c_str(), scrambled);
  FUZZ_CHECK(strlen(scrambled) == 2 * name.size(), "scrambled %zu digits for %zu characters",
             strlen(scrambled), name.size());
  FUZZ_CHECK(name == DescrambleSetting(scrambled), "the name %s does not survive scrambling",
             Shown(name).c_str());

  const char* rest = SkipProgramName(copy);
  FUZZ_CHECK(rest >= copy && rest <= copy + text.size(), "the rest lies outside the text");
  FUZZ_CHECK(ModelSkipProgramName(text) == rest, "command line %s: rest %s", Shown(text).c_str(),
             Shown(rest).c_str());

  // Buffers of 0 to 299 bytes; one of no bytes is not written (the guard byte stays).
  uint32_t outSize = (size ? data[size - 1] : 0) % 300;
  char* out = static_cast<char*>(malloc(outSize + 1));
  out[outSize] = '#';
  LauncherNameFromPath(copy, out, outSize);
  if (outSize == 0) {
    FUZZ_CHECK(out[0] == '#', "a buffer of no bytes was written");
  } else {
    FUZZ_CHECK(ModelLauncherName(text, outSize) == out, "module path %s, %u bytes: name %s",
               Shown(text).c_str(), outSize, Shown(out).c_str());
  }
  free(out);

  FUZZ_CHECK(SettingTextIsTrue(copy) == (text.empty() || text[0] != '0'), "boolean %s",
             Shown(text).c_str());
  int expected = ModelNumber(text);
  FUZZ_CHECK(SettingTextNumber(copy) == expected, "number %s read as %d, expected %d",
             Shown(text).c_str(), SettingTextNumber(copy), expected);
  free(copy);
  return 0;
}
