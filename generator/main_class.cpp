// Finding the main class in what a build gives. Class-path folders are walked as
// the launcher expands them (loose classes and every .jar and .zip below), but only
// where the whole class path is known here: a warning must never be a guess.
#include "generator/main_class.h"

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <set>

#include "generator/failure.h"
#include "generator/jar_index.h"
#include "generator/platform.h"
#include "generator/text_codec.h"

// A walk stops past this many entries: a class-path folder is no whole disk.
static const size_t kLargestWalk = 200000;

bool ManifestMainClass(const std::string& path, std::string* mainClass, std::string* why) {
  JarIndex index;
  mainClass->clear();
  if (!ReadJarIndex(path, &index)) {
    *why = "is no JAR to take one from";
  } else if (!index.manifestFound || !index.manifestRead) {
    *why = index.manifestFound ? "has a manifest that cannot be read" : "has no manifest";
  } else {
    *mainClass = ManifestAttribute(index.manifest, "Main-Class");
    if (mainClass->empty()) *why = "has no Main-Class in its manifest";
  }
  return !mainClass->empty();
}

static bool EndsWithIgnoringCase(const std::string& name, const char* suffix) {
  size_t length = strlen(suffix);
  if (name.size() < length) return false;
  for (size_t k = 0; k < length; k++)
    if (tolower(static_cast<unsigned char>(name[name.size() - length + k])) != suffix[k])
      return false;
  return true;
}

static void AddJarClasses(const JarIndex& index, std::set<std::string>* classes) {
  for (const std::string& name : index.names) {
    std::string found = ClassNameOf(name);
    if (!found.empty()) classes->insert(found);
  }
}

// A class-path folder: its loose classes (named by their path below it) and the
// classes of every JAR or ZIP below it.
static bool WalkFolder(const std::string& folder, const std::string& prefix,
                       std::set<std::string>* classes, size_t* seen) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, &entries)) return false;
  for (const FolderEntry& entry : entries) {
    if (++*seen > kLargestWalk) return false;
    std::string path = JoinPath(folder, entry.name);
    if (entry.folder) {
      if (!WalkFolder(path, prefix + entry.name + "/", classes, seen)) return false;
    } else if (EndsWithIgnoringCase(entry.name, ".jar") ||
               EndsWithIgnoringCase(entry.name, ".zip")) {
      JarIndex index;
      if (ReadJarIndex(path, &index)) AddJarClasses(index, classes);
    } else {
      std::string found = ClassNameOf(prefix + entry.name);
      if (!found.empty()) classes->insert(found);
    }
  }
  return true;
}

// A ClassPath entry as a path of this machine, when it names one that exists here.
static bool LocalEntry(const std::string& entry, const std::string& launcherFolder,
                       std::string* path) {
  if (entry.find('%') != std::string::npos) return false;
  std::string local = entry;
#ifndef _WIN32
  // A drive or a share names a Windows machine's path, which this one does not have.
  if ((local.size() >= 2 && local[1] == ':') || local.compare(0, 2, "\\\\") == 0) return false;
  std::replace(local.begin(), local.end(), '\\', '/');
#endif
  *path = IsAbsolutePath(local) ? local : JoinPath(launcherFolder, local);
  FileFacts facts;
  return StatFile(*path, &facts);
}

bool KnownClasses(const ClassSearch& search, std::vector<std::string>* classes,
                  std::vector<std::string>* searched) {
  std::set<std::string> found;
  bool anyJar = false;
  for (const std::string& archive : search.archives) {
    JarIndex index;
    if (!ReadJarIndex(archive, &index)) continue;
    anyJar = true;
    AddJarClasses(index, &found);
    searched->push_back(BaseName(archive));
  }
  if (!anyJar) return false;
  size_t start = 0;
  while (start <= search.classPath.size()) {
    size_t end = search.classPath.find(';', start);
    if (end == std::string::npos) end = search.classPath.size();
    std::string entry = search.classPath.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    std::string path;
    if (!LocalEntry(entry, search.launcherFolder, &path)) return false;
    FileFacts facts;
    StatFile(path, &facts);
    size_t seen = 0;
    if (!facts.regular) {
      if (!WalkFolder(path, "", &found, &seen)) return false;
    } else {
      JarIndex index;
      if (ReadJarIndex(path, &index)) AddJarClasses(index, &found);
    }
    searched->push_back(entry);
  }
  classes->assign(found.begin(), found.end());
  return true;
}

std::vector<std::string> ClosestClassNames(const std::string& name,
                                           const std::vector<std::string>& classes, size_t count) {
  std::vector<std::pair<size_t, std::string>> ranked;
  for (const std::string& candidate : classes)
    ranked.push_back({EditDistance(name, candidate), candidate});
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::string> closest;
  for (size_t k = 0; k < ranked.size() && k < count; k++) closest.push_back(ranked[k].second);
  return closest;
}

static std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

void WarnWhenMainClassMissing(const std::string& mainClass, const ClassSearch& search) {
  std::vector<std::string> classes, searched;
  if (mainClass.empty() || !KnownClasses(search, &classes, &searched)) return;
  if (std::binary_search(classes.begin(), classes.end(), mainClass)) return;
  std::vector<std::string> closest = ClosestClassNames(mainClass, classes, 3);
  fprintf(g_generator.errors ? g_generator.errors : stderr,
          "corvane: warning: main class %s is %s %s%s%s\n", mainClass.c_str(),
          searched.size() == 1 ? "not in" : "in none of", Listed(searched).c_str(),
          closest.empty() ? " (no class there at all)" : "; closest: ", Listed(closest).c_str());
}
