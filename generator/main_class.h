// The application's main class as a build finds it: from the first archive's
// manifest when the build names none, and looked up in the archives and class-path
// folders known at build time, so that a mistyped name is caught before the
// launcher first runs.
#pragma once

#include <string>
#include <vector>

// Main-Class of the JAR at path into mainClass; false when it is no JAR or its
// manifest names none, with why ("has no manifest", ...). Reports nothing.
bool ManifestMainClass(const std::string& path, std::string* mainClass, std::string* why);

// The places a launcher would look for its main class.
struct ClassSearch {
  std::vector<std::string> archives;  // the archives given, in order
  std::string classPath;              // ClassPath as it will be stored ("" for none)
  std::string launcherFolder;         // where relative ClassPath entries are taken from
};

// Every class those places hold into classes, and what was searched into searched;
// false when some place cannot be known at build time (an entry with a variable, a
// path missing here), or when no archive given is a JAR.
bool KnownClasses(const ClassSearch& search, std::vector<std::string>* classes,
                  std::vector<std::string>* searched);
// Up to count class names closest to name, closest first (ties in name order).
std::vector<std::string> ClosestClassNames(const std::string& name,
                                           const std::vector<std::string>& classes, size_t count);
// One warning line when the main class is in none of the places, with the closest
// names; nothing when it is there or the places cannot all be known.
void WarnWhenMainClassMissing(const std::string& mainClass, const ClassSearch& search);
