// What a JAR holds, read without unpacking it: the names in its central directory
// and the main section of its manifest. Portable rules over bytes (ParseJarIndex,
// ManifestAttribute, ClassNameOf) and the reading of a file that feeds them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct JarIndex {
  std::vector<std::string> names;  // every entry, as stored ('/' between folders)
  bool manifestFound;              // META-INF/MANIFEST.MF is among the names
  bool manifestRead;               // and its bytes could be read (stored or deflated)
  std::string manifest;            // its bytes when read
};

// Reads a byte range of the file behind a JAR: false when it cannot give them all.
struct JarSource {
  bool (*read)(void* context, uint64_t offset, void* buffer, size_t size);
  void* context;
  uint64_t size;
};

// The central directory (ZIP64 too) and the manifest; false when the bytes are no
// ZIP archive, which an archive of any other kind is not.
bool ParseJarIndex(const JarSource& source, JarIndex* index);
// The file at path read as a JAR; false when it cannot be read or is no ZIP archive.
bool ReadJarIndex(const std::string& path, JarIndex* index);
// The value of an attribute of the manifest's main section (names compare without
// regard to case; continuation lines, which start with a blank, are joined); "" when
// the attribute is missing.
std::string ManifestAttribute(const std::string& manifest, const char* name);
// The class an entry name holds in dotted form (app/Main.class gives app.Main, and
// the versioned copies of a multi-release JAR count as the class itself); "" for an
// entry that is no class, and for module-info and package-info.
std::string ClassNameOf(const std::string& entry);
