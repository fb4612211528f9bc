// Files for the targets that read paths (the generator's readers): one private
// folder per process, below CORVANE_FUZZ_SCRATCH when set (tools/fuzz.sh gives each
// run a folder of its own there and removes it however the run ends), else in
// /dev/shm when it can be written (fast), else in TMPDIR. The process removes its
// folder on every exit it sees: a normal end, a failed check, and in the replay
// tests a sanitizer's report; libFuzzer keeps the sanitizers' death callback for
// itself, and its own ends (a crash, a time-out, out of memory) are fuzz.sh's.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"

#ifdef CORVANE_FUZZ_NAME
// Weak: a build without the sanitizers has none.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));
#endif

// Both live on the heap for good: the removal at exit runs after static destructors.
inline std::vector<std::string>& ScratchFiles() {
  static std::vector<std::string>* files = new std::vector<std::string>;
  return *files;
}

inline std::string& ScratchFolderText() {
  static std::string& folder = *new std::string;
  return folder;
}

// Removes the scratch files and the folder; safe to run more than once.
inline void RemoveScratch() {
  for (const std::string& file : ScratchFiles()) unlink(file.c_str());
  if (!ScratchFolderText().empty()) rmdir(ScratchFolderText().c_str());
}

inline const std::string& ScratchFolder() {
  std::string& folder = ScratchFolderText();
  if (folder.empty()) {
    const char* given = getenv("CORVANE_FUZZ_SCRATCH");
    const char* tmp = getenv("TMPDIR");
    std::string base = given && *given                 ? given
                       : access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                       : (tmp && *tmp ? tmp : "/tmp");
    std::string pattern = base + "/corvane-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr, "no scratch folder in %s", base.c_str());
    folder = pattern;
    atexit(RemoveScratch);
    g_fuzzCleanup = RemoveScratch;
#ifdef CORVANE_FUZZ_NAME
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(RemoveScratch);
#endif
  }
  return folder;
}

// The path of name in the scratch folder; the file is removed at exit.
inline std::string ScratchPath(const std::string& name) {
  std::string path = ScratchFolder() + "/" + name;
  for (const std::string& file : ScratchFiles())
    if (file == path) return path;
  ScratchFiles().push_back(path);
  return path;
}

inline void WriteWhole(const std::string& path, const void* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr, "cannot write %s", path.c_str());
  FUZZ_CHECK(fwrite(data, 1, size, file) == size && fclose(file) == 0, "cannot write %s",
             path.c_str());
}

// The whole file; empty when it cannot be read.
inline std::string ReadWhole(const std::string& path) {
  std::string bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  fclose(file);
  return bytes;
}
