// The VM option texts against the splitter as their model. The input holds four
// texts separated by zero bytes: the options, the class path, a runtime library
// path and a current directory. Splitting BuildOptionText's text (through
// BuildVmOptions) must give the three hooks, every argument that SplitArguments
// gives for the options alone, and the class path unchanged (a final odd run of
// backslashes made even). RuntimeLibraryFolder against a model of its rule, in a
// buffer of exactly kRuntimePathSize bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz/fuzz_check.h"
#include "runtime/discovery_rules.h"
#include "runtime/vm_rules.h"

namespace {

char g_output, g_abort, g_exit;  // only their addresses are compared

// The first four texts of the input, each ended by a zero byte or the input's end.
std::vector<std::string> Parts(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size && parts.size() <= 4; i++) {
    if (data[i] == 0) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  parts.resize(4);
  return parts;
}

std::vector<std::string> Split(const std::string& text) {
  char* copy = ExactCopy(text);
  ArgumentList list = SplitArguments(copy, false);
  std::vector<std::string> items;
  for (int32_t i = 0; i < list.count; i++) items.emplace_back(list.items[i]);
  FreeArgumentList(&list);
  free(copy);
  return items;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += "[" + item + "]";
  return Shown(out);
}

void CheckOptionText(const std::string& options, std::string classPath) {
  // Windows paths hold no double quote; a class path never carries one.
  classPath.erase(std::remove(classPath.begin(), classPath.end(), '"'), classPath.end());
  const std::string& optionText = options;
  char* optionsCopy = ExactCopy(optionText);
  char* classPathCopy = ExactCopy(classPath);
  char* text = BuildOptionText(optionsCopy, classPathCopy);
  FUZZ_CHECK(optionText == optionsCopy && classPath == classPathCopy, "an input text was changed");

  std::vector<std::string> expected = Split(optionText);
  if (!classPath.empty()) {
    size_t run = 0;
    while (run < classPath.size() && classPath[classPath.size() - 1 - run] == '\\') run++;
    expected.push_back("-Djava.class.path=" + classPath + (run % 2 ? "\\" : ""));
  } else {
    FUZZ_CHECK(optionText == text, "with no class path the options must stay as they are");
  }

  VmHooks hooks = {&g_output, &g_abort, &g_exit};
  jint count = -1;
  JavaVMOption* list = BuildVmOptions(text, &hooks, &count);
  FUZZ_CHECK(count == static_cast<jint>(expected.size()) + 3,
             "options %s, class path %s: text %s gave %d options, expected %zu + 3 %s",
             Shown(optionText).c_str(), Shown(classPath).c_str(), Shown(text).c_str(),
             static_cast<int>(count), expected.size(), Joined(expected).c_str());
  FUZZ_CHECK(strcmp(list[0].optionString, "vfprintf") == 0 && list[0].extraInfo == &g_output &&
                 strcmp(list[1].optionString, "abort") == 0 && list[1].extraInfo == &g_abort &&
                 strcmp(list[2].optionString, "exit") == 0 && list[2].extraInfo == &g_exit,
             "the hooks do not come first");
  for (size_t i = 0; i < expected.size(); i++) {
    FUZZ_CHECK(expected[i] == list[3 + i].optionString,
               "options %s, class path %s: text %s, option %zu is %s, expected %s",
               Shown(optionText).c_str(), Shown(classPath).c_str(), Shown(text).c_str(), i,
               Shown(list[3 + i].optionString).c_str(), Shown(expected[i]).c_str());
  }
  for (jint i = 0; i < count; i++) free(list[i].optionString);
  free(list);
  free(text);
  free(optionsCopy);
  free(classPathCopy);
}

void CheckLibraryFolder(const std::string& library, const std::string& current) {
  bool asGiven = library.size() < 2 || library[0] == '\\' || library[1] == ':';
  std::string model = library;
  if (!asGiven) {
    bool separator = current.empty() || current.back() != '\\';
    model = current + (separator ? "\\" : "") + library;
  }
  for (char& c : model) {
    if (c == '/') c = '\\';
  }
  model += "\\..\\..\\";
  bool fits = model.size() < kRuntimePathSize;
  char* libraryCopy = ExactCopy(library);
  char* currentCopy = ExactCopy(current);
  char* folder = static_cast<char*>(malloc(kRuntimePathSize));
  memset(folder, 'x', kRuntimePathSize);
  bool result = RuntimeLibraryFolder(libraryCopy, currentCopy, folder);
  FUZZ_CHECK(result == fits, "library %s in %s: %s, expected %s", Shown(library).c_str(),
             Shown(current).c_str(), result ? "fits" : "does not fit", fits ? "fits" : "not");
  if (fits) {
    FUZZ_CHECK(model == folder, "library %s in %s gave %s, expected %s", Shown(library).c_str(),
               Shown(current).c_str(), Shown(folder).c_str(), Shown(model).c_str());
  } else {
    for (size_t i = 0; i < kRuntimePathSize; i++)
      FUZZ_CHECK(folder[i] == 0, "the folder is not zeroed at byte %zu", i);
  }
  free(folder);
  free(libraryCopy);
  free(currentCopy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = Parts(data, size);
  CheckOptionText(parts[0], parts[1]);
  CheckLibraryFolder(parts[2], parts[3]);
  return 0;
}
