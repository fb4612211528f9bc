// Version constraints of registered runtimes (portable). The arithmetic is done
// in unsigned 32 bits and only then read as signed, so that absurdly long digit
// runs wrap the same way on every build instead of being undefined behaviour.
// Versions of current installations are also ordered field by field, so that a
// field of 100 or more (a build number) does not spill into the field before it.
#include "runtime/version.h"

#include <stdlib.h>
#include <string.h>

#include "base/text.h"

// A field longer than this is worth 0 (it would not fit the field buffer).
static const size_t kLongestField = 255;

static uint32_t FieldValue(const char* start, size_t length) {
  if (length > kLongestField) return 0;
  uint32_t value = 0;
  for (size_t i = 0; i < length && start[i] >= '0' && start[i] <= '9'; i++) {
    value = value * 10u + static_cast<uint32_t>(start[i] - '0');
  }
  return value;
}

static bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

VersionConstraint ParseVersionConstraint(const char* text) {
  VersionConstraint result = {kVersionGreaterOrEqual, 0};
  size_t length = strlen(text);
  const char* version = text;
  if (text[0] == '=') {
    result.op = kVersionEqual;
    version = text + 1;
  } else if (length >= 3) {
    // Short texts such as ">5" keep the default operator: their '>' is a separator.
    if (text[0] == '>' && text[1] == '=') {
      version = text + 2;
    } else if (text[0] == '>') {
      result.op = kVersionGreater;
      version = text + 1;
    } else if (text[0] == '<' && text[1] == '=') {
      result.op = kVersionLessOrEqual;
      version = text + 2;
    } else if (text[0] == '<') {
      result.op = kVersionLess;
      version = text + 1;
    }
  }

  uint32_t fields[4];
  ParseVersionFields(version, fields);
  uint32_t number = fields[0] * 1000000u + fields[1] * 10000u + fields[2] * 100u + fields[3];
  result.version = static_cast<int32_t>(number);
  return result;
}

void ParseVersionFields(const char* version, uint32_t fields[4]) {
  fields[0] = fields[1] = fields[2] = fields[3] = 0;
  int closed = 0;
  const char* fieldStart = version;
  for (const char* p = version; *p && closed < 4; p++) {
    if (!IsDigit(*p)) {
      fields[closed++] = FieldValue(fieldStart, static_cast<size_t>(p - fieldStart));
      fieldStart = p + 1;
    } else if (p[1] == '\0') {
      fields[closed++] = FieldValue(fieldStart, static_cast<size_t>(p + 1 - fieldStart));
    }
  }
}

const char* VersionInName(const char* name) {
  const char* p = name;
  while (*p && !IsDigit(*p)) p++;
  return *p ? p : name;
}

int CompareVersions(const char* first, const char* second) {
  uint32_t a[4], b[4];
  ParseVersionFields(first, a);
  ParseVersionFields(second, b);
  for (int i = 0; i < 4; i++) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

bool VersionPasses(int32_t candidate, VersionConstraint constraint) {
  switch (constraint.op) {
    case kVersionGreater:
      return candidate > constraint.version;
    case kVersionGreaterOrEqual:
      return candidate >= constraint.version;
    case kVersionEqual:
      return candidate == constraint.version;
    case kVersionLess:
      return candidate < constraint.version;
    case kVersionLessOrEqual:
      return candidate <= constraint.version;
  }
  return false;
}

bool VersionMeetsConstraints(int32_t candidate, const char* constraints) {
  char* list = CopyText(constraints);
  char* cursor = nullptr;
  bool passes = true;
  for (char* item = NextToken(list, ";", &cursor); item; item = NextToken(list, ";", &cursor)) {
    if (!VersionPasses(candidate, ParseVersionConstraint(item))) {
      passes = false;
      break;
    }
  }
  free(list);
  return passes;
}
