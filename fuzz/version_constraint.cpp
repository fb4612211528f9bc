// ParseVersionConstraint and the constraint-list check against a model of the
// rules: the operator (a text of two characters or fewer has none but '='), up to
// four fields closed by any non-digit, each worth its leading digits (0 beyond 255
// characters), the number wrapping in 32 bits. The first four bytes are the
// candidate's number; the rest, to its first zero byte, is the constraint list.
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/version_model.h"
#include "runtime/version.h"

namespace {

VersionConstraint ModelParse(const std::string& text) {
  VersionConstraint result = {kVersionGreaterOrEqual, 0};
  size_t start = 0;
  if (!text.empty() && text[0] == '=') {
    result.op = kVersionEqual;
    start = 1;
  } else if (text.size() >= 3) {
    static const struct {
      const char* prefix;
      VersionOperator op;
    } kOperators[] = {{">=", kVersionGreaterOrEqual},
                      {"<=", kVersionLessOrEqual},
                      {">", kVersionGreater},
                      {"<", kVersionLess}};
    for (const auto& candidate : kOperators) {
      if (text.compare(0, strlen(candidate.prefix), candidate.prefix) == 0) {
        result.op = candidate.op;
        start = strlen(candidate.prefix);
        break;
      }
    }
  }
  std::vector<uint32_t> fields = ModelFields(text.substr(start));
  result.version = static_cast<int32_t>(fields[0] * 1000000u + fields[1] * 10000u +
                                        fields[2] * 100u + fields[3]);
  return result;
}

bool ModelPasses(int32_t candidate, VersionConstraint c) {
  switch (c.op) {
    case kVersionGreater:
      return candidate > c.version;
    case kVersionGreaterOrEqual:
      return candidate >= c.version;
    case kVersionEqual:
      return candidate == c.version;
    case kVersionLess:
      return candidate < c.version;
    case kVersionLessOrEqual:
      return candidate <= c.version;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int32_t candidate = static_cast<int32_t>(static_cast<uint32_t>(data[0]) | data[1] << 8 |
                                           data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
  std::string list = InputText(data + 4, size - 4);

  char* whole = ExactCopy(list);
  VersionConstraint parsed = ParseVersionConstraint(whole);
  VersionConstraint model = ModelParse(list);
  FUZZ_CHECK(parsed.op == model.op && parsed.version == model.version,
             "%s parsed as operator %d version %d, expected %d and %d", Shown(list).c_str(),
             parsed.op, parsed.version, model.op, model.version);

  bool passes = true;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (!item.empty() && !ModelPasses(candidate, ModelParse(item))) passes = false;
    start = end + 1;
  }
  FUZZ_CHECK(VersionMeetsConstraints(candidate, whole) == passes,
             "candidate %d against %s: expected %s", candidate, Shown(list).c_str(),
             passes ? "pass" : "reject");
  FUZZ_CHECK(list == whole, "the constraint list was changed");
  free(whole);
  return 0;
}
