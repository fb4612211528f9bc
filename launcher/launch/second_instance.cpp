// The joined second-instance text (portable). Both leading and the arguments after
// it are kept whole or not at all; leading is cut at its last blank outside quotes
// (and after its leading blanks) that fits, the boundary at which the text is split
// again.
#include "launch/second_instance.h"

#include <string.h>

// Length of the longest start of leading that ends at an argument boundary and
// fits size bytes with its terminator; all of it when it fits.
static size_t WholeLeadingLength(const char* leading, size_t size) {
  size_t length = strlen(leading);
  if (length < size) return length;
  size_t boundary = 0;
  bool inQuotes = false, escape = false, started = false;
  for (size_t i = 0; i < size; i++) {
    char c = leading[i];
    // Blanks before the first argument end none: cut there, the blanks alone would
    // split into one empty argument.
    if (c == ' ') {
      if (!inQuotes && started) boundary = i;
      continue;
    }
    started = true;
    if (escape) {
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c == '"') {
      inQuotes = !inQuotes;
    }
  }
  return boundary;
}

void JoinSecondInstanceText(const char* leading, int count, char* const* arguments, char* text,
                            size_t size) {
  if (size == 0) return;
  size_t used = WholeLeadingLength(leading, size);
  memcpy(text, leading, used);
  text[used] = '\0';
  if (leading[used] != '\0') return;
  for (int i = 1; i < count; i++) {
    size_t piece = strlen(arguments[i]);
    if (used + 1 + piece >= size) break;
    text[used] = ' ';
    memcpy(text + used + 1, arguments[i], piece + 1);
    used += 1 + piece;
  }
}
