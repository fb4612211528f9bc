// Variable expansion and the %APPNAME% replacement over a text and a machine of
// our own, both read from the input: the first line is the text, each further line
// "NAME=value" sets an environment variable, and lines beginning with '@' give the
// runtime home, launcher folder, date, time, memory amounts and launcher name
// (absent: not obtainable), and "@wide=" a 64-bit launcher's unheld memory. Both walks are compared
// with a model of the rule; the sources' buffers are filled to their stated size, so a wrong size
// is seen.
#include <ctype.h>
#include <stdlib.h>
#include <strings.h>

#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "settings/expand_rules.h"

namespace {

struct Machine {
  bool hasHome, hasFolder, hasDate, hasTime, hasAvailable, hasTotal, wide;
  std::string home, folder, date, time, launcherName;
  uint64_t available, total;
  std::vector<std::pair<std::string, std::string>> environment;  // first match wins
};

Machine g_machine;

const char* Home() {
  return g_machine.hasHome ? g_machine.home.c_str() : nullptr;
}

// A value function's side: the whole buffer is the caller's, and a value that does
// not fit is not obtainable (the platform calls fail the same way).
bool Fill(bool known, const std::string& value, char* buffer, size_t size) {
  memset(buffer, 'X', size);
  if (!known || value.size() >= size) return false;
  memcpy(buffer, value.c_str(), value.size() + 1);
  return true;
}
bool Folder(char* buffer, size_t size) {
  return Fill(g_machine.hasFolder, g_machine.folder, buffer, size);
}
bool Date(char* buffer, size_t size) {
  return Fill(g_machine.hasDate, g_machine.date, buffer, size);
}
bool Time(char* buffer, size_t size) {
  return Fill(g_machine.hasTime, g_machine.time, buffer, size);
}
bool Memory(bool available, uint64_t* bytes) {
  *bytes = available ? g_machine.available : g_machine.total;
  return available ? g_machine.hasAvailable : g_machine.hasTotal;
}
// Environment names ignore case, as getenv does on this platform.
const char* Environment(const char* name) {
  for (const auto& variable : g_machine.environment)
    if (strcasecmp(variable.first.c_str(), name) == 0) return variable.second.c_str();
  return nullptr;
}

ExpansionSources g_sources = {Home, Folder, Date, Time, Memory, Environment, true};

bool SameIgnoringCase(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

std::string Unquoted(std::string value) {
  if (!value.empty() && value[0] == '"') value.erase(0, 1);
  if (!value.empty() && value.back() == '"') value.pop_back();
  return value;
}

// atoi's reading, held at the int range, which is all the 1 to 100 test needs.
long ModelAtoi(const std::string& text) {
  size_t p = 0;
  while (p < text.size() && isspace(static_cast<unsigned char>(text[p]))) p++;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  long long value = 0;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; p++)
    if (value <= 0x7FFFFFFFll) value = value * 10 + (text[p] - '0');
  return static_cast<long>(negative ? -value : value);
}

int ModelShare(uint64_t bytes, const std::string& percentText, bool held) {
  long percent = ModelAtoi(percentText);
  if (percent < 1 || percent > 100) percent = 100;
  if (held && bytes > 2147483648ull) bytes = 1073741824ull;
  double n = static_cast<double>(bytes) * (static_cast<double>(percent) / 100.0) / 1048576.0;
  if (n >= 2147483647.0) return 2147483647;
  return n < 64 ? 64 : static_cast<int>(n);
}

std::string ModelValue(const std::string& name) {
  if (name.empty()) return "";
  if (name == "JAVA_HOME") return g_machine.hasHome ? g_machine.home : "";
  if (SameIgnoringCase(name, "APPDIR"))
    return g_machine.hasFolder && g_machine.folder.size() < kExpansionValueSize
               ? Unquoted(g_machine.folder)
               : "";
  if (SameIgnoringCase(name, "DATE"))
    return g_machine.hasDate && g_machine.date.size() < kExpansionValueSize
               ? Unquoted(g_machine.date)
               : "";
  if (SameIgnoringCase(name, "TIME"))
    return g_machine.hasTime && g_machine.time.size() < kExpansionValueSize
               ? Unquoted(g_machine.time)
               : "";
  if (name.compare(0, 8, "AVAILRAM") == 0 || name.compare(0, 8, "TOTALRAM") == 0) {
    bool available = name[0] == 'A';
    if (!(available ? g_machine.hasAvailable : g_machine.hasTotal)) return "";
    int share = ModelShare(available ? g_machine.available : g_machine.total, name.substr(8),
                           !g_machine.wide);
    return std::to_string(share) + "m";
  }
  const char* found = Environment(name.c_str());
  return found ? Unquoted(found) : "";
}

// The %NAME% walk; names through value, an unclosed '%' kept or dropped.
template <typename Value>
std::string ModelWalk(const std::string& text, Value value, bool keepUnclosed) {
  std::string out;
  bool inside = false;
  size_t segment = 0;
  for (size_t p = 0; p < text.size(); p++) {
    if (text[p] != '%') continue;
    std::string piece = text.substr(segment, p - segment);
    out += inside ? value(piece) : piece;
    inside = !inside;
    segment = p + 1;
  }
  if (segment < text.size()) {
    if (inside && keepUnclosed) out += '%';
    out += text.substr(segment);
  }
  return out.empty() ? text : out;
}

uint64_t Amount(const std::string& text) {
  return strtoull(text.c_str(), nullptr, 0);
}

// Reads the machine from the lines after the first; returns the first.
std::string ReadMachine(const std::string& input) {
  g_machine = Machine();
  size_t end = input.find('\n');
  std::string text = input.substr(0, end);
  while (end != std::string::npos) {
    size_t start = end + 1;
    end = input.find('\n', start);
    std::string line = input.substr(start, end == std::string::npos ? end : end - start);
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "@home") {
      g_machine.hasHome = true;
      g_machine.home = value;
    } else if (key == "@dir") {
      g_machine.hasFolder = true;
      g_machine.folder = value;
    } else if (key == "@date") {
      g_machine.hasDate = true;
      g_machine.date = value;
    } else if (key == "@time") {
      g_machine.hasTime = true;
      g_machine.time = value;
    } else if (key == "@avail") {
      g_machine.hasAvailable = true;
      g_machine.available = Amount(value);
    } else if (key == "@total") {
      g_machine.hasTotal = true;
      g_machine.total = Amount(value);
    } else if (key == "@wide") {
      g_machine.wide = true;
    } else if (key == "@name") {
      g_machine.launcherName = value;
    } else {
      g_machine.environment.push_back({key, value});
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = ReadMachine(InputText(data, size));
  char* copy = ExactCopy(text);

  g_sources.memoryHeld = !g_machine.wide;
  char* expanded = ExpandVariablesWith(copy, &g_sources);
  std::string expected = ModelWalk(text, ModelValue, true);
  FUZZ_CHECK(expected == expanded, "%s expanded to %s, expected %s", Shown(text).c_str(),
             Shown(expanded).c_str(), Shown(expected).c_str());
  free(expanded);

  const std::string& name = g_machine.launcherName;
  char* nameCopy = ExactCopy(name);
  char* replaced = ReplaceAppName(copy, nameCopy);
  expected = ModelWalk(
      text,
      [&](const std::string& piece) { return SameIgnoringCase(piece, "APPNAME") ? name : ""; },
      false);
  FUZZ_CHECK(expected == replaced, "%s with the name %s gave %s, expected %s", Shown(text).c_str(),
             Shown(name).c_str(), Shown(replaced).c_str(), Shown(expected).c_str());
  free(replaced);
  free(nameCopy);

  FUZZ_CHECK(text == copy, "the input %s was changed to %s", Shown(text).c_str(),
             Shown(copy).c_str());
  // The memory share on its own, over the whole text as the percentage.
  for (uint64_t bytes : {g_machine.available, g_machine.total}) {
    for (bool held : {true, false}) {
      int share = MemoryShareMiB(bytes, copy, held);
      int expectedShare = ModelShare(bytes, text, held);
      FUZZ_CHECK(share == expectedShare, "%llu bytes at %s, %s: %d MiB, expected %d",
                 static_cast<unsigned long long>(bytes), Shown(text).c_str(),
                 held ? "held" : "unheld", share, expectedShare);
      FUZZ_CHECK(share >= 64 && (!held || share <= 2048), "%d MiB", share);
    }
  }
  free(copy);
  return 0;
}
