// The text rules of the Java streams: which prefixes of a log path name folders that
// must exist before the file opens, and the charset the streams are made with, named
// as Java names it, so that the bytes they write are those the launcher and the
// console decode. Portable (no Windows headers); built natively for the sanitizer
// tests and the fuzzer as well as into the launcher.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The index of the next '\' after position (start with 0) in path: the end of the
// next folder to make. Index 0 is never one (a leading '\' names the root), and the
// part after the last '\' names the file. 0 when there is none; reads nothing past
// the terminator, also of an empty path.
size_t NextLogFolderEnd(const char* path, size_t position);

// Java's name for a Windows code page: "UTF-8" for 65001, "windows-<n>" for the
// ANSI code pages (874, 932, 936, 949, 950, 1250 to 1258), "cp<n>" for any other
// (the OEM code pages a console uses: cp437, cp850, ...). name holds 16 bytes.
void JavaCharsetName(uint32_t codePage, char* name);
