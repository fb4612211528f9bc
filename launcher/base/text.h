// Command-line splitting, the list tokenizer and the growable text: the text rules
// every subsystem shares. Portable (no Windows headers); built natively for the
// sanitizer tests as well as into the launcher.
#pragma once

#include <stdint.h>

// An argument list: count elements, each a heap text of its own (element 0 is none
// when the list was split with reserveFirst). items exists only when count > 0.
struct ArgumentList {
  int32_t count;
  char** items;
};

// A text collected piece by piece. data is none until the first non-empty piece;
// length + 1 <= capacity whenever data exists.
struct GrowableText {
  char* data;
  uint32_t length;
  uint32_t capacity;
};

// Splits a command-line-style text (blank-separated, double quotes group, a
// backslash escapes the next character). text may be none or empty.
ArgumentList SplitArguments(const char* text, bool reserveFirst);
void FreeArgumentList(ArgumentList* list);

// Rewrites one argument in place: backslash-quote gives a quote, other quotes drop,
// a backslash before any other character stays with it, a trailing one drops.
void UnescapeArgument(char* argument);

// Next item of a separator-delimited list; writes terminators into text. Start
// with *cursor none and pass the same text on every call; none when exhausted.
char* NextToken(char* text, const char* separators, char** cursor);

// Appends a copy of piece (none or empty: nothing happens).
void AppendText(GrowableText* text, const char* piece);
// Appends the first count characters of piece.
void AppendTextPart(GrowableText* text, const char* piece, uint32_t count);
// The bytes reserved once count characters join the length characters held in
// capacity bytes (capacity 0: no text yet): unchanged while they fit, else grown by
// the larger of 4 x count and 1024, held at the 32-bit limit; 0 when length + count
// and the terminator would pass that limit.
uint32_t GrownTextCapacity(uint32_t capacity, uint32_t length, uint32_t count);
// Hands over the collected text as a heap text ("" when nothing was collected)
// and leaves the growable text empty.
char* TakeText(GrowableText* text);
void FreeText(GrowableText* text);

// Heap helpers: allocation failure ends the process (abort); no caller could
// carry on without the memory, and it leaves no half-built state behind.
void* AllocateZeroed(uint32_t size);
char* CopyText(const char* text);
char* CopyTextPart(const char* text, uint32_t count);
