// The checksummed output. Inputs are read, never mapped: a mapped file that shrinks
// under the copy ends the process with SIGBUS, while a short read is an error to
// report. Every input's size and time are compared with what they were when it was
// examined, when it is opened and once more when the output is complete. Long ranges
// are copied file to file in the kernel while a second thread sums the same bytes read
// from the input: one copy of the bytes instead of two. Everything else passes through
// the buffer, which sums what it writes.
#include "generator/checksum_output.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "generator/failure.h"
#include "generator/platform.h"

// Small enough to stay in the processor's own cache between the read that fills it and
// the write that empties it: a 1 MiB buffer made the kernel's copies twice as slow.
static const size_t kBufferSize = 128 << 10;

// The PE checksum is a one's-complement sum of 16-bit words. Such a sum over bytes
// that start at an odd file offset is the byte-swapped sum of the same bytes taken
// from an even offset, so any piece can be summed on its own.
__attribute__((no_sanitize("address", "undefined"))) static uint32_t SumBytes(
    const unsigned char* p, size_t n) {
  uint64_t sum = 0;
  size_t k = 0;
#ifdef __SSE2__
  // The tool's hot loop: each 32-bit lane adds the low or the high word of its four
  // bytes; after 32768 rounds a lane is still below 2^31 and is added up.
  const __m128i lowWords = _mm_set1_epi32(0xFFFF);
  while (n - k >= 32) {
    size_t end = k + std::min<size_t>((n - k) / 32, 32768) * 32;
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    for (; k < end; k += 32) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 16));
      a = _mm_add_epi32(a, _mm_and_si128(x, lowWords));
      b = _mm_add_epi32(b, _mm_srli_epi32(x, 16));
      c = _mm_add_epi32(c, _mm_and_si128(y, lowWords));
      d = _mm_add_epi32(d, _mm_srli_epi32(y, 16));
    }
    uint32_t lanes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 8), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 12), d);
    for (uint32_t lane : lanes) sum += lane;
  }
#endif
  uint64_t low = 0, high = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t pair;
    memcpy(&pair, p + k, 8);
    low += pair & 0xFFFFFFFFu;
    high += pair >> 32;
  }
  sum += (low & 0xFFFFFFFFu) + (low >> 32) + (high & 0xFFFFFFFFu) + (high >> 32);
  for (; k < n; k++) sum += static_cast<uint64_t>(p[k]) << (8 * (k & 1));
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum);
}

// The sum of n bytes that start at file offset at.
static uint32_t SumBytesAt(const unsigned char* p, size_t n, uint64_t at) {
  uint32_t sum = SumBytes(p, n);
  return (at & 1) ? ((sum & 0xFF) << 8) | (sum >> 8) : sum;
}

void StartOutput(Output* out, FILE* file, const std::string& path) {
  *out = Output();
  out->file = file;
  out->path = path;
  out->buffer.resize(kBufferSize);
  setvbuf(file, nullptr, _IONBF, 0);  // writes go straight to the file, from the buffer
}

static void CloseSource(Output* out) {
  if (out->source) fclose(out->source);
  out->source = nullptr;
}

void EndOutput(Output* out) {
  CloseSource(out);
}

// Writes n bytes at the current end of the file and sums them.
static bool WriteOut(Output* out, const unsigned char* p, size_t n) {
  out->sum += SumBytesAt(p, n, out->flushed);
  if (n && fwrite(p, 1, n, out->file) != n)
    return Fail("%s: write error: %s", out->path.c_str(), WriteErrorText().c_str());
  out->flushed += n;
  return true;
}

static bool Flush(Output* out) {
  if (!WriteOut(out, out->buffer.data(), out->fill)) return false;
  out->fill = 0;
  return true;
}

uint64_t OutputPosition(const Output& out) {
  return out.flushed + out.fill;
}

bool Emit(Output* out, const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (size) {
    size_t part = std::min(size, kBufferSize - out->fill);
    memcpy(&out->buffer[out->fill], p, part);
    out->fill += part, p += part, size -= part;
    if (out->fill == kBufferSize && !Flush(out)) return false;
  }
  return true;
}

static bool EmitZeros(Output* out, uint64_t count) {
  static const unsigned char kZeros[512] = {0};
  while (count) {
    size_t part = static_cast<size_t>(std::min<uint64_t>(count, sizeof kZeros));
    if (!Emit(out, kZeros, part)) return false;
    count -= part;
  }
  return true;
}

bool PadTo(Output* out, uint64_t target) {
  if (OutputPosition(*out) > target)
    return Fail("internal error: output layout overlaps at %llu",
                static_cast<unsigned long long>(target));
  return EmitZeros(out, target - OutputPosition(*out));
}

static bool ChangedWhileRead(const std::string& path) {
  return Fail("%s changed while it was read", path.c_str());
}

static WatchedInput* FindInput(Output* out, const std::string& path) {
  auto found = out->inputIndex.find(path);
  return found == out->inputIndex.end() ? nullptr : &out->inputs[found->second];
}

void WatchInput(Output* out, const std::string& path, const FileFacts& facts) {
  if (FindInput(out, path)) return;
  out->inputIndex[path] = out->inputs.size();
  out->inputs.push_back({path, facts});
}

static bool SameFacts(const FileFacts& a, const FileFacts& b) {
  return a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
         a.modifiedNanos == b.modifiedNanos;
}

struct RangeSum {
  uint64_t at;   // the range's file offset in the output
  uint64_t sum;  // carries not folded
};

static void SumPiece(void* context, const unsigned char* piece, size_t size, uint64_t into) {
  RangeSum* range = static_cast<RangeSum*>(context);
  range->sum += SumBytesAt(piece, size, range->at + into);
}

// *done false when the kernel could not copy the range and nothing was written;
// otherwise the copy's answer.
static bool CopyRangeInKernel(Output* out, const std::string& path, uint64_t offset,
                              uint64_t length, bool* done) {
  *done = true;
  if (!Flush(out)) return false;
  RangeSum range = {out->flushed, 0};
  switch (CopyInKernel(out->source, offset, length, out->file, out->flushed, {SumPiece, &range})) {
    case kNotCopiedInKernel:
      *done = false;
      return false;
    case kSourceShort:
      return ChangedWhileRead(path);
    case kCopyWriteFailed:
      return Fail("%s: write error: %s", out->path.c_str(), WriteErrorText().c_str());
    case kCopiedInKernel:
      break;
  }
  out->sum += range.sum;
  out->flushed += length;
  return true;
}

static bool EmitRead(Output* out, const std::string& path, uint64_t offset, uint64_t length) {
  if (!length) return true;
  // Shorter ranges cost less through the buffer than the summing thread's start; a
  // range that meets the output's copy blocks elsewhere than its file's costs more in
  // the kernel.
  if (length >= kLongFileRange && (OutputPosition(*out) - offset) % kCopyBlock == 0) {
    bool done;
    bool copied = CopyRangeInKernel(out, path, offset, length, &done);
    if (done) return copied;
  }
  if (out->sourceAt != offset && !SeekFile(out->source, offset))
    return Fail("%s: cannot seek to offset %llu", path.c_str(),
                static_cast<unsigned long long>(offset));
  out->sourceAt = offset;
  while (length) {
    size_t part = static_cast<size_t>(std::min<uint64_t>(length, kBufferSize - out->fill));
    size_t got = fread(&out->buffer[out->fill], 1, part, out->source);
    out->sourceAt += got;
    if (got != part) return ChangedWhileRead(path);
    out->fill += part, length -= part;
    if (out->fill == kBufferSize && !Flush(out)) return false;
  }
  return true;
}

bool EmitFile(Output* out, const std::string& path, uint64_t offset, uint64_t length) {
  if (out->sourcePath != path || !out->source) {
    CloseSource(out);
    out->sourcePath = path;
    out->source = OpenForReading(path);
    if (!out->source) return Fail("%s: the file cannot be read", path.c_str());
    setvbuf(out->source, nullptr, _IONBF, 0);  // reads go straight into the output's buffer
    out->sourceAt = 0;
    FileFacts now;
    if (!StatOpenFile(out->source, &now)) return ChangedWhileRead(path);
    const WatchedInput* examined = FindInput(out, path);
    if (!examined) WatchInput(out, path, now);
    if (examined && !SameFacts(examined->facts, now)) return ChangedWhileRead(path);
  }
  return EmitRead(out, path, offset, length);
}

bool EmitPieces(Output* out, const std::vector<Piece>& pieces) {
  for (const Piece& piece : pieces) {
    bool ok = piece.path.empty() ? Emit(out, piece.bytes.data(), piece.bytes.size())
                                 : EmitFile(out, piece.path, piece.offset, piece.length);
    if (!ok) return false;
  }
  return true;
}

bool FinishOutput(Output* out, uint32_t* checksum) {
  if (!Flush(out)) return false;
  for (const WatchedInput& input : out->inputs) {
    FileFacts now;
    if (!StatFile(input.path, &now) || !SameFacts(input.facts, now))
      return ChangedWhileRead(input.path);
  }
  uint64_t sum = out->sum;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  *checksum = static_cast<uint32_t>(sum + out->flushed);
  return true;
}
