// The launcher being written, piece after piece in file order; archive bytes are
// streamed, never held whole, and summed for the PE checksum on the way.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "generator/pe_image.h"
#include "generator/platform.h"

// A file the output copies from, with its size and time when it was examined.
struct WatchedInput {
  std::string path;
  FileFacts facts;
};

struct Output {
  FILE* file;
  std::string path;  // for the errors
  std::vector<unsigned char> buffer;
  size_t fill;
  uint64_t flushed;  // bytes written to the file so far
  uint64_t sum;      // 16-bit sums of what was written, carries not folded
  FILE* source;      // the input file being copied, kept open between pieces
  std::string sourcePath;
  uint64_t sourceAt;                         // the source's file position
  std::vector<WatchedInput> inputs;          // every file copied from, as it was examined
  std::map<std::string, size_t> inputIndex;  // where each path is in inputs
};

// Starts the output into file (unbuffered from here on: the buffer is the output's).
void StartOutput(Output* out, FILE* file, const std::string& path);
// Closes the input file that the last EmitFile kept open;
// the output file stays open. Every output that was started ends here, also on failure.
void EndOutput(Output* out);

uint64_t OutputPosition(const Output& out);
bool Emit(Output* out, const void* data, size_t size);
// Pads with zeros up to the file offset target, which must not lie behind.
bool PadTo(Output* out, uint64_t target);
// Records path's size and time as examined; a file copied without that is taken
// as it is when it is first opened.
void WatchInput(Output* out, const std::string& path, const FileFacts& facts);
// Copies length bytes from offset of a file. A file that is shorter than that, or
// whose size or time differ from the watched ones, fails as changed.
bool EmitFile(Output* out, const std::string& path, uint64_t offset, uint64_t length);
bool EmitPieces(Output* out, const std::vector<Piece>& pieces);
// Writes what is buffered, checks once more that no input has changed, and gives
// the PE checksum of everything written, taken with the checksum field as zero.
bool FinishOutput(Output* out, uint32_t* checksum);
