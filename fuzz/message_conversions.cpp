// MessageConversionsFit against a model: a message may replace a built-in one when
// its every '%' starts "%s" or "%%" and it has no more "%s" than the built-in text.
// The input is the message, a zero byte and the built-in text, each held in a
// buffer of exactly its size.
#include <string>

#include "base/settings_rules.h"
#include "fuzz/fuzz_check.h"

namespace {

// The number of "%s", or -1 when any other conversion (or a '%' at the end) appears.
int ModelConversions(const std::string& text) {
  int count = 0;
  for (size_t k = 0; k < text.size(); k++) {
    if (text[k] != '%') continue;
    if (k + 1 == text.size()) return -1;
    char next = text[++k];
    if (next == 's') {
      count++;
    } else if (next != '%') {
      return -1;
    }
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string message = InputText(data, size);
  std::string builtIn =
      message.size() < size ? InputText(data + message.size() + 1, size - message.size() - 1) : "";
  char* messageCopy = ExactCopy(message);
  char* builtInCopy = ExactCopy(builtIn);
  int count = ModelConversions(message), allowed = ModelConversions(builtIn);
  bool model = count >= 0 && count <= allowed;
  FUZZ_CHECK(MessageConversionsFit(messageCopy, builtInCopy) == model,
             "message %s against %s: expected %s", Shown(message).c_str(), Shown(builtIn).c_str(),
             model ? "fits" : "refused");
  FUZZ_CHECK(message == messageCopy && builtIn == builtInCopy, "a text was changed");
  free(messageCopy);
  free(builtInCopy);
  return 0;
}
