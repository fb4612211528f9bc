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

// The four numeric fields of a version text, read as ParseVersionConstraint reads
// them (without an operator): missing fields are 0.
void ParseVersionFields(const char* version, uint32_t fields[4]);

// The version in an installation's key name: the text from its first digit on, so
// that "zulu-17" reads as 17. A name without digits is returned whole.
const char* VersionInName(const char* name);

// Orders two version texts by their fields, first field first: negative when the
// first is older, 0 when the fields are equal, positive when it is newer.
int CompareVersions(const char* first, const char* second);

// True when the candidate's number passes the constraint (signed comparison).
bool VersionPasses(int32_t candidate, VersionConstraint constraint);

// True when the candidate passes every ';'-separated constraint of the list;
// an empty list rejects nothing. The list itself is not changed.
bool VersionMeetsConstraints(int32_t candidate, const char* constraints);
