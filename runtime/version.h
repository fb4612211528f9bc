// Version numbers and constraints of registered runtimes. Portable: no Windows
// headers, so the rules are also tested natively under the sanitizers.
#pragma once

#include <stdint.h>

// Operator codes of a constraint.
enum VersionOperator {
  kVersionGreater = 0,         // ">"
  kVersionGreaterOrEqual = 1,  // ">=" or no operator
  kVersionEqual = 2,           // "="
  kVersionLess = 3,            // "<"
  kVersionLessOrEqual = 4,     // "<="
};

struct VersionConstraint {
  VersionOperator op;
  int32_t version;  // f0 * 1000000 + f1 * 10000 + f2 * 100 + f3
};

// Reads an optional operator and up to four numeric fields. Never fails: text
// that holds no digits gives the version number 0.
VersionConstraint ParseVersionConstraint(const char* text);

// True when the candidate's number passes the constraint (signed comparison).
bool VersionPasses(int32_t candidate, VersionConstraint constraint);

// True when the candidate passes every ';'-separated constraint of the list;
// an empty list rejects nothing. The list itself is not changed.
bool VersionMeetsConstraints(int32_t candidate, const char* constraints);
