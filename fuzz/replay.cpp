// Replays one fuzz target on its seeds and kept findings, without fuzzing, so that
// the unit tests (native build, sanitizers) hold every finding once it is mended.
// A seed folder that is missing or empty fails the test: it is part of the target.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#define CORVANE_TEXT(x) CORVANE_TEXT_(x)
#define CORVANE_TEXT_(x) #x

namespace {

// The files of a folder, sorted; false when it cannot be listed.
bool ListFiles(const std::string& folder, std::vector<std::string>* files) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') files->push_back(folder + "/" + entry->d_name);
  closedir(dir);
  std::sort(files->begin(), files->end());
  return true;
}

void Replay(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // Printed first: a finding ends the process, and ctest shows this output.
    fprintf(stderr, "replaying %s\n", file.c_str());
    std::string bytes = ReadWhole(file);
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              0);
  }
}

}  // namespace

TEST(FuzzReplay, CORVANE_FUZZ_NAME) {
  std::string name = CORVANE_TEXT(CORVANE_FUZZ_NAME);
  std::vector<std::string> seeds, regressions;
  ASSERT_TRUE(ListFiles(std::string(CORVANE_FUZZ_DIR) + "/corpus/" + name, &seeds))
      << "no seed folder fuzz/corpus/" << name;
  ASSERT_FALSE(seeds.empty()) << "no seeds in fuzz/corpus/" << name;
  Replay(seeds);
  // The seeds the build made for this target with the current generator, if any.
  std::vector<std::string> made;
  ListFiles(std::string(CORVANE_FUZZ_SEEDS) + "/" + name, &made);
  Replay(made);
  // A target without kept findings has no folder of them.
  ListFiles(std::string(CORVANE_FUZZ_DIR) + "/regressions/" + name, &regressions);
  Replay(regressions);
}
