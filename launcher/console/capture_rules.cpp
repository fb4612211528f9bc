// The byte rules of output capture (see capture_rules.h). Nothing here locks or
// allocates: the callers hold the capture lock and own every buffer.
#include "console/capture_rules.h"

#include <string.h>

void AppendToCapture(CaptureBuffer* buffer, const char* text, int32_t count) {
  const int32_t limit = kCaptureSize - 1;
  if (count <= 0) return;
  if (count > limit) {
    text += count - limit;
    count = limit;
  }
  const int32_t needed = buffer->length + count - limit;
  if (needed > 0) {
    // The rest of the line that the cut falls in goes too, so that the text still
    // starts at a line, unless that rest is long: a long line keeps its newest bytes.
    int32_t searched = buffer->length - (needed - 1);
    if (searched > kPipePieceSize + 1) searched = kPipePieceSize + 1;
    const char* lineBreak =
        static_cast<const char*>(memchr(buffer->text + needed - 1, '\n', searched));
    int32_t dropped = lineBreak ? static_cast<int32_t>(lineBreak - buffer->text) + 1 : needed;
    memmove(buffer->text, buffer->text + dropped, buffer->length - dropped);
    buffer->length -= dropped;
  }
  memcpy(buffer->text + buffer->length, text, count);
  buffer->length += count;
  buffer->text[buffer->length] = '\0';
}

int32_t WidenLineBreaks(const char* text, char* out, int32_t size) {
  int32_t length = 0;
  for (; *text; ++text) {
    int32_t needed = *text == '\n' ? 2 : 1;
    if (length + needed > size - 1) break;
    if (*text == '\n') out[length++] = '\r';
    out[length++] = *text;
  }
  out[length] = '\0';
  return length;
}

int32_t PassCompleteLines(char* pending, int32_t count, CapturePieceFunction pass, void* context) {
  for (;;) {
    const char* lineBreak = static_cast<const char*>(memchr(pending, '\n', count));
    if (!lineBreak) break;
    int32_t line = static_cast<int32_t>(lineBreak - pending) + 1;
    pass(pending, line, context);
    memmove(pending, pending + line, count - line);
    count -= line;
  }
  if (count == kPipePieceSize) {
    pass(pending, count, context);
    count = 0;
  }
  return count;
}

int32_t ConsoleRowsPerChunk(int32_t width) {
  if (width <= 0) return 1;
  int32_t rows = (32767 / width) / 4;
  return rows > 0 ? rows : 1;
}

int32_t ConsoleRowText(const unsigned char* cells, int32_t cellSize, int32_t width, char* row) {
  int32_t length = width < kConsoleRowSize - 1 ? width : kConsoleRowSize - 1;
  for (int32_t i = 0; i < length; ++i)
    row[i] = static_cast<char>(cells[static_cast<size_t>(i) * static_cast<size_t>(cellSize)]);
  while (length > 0 && row[length - 1] == ' ') --length;
  row[length] = '\0';
  return length;
}
