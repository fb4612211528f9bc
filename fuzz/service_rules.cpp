// The service's text rules on texts read from the input (fields separated by line
// breaks): the dependency list read back as the service manager reads it, the
// service command line compared with a model and, when built with the name on it,
// split again by the launcher's own rules to give back the switch, name,
// description and start type unchanged, and the registry key paths. A text that
// does not fit is refused whole: the buffer is left empty.
#include <string>
#include <vector>

#include "base/settings_rules.h"
#include "base/text.h"
#include "fuzz/fuzz_check.h"
#include "service/service_rules.h"

namespace {

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    fields.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  fields.resize(fields.size() < 6 ? 6 : fields.size());
  return fields;
}

// The names up to the first empty one, as the service manager walks the list.
std::vector<std::string> ModelDependencies(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(';', start);
    std::string name = text.substr(start, end == std::string::npos ? end : end - start);
    if (name.empty()) break;
    names.push_back(name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}

void CheckDependencies(const std::string& text) {
  char* copy = ExactCopy(text);
  char* list = BuildDependencyList(copy);
  if (text.empty()) {
    FUZZ_CHECK(list == nullptr, "a list for no dependencies");
  } else {
    FUZZ_CHECK(list != nullptr, "no list for %s", Shown(text).c_str());
    std::vector<std::string> names;
    for (const char* p = list; *p; p += strlen(p) + 1) names.push_back(p);
    FUZZ_CHECK(names == ModelDependencies(text), "%s gave %zu names, expected %zu",
               Shown(text).c_str(), names.size(), ModelDependencies(text).size());
    // The whole text is there, every ';' a zero byte, then two zero bytes.
    for (size_t i = 0; i < text.size(); i++)
      FUZZ_CHECK(list[i] == (text[i] == ';' ? '\0' : text[i]), "byte %zu of the list", i);
    FUZZ_CHECK(
        list[text.size()] == '\0' && list[text.size() + 1] == '\0' && list[text.size() + 2] == '\0',
        "the list of %s is not ended by zero bytes", Shown(text).c_str());
  }
  free(list);
  free(copy);
}

// No double quote, and no backslash last but for blanks after it (a blank keeps a
// backslash's escape pending, so it would take the closing quote).
bool ModelSplitsBack(const std::string& value) {
  size_t last = value.find_last_not_of(' ');
  return value.find('"') == std::string::npos && (last == std::string::npos || value[last] != '\\');
}

bool PlainWord(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c <= 32 || c == '"' || c == '\\') return false;
  return true;
}

void CheckCommandLine(const ServiceCommand& command, size_t size) {
  std::string expected = "\"" + std::string(command.launcherPath) + "\" " + command.serviceSwitch;
  CommandLineResult expectedResult = kCommandLineBuilt;
  if (command.withName) {
    if (!ModelSplitsBack(command.name) || !ModelSplitsBack(command.description)) {
      expectedResult = kCommandLineUnsafe;
    } else {
      expected += std::string(" \"") + command.name + "\" \"" + command.description + "\" " +
                  (command.manualStart ? "0" : "1");
    }
  }
  if (expectedResult == kCommandLineBuilt && expected.size() >= size)
    expectedResult = kCommandLineTooLong;
  if (expectedResult != kCommandLineBuilt) expected.clear();

  char* out = static_cast<char*>(malloc(size));
  CommandLineResult result = BuildServiceCommandLine(command, out, size);
  FUZZ_CHECK(result == expectedResult && expected == out,
             "command line in %zu bytes: result %d %s, expected %d %s", size, result,
             Shown(out).c_str(), expectedResult, Shown(expected).c_str());

  // The launcher reads its own command line back: program name, then the arguments.
  if (result == kCommandLineBuilt && command.withName && PlainWord(command.serviceSwitch) &&
      strchr(command.launcherPath, '"') == nullptr) {
    ArgumentList list = SplitArguments(SkipProgramName(out), true);
    const char* expectedItems[4] = {command.serviceSwitch, command.name, command.description,
                                    command.manualStart ? "0" : "1"};
    FUZZ_CHECK(list.count == 5, "%s splits into %d arguments", Shown(out).c_str(), list.count);
    for (int i = 0; i < 4; i++)
      FUZZ_CHECK(strcmp(list.items[i + 1], expectedItems[i]) == 0,
                 "argument %d of %s is %s, expected %s", i + 1, Shown(out).c_str(),
                 Shown(list.items[i + 1]).c_str(), Shown(expectedItems[i]).c_str());
    FreeArgumentList(&list);
  }
  free(out);
}

void CheckKeyPath(const std::string& base, const std::string& name, size_t size) {
  std::string expected = base + "\\" + name;
  bool fits = expected.size() < size;
  char* out = static_cast<char*>(malloc(size));
  bool built = BuildServiceKeyPath(out, size, base.c_str(), name.c_str());
  FUZZ_CHECK(built == fits && (fits ? expected : std::string()) == out,
             "key path %s in %zu bytes: %d %s", Shown(expected).c_str(), size, built,
             Shown(out).c_str());
  free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> fields = Fields(InputText(data, size));
  uint8_t last = size ? data[size - 1] : 0;
  CheckDependencies(fields[0]);

  // Buffers of 1 to 600 bytes; the launcher's own is kServiceTextSize.
  size_t bufferSize = 1 + (size > 1 ? (data[size - 2] << 8 | last) : last) % 600;
  for (int withName = 0; withName < 2; withName++) {
    for (size_t outSize : {bufferSize, static_cast<size_t>(kServiceTextSize)}) {
      ServiceCommand command = {fields[1].c_str(), fields[2].c_str(), withName != 0,
                                fields[3].c_str(), fields[4].c_str(), (last & 1) != 0};
      CheckCommandLine(command, outSize);
    }
  }
  CheckKeyPath(fields[5], fields[3], bufferSize);
  CheckKeyPath(fields[5], fields[3], kServiceTextSize);
  return 0;
}
