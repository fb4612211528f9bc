// Appends one line to the stand-in's trace file, shared by the stand-in's libraries.
#pragma once

#include <string>

namespace standin {

// Appends line (ending in '\n') to the file at path; the last error is kept.
void AppendTraceLine(const wchar_t* path, const std::string& line);

}  // namespace standin
