// The byte rules of output capture, apart from the locks, pipes and consoles that
// feed them: the capture buffer that keeps the most recent whole lines, the
// widening of line breaks, the pipe reader's cutting into lines, and the rows read
// back from a console screen. Portable: tested natively under the sanitizers.
#pragma once

#include <stdint.h>

enum {
  kCaptureSize = 8192,    // capture buffer, terminator included
  kPipePieceSize = 1024,  // pipe reader's pending bytes
  kConsoleRowSize = 256   // one console row read back, terminator included
};

struct CaptureBuffer {
  char text[kCaptureSize];  // always terminated
  int32_t length;           // 0 to kCaptureSize - 1
};

// Appends count bytes; when they do not fit, the oldest bytes make room: as many as
// the piece needs and the rest of the line the cut falls in, when that rest is at
// most kPipePieceSize bytes (so the text starts at a line), else just as many as
// needed (a long line keeps its newest bytes). A piece longer than the buffer can
// hold keeps its last kCaptureSize - 1 bytes.
void AppendToCapture(CaptureBuffer* buffer, const char* text, int32_t count);

// Copies text into out (size bytes, size >= 1) with "\r" written before every
// "\n"; returns the length written. A text that would not fit is cut at a
// character, never between the "\r" and its "\n".
int32_t WidenLineBreaks(const char* text, char* out, int32_t size);

// The pipe reader's rule for the count bytes pending in pieces (kPipePieceSize
// bytes): every complete line, up to and including its "\n", goes to pass in order;
// a full buffer holding no line break goes to pass whole. Returns the bytes still
// pending, moved to the front.
typedef void (*CapturePieceFunction)(const char* piece, int32_t count, void* context);
int32_t PassCompleteLines(char* pending, int32_t count, CapturePieceFunction pass, void* context);

// Rows of a console screen buffer read per chunk, so that a chunk's cells (4 bytes
// each) stay within 32767 bytes; at least 1.
int32_t ConsoleRowsPerChunk(int32_t width);

// One screen row as text: the character byte of each of width cells (cellSize bytes
// apart, the character first), blanks at its right end left out, cut at
// kConsoleRowSize - 1 characters. row holds kConsoleRowSize bytes. Returns the
// length; 0 for a row of blanks only.
int32_t ConsoleRowText(const unsigned char* cells, int32_t cellSize, int32_t width, char* row);
