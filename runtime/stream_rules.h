// The charset the Java streams are made with, named as Java names it, so that the
// bytes they write are those the launcher and the console decode. Portable.
#pragma once

#include <stdint.h>

// Java's name for a Windows code page: "UTF-8" for 65001, "windows-<n>" for the
// ANSI code pages (874, 932, 936, 949, 950, 1250 to 1258), "cp<n>" for any other
// (the OEM code pages a console uses: cp437, cp850, ...). name holds 16 bytes.
void JavaCharsetName(uint32_t codePage, char* name);
