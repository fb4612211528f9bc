// The text a second instance hands to main: SecondInstanceArguments and the
// command-line arguments joined with blanks, to be split again. Portable (no
// Windows headers), so its fixed-buffer join is tested under the sanitizers.
#pragma once

#include <stddef.h>

// Joins leading, then a blank and each of arguments[1] .. arguments[count - 1],
// into text (size bytes, always terminated). An argument that would not fit is
// left out with every one after it: the text is cut at a whole argument. A leading
// text that does not fit keeps its whole arguments that do, and no argument
// follows it.
void JoinSecondInstanceText(const char* leading, int count, char* const* arguments, char* text,
                            size_t size);
