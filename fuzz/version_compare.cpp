// CompareVersions, ParseVersionFields and VersionInName against models: a version
// text has up to four fields, each closed by any non-digit and worth its leading
// digits (0 beyond 255 characters, wrapping in 32 bits); two texts are ordered by
// their fields, first field first; the version in a key name starts at its first
// digit, or is the whole name without one. The input is two texts separated by a
// zero byte, each held in a buffer of exactly its size.
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/version_model.h"
#include "runtime/version.h"

namespace {

void CheckFields(const std::string& text, const char* copy) {
  uint32_t fields[4] = {1, 2, 3, 4};
  ParseVersionFields(copy, fields);
  std::vector<uint32_t> model = ModelFields(text);
  for (int k = 0; k < 4; k++)
    FUZZ_CHECK(fields[k] == model[k], "%s: field %d is %u, expected %u", Shown(text).c_str(), k,
               fields[k], model[k]);
}

void CheckName(const std::string& name, const char* copy) {
  size_t digit = name.find_first_of("0123456789");
  const char* found = VersionInName(copy);
  const char* expected = digit == std::string::npos ? copy : copy + digit;
  FUZZ_CHECK(found == expected, "%s: the version starts at %td, expected %td", Shown(name).c_str(),
             found - copy, expected - copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string first = InputText(data, size);
  std::string second =
      first.size() < size ? InputText(data + first.size() + 1, size - first.size() - 1) : "";
  char* a = ExactCopy(first);
  char* b = ExactCopy(second);
  CheckFields(first, a);
  CheckFields(second, b);
  CheckName(first, a);
  CheckName(second, b);

  std::vector<uint32_t> fa = ModelFields(first), fb = ModelFields(second);
  int model = fa < fb ? -1 : fb < fa ? 1 : 0;
  int compared = CompareVersions(a, b);
  int sign = (compared > 0) - (compared < 0);
  FUZZ_CHECK(sign == model, "%s against %s: %d, expected %d", Shown(first).c_str(),
             Shown(second).c_str(), compared, model);
  int reverse = CompareVersions(b, a);
  FUZZ_CHECK(((reverse > 0) - (reverse < 0)) == -sign, "the order is not antisymmetric");
  FUZZ_CHECK(CompareVersions(a, a) == 0, "%s is not equal to itself", Shown(first).c_str());
  FUZZ_CHECK(first == a && second == b, "a version text was changed");
  free(a);
  free(b);
  return 0;
}
