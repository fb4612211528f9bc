// The capture rules driven by a sequence of operations read from the input:
// appends to the capture buffer, pipe reads cut into lines by the reader's rule and
// appended as the reader does, runtime messages widened and appended as the output
// hook does, and console rows read back. A model over std::string follows the
// buffer (the bytes a piece needs go, with the rest of their line when that is
// short) and the pipe's pending bytes; every output buffer is an exact heap block.
#include <string>
#include <vector>

#include "console/capture_rules.h"
#include "fuzz/fuzz_check.h"

namespace {

// Bytes in order, high first (one expression would leave the order to the compiler).
uint32_t NextBytes(Reader* in, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; i++) value = value << 8 | Next(in);
  return value;
}

struct State {
  CaptureBuffer buffer;
  std::string model;  // what the buffer should hold
  char pending[kPipePieceSize];
  int32_t pendingCount;
  std::string modelPending;  // the reader's bytes not yet passed on
  std::vector<std::string> passed;
};

void ModelAppend(std::string* model, std::string piece) {
  const size_t limit = kCaptureSize - 1;
  if (piece.empty()) return;
  if (piece.size() > limit) piece.erase(0, piece.size() - limit);
  if (model->size() + piece.size() > limit) {
    // The bytes needed, and the rest of the line the cut falls in when that rest is
    // at most one pipe piece long.
    size_t needed = model->size() + piece.size() - limit;
    size_t lineBreak = model->find('\n', needed - 1);
    if (lineBreak == std::string::npos || lineBreak - (needed - 1) > kPipePieceSize)
      model->erase(0, needed);
    else
      model->erase(0, lineBreak + 1);
  }
  *model += piece;
}

void Append(State* state, const std::string& piece) {
  AppendToCapture(&state->buffer, piece.data(), static_cast<int32_t>(piece.size()));
  ModelAppend(&state->model, piece);
  const CaptureBuffer& buffer = state->buffer;
  FUZZ_CHECK(buffer.length >= 0 && buffer.length <= kCaptureSize - 1, "length %d", buffer.length);
  FUZZ_CHECK(buffer.text[buffer.length] == '\0', "no terminator after %d bytes", buffer.length);
  FUZZ_CHECK(static_cast<size_t>(buffer.length) == state->model.size() &&
                 memcmp(buffer.text, state->model.data(), state->model.size()) == 0,
             "after a piece of %zu bytes the buffer holds %d bytes, expected %zu", piece.size(),
             buffer.length, state->model.size());
  // What was kept ends with the newest bytes.
  size_t kept = piece.size() < kCaptureSize - 1 ? piece.size() : kCaptureSize - 1;
  FUZZ_CHECK(
      state->model.size() >= kept && state->model.compare(state->model.size() - kept, kept, piece,
                                                          piece.size() - kept, kept) == 0,
      "the newest %zu bytes are not at the end", kept);
}

void Pass(const char* piece, int32_t count, void* context) {
  State* state = static_cast<State*>(context);
  FUZZ_CHECK(count > 0 && count <= kPipePieceSize, "a piece of %d bytes passed", count);
  state->passed.push_back(std::string(piece, count));
}

// The reader's rule: every complete line in order, then a full buffer without one.
std::vector<std::string> ModelLines(std::string* pending) {
  std::vector<std::string> lines;
  for (size_t lineBreak; (lineBreak = pending->find('\n')) != std::string::npos;) {
    lines.push_back(pending->substr(0, lineBreak + 1));
    pending->erase(0, lineBreak + 1);
  }
  if (pending->size() == kPipePieceSize) {
    lines.push_back(*pending);
    pending->clear();
  }
  return lines;
}

void PipeRead(State* state, const std::string& bytes) {
  memcpy(state->pending + state->pendingCount, bytes.data(), bytes.size());
  int32_t count = state->pendingCount + static_cast<int32_t>(bytes.size());
  state->modelPending += bytes;
  state->passed.clear();
  state->pendingCount = PassCompleteLines(state->pending, count, Pass, state);
  std::vector<std::string> expected = ModelLines(&state->modelPending);
  FUZZ_CHECK(state->passed == expected, "%zu pieces passed from %d bytes, expected %zu",
             state->passed.size(), count, expected.size());
  FUZZ_CHECK(static_cast<size_t>(state->pendingCount) == state->modelPending.size() &&
                 memcmp(state->pending, state->modelPending.data(), state->pendingCount) == 0,
             "%d bytes left pending, expected %zu", state->pendingCount,
             state->modelPending.size());
  for (const std::string& piece : expected) Append(state, piece);
}

std::string ModelWiden(const std::string& text, int32_t size) {
  std::string out;
  for (char c : text) {
    size_t needed = c == '\n' ? 2 : 1;
    if (out.size() + needed > static_cast<size_t>(size - 1)) break;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void Widen(State* state, const std::string& message, int32_t size) {
  std::string text = message.substr(0, message.find('\0'));
  char* copy = ExactCopy(text);
  char* out = static_cast<char*>(malloc(size));
  int32_t length = WidenLineBreaks(copy, out, size);
  std::string expected = ModelWiden(text, size);
  FUZZ_CHECK(length >= 0 && length < size && out[length] == '\0' && expected == out &&
                 static_cast<size_t>(length) == expected.size(),
             "%s widened into %d bytes as %s (%d), expected %s", Shown(text).c_str(), size,
             Shown(std::string(out, length >= 0 && length < size ? length : 0)).c_str(), length,
             Shown(expected).c_str());
  Append(state, std::string(out, length));
  free(copy);
  free(out);
}

void RowsPerChunk(int32_t width) {
  int32_t rows = ConsoleRowsPerChunk(width);
  int32_t expectedRows = width > 0 && (32767 / width) / 4 > 0 ? (32767 / width) / 4 : 1;
  FUZZ_CHECK(rows == expectedRows, "width %d: %d rows per chunk, expected %d", width, rows,
             expectedRows);
  if (width > 0 && width <= 8191)
    FUZZ_CHECK(static_cast<int64_t>(rows) * width * 4 <= 32767, "width %d: %d rows overflow", width,
               rows);
}

// A row of width cells (a screen buffer's width is never negative).
void ConsoleRow(const std::string& cells, int32_t cellSize, int32_t width) {
  RowsPerChunk(width);
  // The cells of one row, exactly width cells of cellSize bytes.
  size_t bytes = static_cast<size_t>(width) * cellSize;
  unsigned char* block = static_cast<unsigned char*>(malloc(bytes ? bytes : 1));
  for (size_t i = 0; i < bytes; i++) block[i] = i < cells.size() ? cells[i] : ' ';
  char* row = static_cast<char*>(malloc(kConsoleRowSize));
  int32_t length = ConsoleRowText(block, cellSize, width, row);
  std::string expected;
  for (int32_t i = 0; i < width && i < kConsoleRowSize - 1; i++)
    expected += static_cast<char>(block[static_cast<size_t>(i) * cellSize]);
  while (!expected.empty() && expected.back() == ' ') expected.pop_back();
  FUZZ_CHECK(length >= 0 && length < kConsoleRowSize && row[length] == '\0' &&
                 static_cast<size_t>(length) == expected.size() &&
                 memcmp(row, expected.data(), length) == 0,
             "row of %d cells of %d bytes read as %d characters, expected %s", width, cellSize,
             length, Shown(expected).c_str());
  free(row);
  free(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in = {data, size, 0};
  State* state = new State();
  state->buffer.length = 0;
  state->buffer.text[0] = '\0';
  state->pendingCount = 0;
  while (in.at < in.size) {
    switch (Next(&in) % 4) {
      case 0: {  // a piece of up to 16383 bytes, longer than the buffer at times
        size_t count = NextBytes(&in, 2) & 0x3FFF;
        std::string piece = Bytes(&in, count);
        // Short pieces grow into long lines of one byte, so the buffer fills.
        if (piece.size() < count && !piece.empty()) piece.resize(count, piece.back());
        Append(state, piece);
        break;
      }
      case 1: {  // a pipe read into the free part of the reader's buffer
        size_t room = kPipePieceSize - state->pendingCount;
        size_t count = NextBytes(&in, 2) % (room + 1);
        std::string bytes = Bytes(&in, count);
        if (bytes.size() < count) bytes.resize(count, 'p');
        PipeRead(state, bytes);
        break;
      }
      case 2: {  // a runtime message, widened into an output buffer of 1 to 8192 bytes
        int32_t outSize = 1 + static_cast<int32_t>(NextBytes(&in, 2) % kCaptureSize);
        Widen(state, Bytes(&in, Next(&in) * 4), outSize);
        break;
      }
      default: {  // a console row
        int32_t cellSize = 1 + static_cast<int32_t>(Next(&in) % 8);
        int32_t width = static_cast<int32_t>(NextBytes(&in, 2) % 4096);
        ConsoleRow(Bytes(&in, Next(&in) * 2), cellSize, width);
        RowsPerChunk(static_cast<int32_t>(NextBytes(&in, 4)));
        break;
      }
    }
  }
  delete state;
  return 0;
}
