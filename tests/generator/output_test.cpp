// The checksummed output: its bytes and PE checksum for pieces of every alignment,
// with the output opened for writing only or for reading too; inputs that change under
// it (shrunk before or during the copy, or rewritten with the same size) are reported
// as changed, never a crash or a disk error; a launcher write that meets one leaves no
// file behind. Also the words for Windows write failures and the paths of INI files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "generator/checksum_output.h"
#include "generator/failure.h"
#include "generator/image_writer.h"
#include "generator/pe_image.h"
#include "generator/platform.h"
#include "tests/generator/captured_errors.h"

namespace {

const uint64_t kSize = 8 << 20;  // several buffers, so the copy is in progress when it changes

std::string TempFolder(const char* name) {
  std::string folder =
      std::string(::testing::TempDir()) + "corvane_out_" + std::to_string(getpid()) + "_" + name;
  mkdir(folder.c_str(), 0700);
  return folder;
}

void WriteBytes(const std::string& path, uint64_t size, char fill) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::string chunk(1 << 16, fill);
  for (uint64_t done = 0; done < size; done += chunk.size())
    ASSERT_EQ(fwrite(chunk.data(), 1, chunk.size(), file), chunk.size());
  fclose(file);
}

// Gives the file a last-write time of its own, whatever the clock's resolution.
void SetTime(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir))
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
      names.push_back(entry->d_name);
  closedir(dir);
  return names;
}

// How the output file is opened: written only, or for reading too; the sum and the
// bytes must not depend on it.
struct OutputMode {
  const char* name;
  const char* mode;
};

const OutputMode kOutputModes[] = {
    {"written only", "wb"},
    {"read and written", "w+b"},
};

// Bytes that differ from word to word, so a misplaced or dropped word changes the sum.
std::string PatternBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 23);
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size()) << path;
  ASSERT_EQ(fclose(file), 0) << path;
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char chunk[1 << 16];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  fclose(file);
  return bytes;
}

// The PE checksum of bytes, one word at a time: little-endian 16-bit words (a last odd
// byte as the low half), carries folded, plus the length.
uint32_t ReferenceChecksum(const std::string& bytes) {
  uint64_t sum = 0;
  for (size_t k = 0; k < bytes.size(); k += 2) {
    uint32_t low = static_cast<unsigned char>(bytes[k]);
    uint32_t high = k + 1 < bytes.size() ? static_cast<unsigned char>(bytes[k + 1]) : 0;
    sum += low | high << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + bytes.size());
}

// Where two texts first differ, for a failure message.
size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) k++;
  return k;
}

// A piece of the output: bytes of its own (file < 0), or a range of input file `file`.
struct OutputPiece {
  int file;
  uint64_t offset;
  uint64_t length;
};

struct LayoutCase {
  const char* name;
  std::vector<OutputPiece> pieces;
};

enum Change { kNone, kShrunkBefore, kShrunkDuring, kRewrittenDuring };

struct ChangeCase {
  const char* name;
  Change change;
};

}  // namespace

// Every piece lands where it belongs and the checksum is that of the file's bytes,
// whatever the pieces' lengths and offsets, odd or even, short enough for the buffer,
// long or long and placed to be copied file to file in the kernel.
TEST(Output, BytesAndChecksumMatchThePieces) {
  const uint64_t kLong = 5 << 20;  // a whole number of the kernel copy's blocks
  static const LayoutCase kCases[] = {
      {"own bytes only, odd lengths", {{-1, 0, 1}, {-1, 0, 3}, {-1, 0, 100001}}},
      {"a long range after an odd number of bytes", {{-1, 0, 1}, {0, 0, (1 << 20) + 7}}},
      {"a long range from an odd offset", {{-1, 0, 2}, {0, 3, 300001}}},
      {"short ranges between long ones",
       {{0, 0, 200000}, {-1, 0, 5}, {0, 17, 1000}, {0, 1001, 2 << 20}, {-1, 0, 4}}},
      {"one range longer than several buffers", {{-1, 0, 7}, {0, 1, kLong - 1}}},
      {"a long range that meets the output's blocks as it meets its file's",
       {{-1, 0, 64 << 10}, {0, 0, kLong}, {-1, 0, 3}}},
      {"the same at an odd offset, then a second one",
       {{-1, 0, (64 << 10) + 1}, {0, 1, kLong - 1}, {-1, 0, 64 << 10}, {1, 0, 4 << 20}}},
      {"ranges of two files in turn",
       {{0, 0, 130 << 10}, {1, 0, 130 << 10}, {0, 130 << 10, 129 << 10}, {1, 5, 3}}},
      {"empty pieces", {{-1, 0, 0}, {0, 0, 0}, {-1, 0, 9}, {1, 100, 0}}},
  };
  std::string folder = TempFolder("layout");
  std::string outPath = folder + "/out.bin";
  std::vector<std::string> inputs = {folder + "/a.jar", folder + "/b.jar"};
  std::vector<std::string> contents = {PatternBytes(kLong, 1), PatternBytes(kLong, 2)};
  for (size_t k = 0; k < inputs.size(); k++) WriteFile(inputs[k], contents[k]);
  for (const OutputMode& mode : kOutputModes) {
    for (const LayoutCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
      Errors errors;
      FILE* file = fopen(outPath.c_str(), mode.mode);
      ASSERT_NE(file, nullptr);
      Output out;
      StartOutput(&out, file, outPath);
      std::string expected;
      bool ok = true;
      unsigned seed = 10;
      for (const OutputPiece& piece : c.pieces) {
        if (piece.file < 0) {
          std::string own = PatternBytes(piece.length, seed++);
          ok = ok && Emit(&out, own.data(), own.size());
          expected += own;
        } else {
          ok = ok && EmitFile(&out, inputs[piece.file], piece.offset, piece.length);
          expected += contents[piece.file].substr(piece.offset, piece.length);
        }
      }
      uint32_t checksum = 0;
      ok = ok && FinishOutput(&out, &checksum);
      EndOutput(&out);
      ASSERT_EQ(fclose(file), 0);
      EXPECT_TRUE(ok) << errors.Text();
      std::string written = ReadFile(outPath);
      EXPECT_EQ(written.size(), expected.size());
      EXPECT_TRUE(written == expected)
          << "first difference at byte " << FirstDifference(written, expected);
      EXPECT_EQ(checksum, ReferenceChecksum(expected));
    }
  }
  for (const std::string& path : {inputs[0], inputs[1], outPath}) unlink(path.c_str());
  rmdir(folder.c_str());
}

TEST(EmitFile, AnInputThatChangesIsReportedAsChanged) {
  static const ChangeCase kCases[] = {
      {"unchanged", kNone},
      {"shrunk after it was examined", kShrunkBefore},
      {"shrunk while it is copied", kShrunkDuring},
      {"rewritten with the same size while it is copied", kRewrittenDuring},
  };
  std::string folder = TempFolder("emit");
  std::string input = folder + "/input.jar", outPath = folder + "/out.bin";
  for (const OutputMode& mode : kOutputModes)
    for (const ChangeCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
      WriteBytes(input, kSize, 'a');
      SetTime(input, 1000000000);
      FileFacts examined;
      ASSERT_TRUE(StatFile(input, &examined));
      Errors errors;
      FILE* file = fopen(outPath.c_str(), mode.mode);
      ASSERT_NE(file, nullptr);
      Output out;
      StartOutput(&out, file, outPath);
      WatchInput(&out, input, examined);
      if (c.change == kShrunkBefore) {
        ASSERT_EQ(truncate(input.c_str(), kSize / 4), 0);
      }
      bool ok = EmitFile(&out, input, 0, kSize / 2);
      if (c.change == kShrunkDuring) {
        ASSERT_EQ(truncate(input.c_str(), kSize / 4), 0);
      }
      if (c.change == kRewrittenDuring) {
        WriteBytes(input, kSize, 'b');
        SetTime(input, 1000000001);
      }
      ok = ok && EmitFile(&out, input, kSize / 2, kSize / 2);
      uint32_t checksum;
      ok = ok && FinishOutput(&out, &checksum);
      EndOutput(&out);
      fclose(file);
      std::string expected =
          c.change == kNone ? "" : "corvane: " + input + " changed while it was read\n";
      EXPECT_EQ(ok, c.change == kNone) << errors.Text();
      EXPECT_EQ(errors.Text(), expected);
    }
  for (const std::string& path : {input, outPath}) unlink(path.c_str());
  rmdir(folder.c_str());
}

TEST(WriteLauncher, AChangedArchiveLeavesNoFileBehind) {
  std::string folder = TempFolder("write");
  std::string archive = folder + "/app.jar", outPath = folder + "/app.exe";
  // The smallest stub the writer takes: a PE32 image, one section, no resources.
  std::string stubPath = folder + "/stub.exe";
  std::string image(0x400, '\0');
  auto put = [&image](size_t at, uint32_t value, int bytes) {
    for (int k = 0; k < bytes; k++) image[at + k] = static_cast<char>(value >> (8 * k));
  };
  image[0] = 'M', image[1] = 'Z';
  put(60, 64, 4);
  put(64, 0x4550, 4);
  put(68, 0x14C, 2), put(70, 1, 2), put(84, 224, 2);
  put(88, 0x10B, 2), put(88 + 32, 0x1000, 4), put(88 + 36, 0x200, 4);
  put(88 + 56, 0x2000, 4), put(88 + 60, 0x200, 4), put(88 + 92, 16, 4);
  size_t section = 88 + 224;
  memcpy(&image[section], ".text", 5);
  put(section + 8, 0x100, 4), put(section + 12, 0x1000, 4);
  put(section + 16, 0x200, 4), put(section + 20, 0x200, 4);
  FILE* stubFile = fopen(stubPath.c_str(), "wb");
  ASSERT_NE(stubFile, nullptr);
  fwrite(image.data(), 1, image.size(), stubFile);
  fclose(stubFile);

  WriteBytes(archive, kSize, 'a');
  FileFacts examined;
  ASSERT_TRUE(StatFile(archive, &examined));
  ASSERT_EQ(truncate(archive.c_str(), kSize / 4), 0);
  PeImage stub;
  ASSERT_TRUE(OpenPeImage(stubPath, &stub));
  ResourceItem item = {{false, 10, u""}, {false, 1, u""}, 0, 0, {{"", archive, 0, kSize}}};
  Errors errors;
  EXPECT_FALSE(WriteLauncher(stub, {item}, {{archive, examined}}, outPath));
  ClosePeImage(&stub);
  EXPECT_EQ(errors.Text(), "corvane: " + archive + " changed while it was read\n");
  std::vector<std::string> left = FilesIn(folder), expected = {"app.jar", "stub.exe"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, expected);
  for (const std::string& path : {archive, stubPath, outPath}) unlink(path.c_str());
  rmdir(folder.c_str());
}

// Wine cannot fill a disk under a Windows program here, so the words for the codes a
// full disk and the other write failures give are checked as the code maps them.
TEST(WindowsWriteErrorText, TheCodesOfAFullDiskAndOtherWriteFailures) {
  static const struct {
    unsigned long code;
    const char* text;  // nullptr: the number is shown
  } kCases[] = {
      {112, "the disk is full"},              // ERROR_DISK_FULL
      {39, "the disk is full"},               // ERROR_HANDLE_DISK_FULL
      {5, "access is denied"},                // ERROR_ACCESS_DENIED
      {19, "the medium is write-protected"},  // ERROR_WRITE_PROTECT
      {87, nullptr},                          // ERROR_INVALID_PARAMETER
      {0, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("error " + std::to_string(c.code));
    const char* text = WindowsWriteErrorText(c.code);
    if (!c.text) {
      EXPECT_EQ(text, nullptr) << text;
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.text);
    }
  }
}

// Paths of an INI file or --archive: on Linux a backslash separates folders as well.
TEST(LocalPath, BackslashesAreFolderSeparatorsOnLinux) {
  static const struct {
    const char* given;
    const char* local;
  } kCases[] = {
      {"d1\\win.exe", "d1/win.exe"},       {"lib\\a\\b.jar", "lib/a/b.jar"},
      {"plain.jar", "plain.jar"},          {"/abs/x.jar", "/abs/x.jar"},
      {"mixed/a\\b.jar", "mixed/a/b.jar"}, {"\\\\server\\share", "//server/share"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(LocalPath(c.given), c.local);
  }
}
