// The byte rules of output capture: the capture buffer keeping the latest whole
// lines, line-break widening, the pipe reader's pieces and the console rows read
// back. Runs natively under the sanitizers and under Wine.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/capture_rules.h"

namespace {

std::string Stored(const CaptureBuffer& buffer) {
  return std::string(buffer.text, buffer.length);
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

std::string Line(int number, int length) {
  std::string line = "line " + std::to_string(number) + " ";
  line.resize(length - 2, 'x');
  return line + "\r\n";
}

TEST(CaptureBuffer, DropsWholeLinesFromTheFront) {
  static CaptureBuffer buffer;
  buffer.length = 0;
  std::string all;
  for (int i = 0; i < 90; ++i) {
    std::string line = Line(i, 100);
    AppendToCapture(&buffer, line.data(), static_cast<int32_t>(line.size()));
    all += line;
    ASSERT_LE(buffer.length, kCaptureSize - 1) << "after line " << i;
    ASSERT_EQ(buffer.text[buffer.length], '\0') << "after line " << i;
    std::string stored = Stored(buffer);
    // Always the tail of everything appended, starting at a line.
    ASSERT_EQ(all.substr(all.size() - stored.size()), stored) << "after line " << i;
    ASSERT_EQ(stored.compare(0, 5, "line "), 0)
        << "after line " << i << ": " << stored.substr(0, 20);
  }
  EXPECT_EQ(all.size(), 9000u);
  std::string stored = Stored(buffer);
  EXPECT_EQ(stored.substr(stored.size() - 100), Line(89, 100));
  EXPECT_GE(stored.size(), 8000u) << "more lines dropped than needed";
}

// A line longer than the buffer arriving in the pipe reader's pieces: the buffer
// ends up full with the line's newest bytes, not emptied by each piece.
TEST(CaptureBuffer, LongLineInPiecesKeepsItsNewestBytes) {
  static CaptureBuffer buffer;
  buffer.length = 0;
  std::string earlier = "earlier line\r\n";
  AppendToCapture(&buffer, earlier.data(), static_cast<int32_t>(earlier.size()));
  std::string line;
  for (int i = 0; i < 9000; ++i) line += static_cast<char>('a' + i % 26);
  for (size_t at = 0; at < line.size(); at += kPipePieceSize) {
    std::string piece = line.substr(at, kPipePieceSize);
    AppendToCapture(&buffer, piece.data(), static_cast<int32_t>(piece.size()));
  }
  EXPECT_EQ(buffer.length, 8191);
  EXPECT_EQ(Stored(buffer), line.substr(9000 - 8191));
  EXPECT_EQ(buffer.text[buffer.length], '\0');
}

struct AppendCase {
  const char* name;
  std::string stored;
  std::string piece;
  std::string expected;
};

TEST(CaptureBuffer, Cases) {
  const std::string fill(8185, 'a');  // one long line without a break
  const std::string lines = std::string(4000, 'b') + "\n" + std::string(4000, 'c') + "\n";
  static const AppendCase kCases[] = {
      {"fits", "one\r\n", "two\r\n", "one\r\ntwo\r\n"},
      {"no line break to cut at: only the bytes needed", fill, "new line\r\n",
       std::string(8181, 'a') + "new line\r\n"},
      {"line break too early to cut at: only the bytes needed", "ab\n" + std::string(8185, 'c'),
       "0123456789", std::string(8181, 'c') + "0123456789"},
      {"line break just far enough: that line dropped", "abcdef\n" + std::string(8180, 'z'),
       "12345", std::string(8180, 'z') + "12345"},
      {"exactly full after the piece", std::string(8000, 'f'), std::string(191, 'g'),
       std::string(8000, 'f') + std::string(191, 'g')},
      {"rest of a long line kept: only the bytes needed", lines, std::string(200, 'd') + "\n",
       std::string(3988, 'b') + "\n" + std::string(4000, 'c') + "\n" + std::string(200, 'd') +
           "\n"},
      {"short rest of the cut line dropped with it",
       std::string(500, 'p') + "\n" + std::string(7600, 'q') + "\n", std::string(200, 'd'),
       std::string(7600, 'q') + "\n" + std::string(200, 'd')},
      {"rest of the cut line one piece long: dropped",
       std::string(10, 'r') + std::string(1024, 's') + "\n" + std::string(7150, 't'),
       std::string(17, 'u'), std::string(7150, 't') + std::string(17, 'u')},
      {"rest of the cut line longer than a piece: kept",
       std::string(10, 'r') + std::string(1025, 's') + "\n" + std::string(7149, 't'),
       std::string(17, 'u'),
       std::string(1024, 's') + "\n" + std::string(7149, 't') + std::string(17, 'u')},
      {"empty piece", "kept", "", "kept"},
      {"piece longer than the buffer keeps its end", "old\n", std::string(9000, 'e') + "end",
       std::string(8188, 'e') + "end"},
  };
  static CaptureBuffer buffer;
  for (const AppendCase& c : kCases) {
    SCOPED_TRACE(c.name);
    buffer.length = 0;
    AppendToCapture(&buffer, c.stored.data(), static_cast<int32_t>(c.stored.size()));
    AppendToCapture(&buffer, c.piece.data(), static_cast<int32_t>(c.piece.size()));
    EXPECT_EQ(buffer.length, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(Stored(buffer), c.expected);
    EXPECT_EQ(buffer.text[buffer.length], '\0');
  }
}

TEST(WidenLineBreaks, Cases) {
  struct Case {
    const char* name;
    std::string text;
    int32_t size;
    std::string expected;
  };
  const std::string longest(4095, '\n');
  static const Case kCases[] = {
      {"three lines", "one\ntwo\nthree\n", 64, "one\r\ntwo\r\nthree\r\n"},
      {"no break", "plain", 64, "plain"},
      {"existing CR kept", "a\r\nb", 64, "a\r\r\nb"},
      {"cut before a widened break", "ab\n", 4, "ab"},
      {"longest hook text fits the copy", longest, 8192, Repeat("\r\n", 4095)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<char> out(c.size, '#');
    int32_t length = WidenLineBreaks(c.text.c_str(), out.data(), c.size);
    const std::string& expected = c.expected;
    EXPECT_EQ(length, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::string(out.data(), length), expected);
    EXPECT_EQ(out[length], '\0');
  }
}

struct Pieces {
  std::vector<std::string> passed;
  static void Pass(const char* piece, int32_t count, void* context) {
    static_cast<Pieces*>(context)->passed.push_back(std::string(piece, count));
  }
};

// Feeds reads of the given sizes through a pending buffer as the reader does.
std::vector<std::string> Feed(const std::string& data, const std::vector<size_t>& reads,
                              std::string* left) {
  Pieces pieces;
  char pending[kPipePieceSize];
  int32_t count = 0;
  size_t at = 0;
  for (size_t size : reads) {
    size_t room = kPipePieceSize - count;
    size_t n = std::min(std::min(size, room), data.size() - at);
    memcpy(pending + count, data.data() + at, n);
    at += n;
    count = PassCompleteLines(pending, count + static_cast<int32_t>(n), Pieces::Pass, &pieces);
    EXPECT_GE(count, 0);
    EXPECT_LT(count, kPipePieceSize);
  }
  EXPECT_EQ(at, data.size()) << "the reads did not take all the data";
  *left = std::string(pending, count);
  return pieces.passed;
}

TEST(PipePieces, Cases) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<size_t> reads;
    std::vector<size_t> pieceSizes;
    std::string left;
  };
  const std::string long3000 = std::string(2999, 'x') + "\n";
  static const Case kCases[] = {
      {"a 3000-byte line in 1024-byte pieces",
       long3000,
       {1024, 1024, 1024, 1024},
       {1024, 1024, 952},
       ""},
      {"two lines in one read", "first\r\nsecond\r\n", {1024}, {7, 8}, ""},
      {"line split over reads", "par", {2, 1}, {}, "par"},
      {"unterminated last line stays pending", "done\r\npartial", {1024}, {6}, "partial"},
      {"byte by byte", "ab\ncd\n", {1, 1, 1, 1, 1, 1}, {3, 3}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string left;
    std::vector<std::string> passed = Feed(c.data, c.reads, &left);
    std::vector<size_t> sizes;
    std::string joined;
    for (const std::string& piece : passed) {
      sizes.push_back(piece.size());
      joined += piece;
    }
    EXPECT_EQ(sizes, c.pieceSizes);
    EXPECT_EQ(joined + left, c.data) << "bytes changed, lost or reordered";
    EXPECT_EQ(left, c.left);
  }
}

TEST(ConsoleRows, RowsPerChunk) {
  struct Case {
    int32_t width, rows;
  };
  static const Case kCases[] = {{80, 102}, {120, 68}, {255, 32}, {8191, 1}, {32767, 1}, {0, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(ConsoleRowsPerChunk(c.width), c.rows);
  }
  // 300 rows of 80 columns: 102, 102 and 96.
  std::vector<int32_t> chunks;
  for (int32_t first = 0; first < 300; first += ConsoleRowsPerChunk(80))
    chunks.push_back(std::min(ConsoleRowsPerChunk(80), 300 - first));
  EXPECT_EQ(chunks, (std::vector<int32_t>{102, 102, 96}));
}

TEST(ConsoleRows, RowText) {
  struct Case {
    const char* name;
    std::string characters;
    std::string expected;
  };
  static const Case kCases[] = {
      {"trailing blanks dropped", "hello     ", "hello"},
      {"leading blanks kept", "    indented  ", "    indented"},
      {"blank row", std::string(80, ' '), ""},
      {"wider than a row buffer: cut at 255", std::string(300, 'w'), std::string(255, 'w')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Cells of 4 bytes, the character first, attributes after it.
    std::vector<unsigned char> cells(c.characters.size() * 4, 0x07);
    for (size_t i = 0; i < c.characters.size(); ++i) cells[i * 4] = c.characters[i];
    char row[kConsoleRowSize + 16];
    memset(row, '#', sizeof row);
    int32_t length =
        ConsoleRowText(cells.data(), 4, static_cast<int32_t>(c.characters.size()), row);
    EXPECT_EQ(std::string(row, length), c.expected);
    EXPECT_EQ(row[length], '\0');
    EXPECT_EQ(row[kConsoleRowSize], '#') << "written past the row buffer";
  }
}

}  // namespace
