// The scratch folder of the path-reading targets is gone after every end the
// process sees: a normal exit, a failed check (which aborts) and a sanitizer's
// report. Each end runs in a forked child below a folder of the test's own.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "fuzz/fuzz_files.h"

namespace {

// The entries of folder, "." and ".." left out; -1 when it cannot be listed.
int EntryCount(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") count++;
  }
  closedir(dir);
  return count;
}

void WriteScratchFile() {
  std::string path = ScratchPath("input.bin");
  WriteWhole(path, "data", 4);
}

[[noreturn]] void EndNormally() {
  WriteScratchFile();
  exit(0);
}

[[noreturn]] void FailACheck() {
  WriteScratchFile();
  volatile bool holds = false;
  FUZZ_CHECK(holds, "planted failure");
  exit(0);
}

[[noreturn]] void ReadPastABuffer() {
  WriteScratchFile();
  char* block = static_cast<char*>(malloc(4));
  volatile int end = 4;
  volatile char past = block[end];
  (void)past;
  free(block);
  exit(0);  // without the address sanitizer the read passes unseen
}

TEST(FuzzScratch, RemovedOnEveryEnd) {
  char base[] = "/tmp/corvane-scratch-test-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  ASSERT_EQ(setenv("CORVANE_FUZZ_SCRATCH", base, 1), 0);
  static const struct {
    const char* name;
    void (*end)();
  } kCases[] = {
      {"normal exit", EndNormally},
      {"failed check", FailACheck},
      {"read past a buffer", ReadPastABuffer},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Any end will do; the folder below base is what the case is about.
    EXPECT_EXIT(
        c.end(), [](int) { return true; }, "")
        << "the case did not run in a child";
    EXPECT_EQ(EntryCount(base), 0) << "scratch folders left in " << base;
  }
  unsetenv("CORVANE_FUZZ_SCRATCH");
  EXPECT_EQ(rmdir(base), 0) << base;
}

}  // namespace
