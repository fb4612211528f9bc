// The log-path rule as a table: the folders made before a log file opens, each as
// the prefix of the path that ends before its backslash. Runs natively under the
// sanitizers and under Wine.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "runtime/stream_rules.h"

namespace {

TEST(StreamRules, FoldersOfALogPath) {
  static const struct {
    const char* path;
    std::vector<const char*> folders;
  } kCases[] = {
      {"", {}},
      {"out.log", {}},
      {"\\", {}},
      {"\\out.log", {}},
      {"logs\\out.log", {"logs"}},
      {"logs\\2024\\out.log", {"logs", "logs\\2024"}},
      {"C:\\app\\logs\\out.log", {"C:", "C:\\app", "C:\\app\\logs"}},
      {"\\\\server\\share\\out.log", {"\\", "\\\\server", "\\\\server\\share"}},
      {"logs\\", {"logs"}},
      {"a\\\\b", {"a", "a\\"}},
      {"logs/sub/out.log", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("path \"") + c.path + "\"");
    // An exact copy, so that a read one byte past the terminator shows under the
    // address sanitizer.
    size_t length = strlen(c.path);
    char* path = static_cast<char*>(malloc(length + 1));
    memcpy(path, c.path, length + 1);
    std::vector<std::string> folders;
    for (size_t i = NextLogFolderEnd(path, 0); i; i = NextLogFolderEnd(path, i))
      folders.emplace_back(path, i);
    EXPECT_EQ(folders, std::vector<std::string>(c.folders.begin(), c.folders.end()));
    free(path);
  }
}

}  // namespace
