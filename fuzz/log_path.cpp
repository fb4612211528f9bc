// NextLogFolderEnd against a model: the folder ends of a log path are the indexes of
// every '\' after the first character, in order. The input, to its first zero
// byte, is the path, held in a buffer of exactly its size.
#include <vector>

#include "fuzz/fuzz_check.h"
#include "runtime/stream_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = InputText(data, size);
  std::vector<size_t> model;
  for (size_t i = 1; i < text.size(); i++) {
    if (text[i] == '\\') model.push_back(i);
  }
  char* path = ExactCopy(text);
  std::vector<size_t> found;
  for (size_t i = NextLogFolderEnd(path, 0); i; i = NextLogFolderEnd(path, i)) {
    FUZZ_CHECK(found.size() < text.size(), "%s: more folder ends than characters",
               Shown(text).c_str());
    found.push_back(i);
  }
  FUZZ_CHECK(found == model, "%s: %zu folder ends, expected %zu", Shown(text).c_str(), found.size(),
             model.size());
  FUZZ_CHECK(text == path, "the path was changed");
  free(path);
  return 0;
}
