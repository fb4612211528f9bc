// The growable text driven by a sequence of operations read from the input (append
// a piece, a part of one, a long run of one character, none, take the text), with a
// std::string beside it: after every step length + 1 <= capacity, the terminator,
// the contents and the reserved size follow the rules of the growable text. The
// input's first twelve bytes, read as three sizes, also check the reserved-size rule
// at sizes up to 4 GiB.
#include <string>

#include "base/text.h"
#include "fuzz/fuzz_check.h"

namespace {

void Check(const GrowableText& text, const std::string& model, uint32_t modelCapacity) {
  if (model.empty()) {
    FUZZ_CHECK(text.data == nullptr && text.length == 0 && text.capacity == 0,
               "nothing collected, but data %p length %u capacity %u",
               static_cast<void*>(text.data), text.length, text.capacity);
    return;
  }
  FUZZ_CHECK(text.data != nullptr, "%zu characters collected, data none", model.size());
  FUZZ_CHECK(text.length == model.size(), "length %u, expected %zu", text.length, model.size());
  FUZZ_CHECK(text.length + 1 <= text.capacity, "length %u, capacity %u", text.length,
             text.capacity);
  FUZZ_CHECK(text.capacity == modelCapacity, "capacity %u, expected %u", text.capacity,
             modelCapacity);
  FUZZ_CHECK(text.data[text.length] == '\0', "no terminator after %u characters", text.length);
  FUZZ_CHECK(memcmp(text.data, model.data(), model.size()) == 0, "contents differ");
}

// The reserved size after appending count characters to a text of modelLength.
uint32_t Grown(uint32_t capacity, size_t modelLength, size_t count) {
  uint32_t step = 4 * count > 1024 ? static_cast<uint32_t>(4 * count) : 1024;
  if (capacity == 0) return step;
  return modelLength + count > capacity - 1 ? capacity + step : capacity;
}

// The reserved-size rule for any 32-bit sizes, the ones no test could allocate:
// room for the piece and its terminator, or 0 when that passes 4 GiB.
void CheckGrowth(uint32_t capacity, uint32_t length, uint32_t count) {
  if (count == 0) return;
  if (capacity != 0 && length >= capacity) length = capacity - 1;  // the invariant
  if (capacity == 0) length = 0;
  uint64_t needed = static_cast<uint64_t>(length) + count + 1;
  uint64_t step = 4ull * count > 1024 ? 4ull * count : 1024;
  uint64_t expected = needed > 0xFFFFFFFFull                ? 0
                      : capacity != 0 && needed <= capacity ? capacity
                                                            : capacity + step;
  if (expected > 0xFFFFFFFFull) expected = 0xFFFFFFFFull;
  uint32_t grown = GrownTextCapacity(capacity, length, count);
  FUZZ_CHECK(grown == expected, "capacity %u, length %u, count %u: %u, expected %llu", capacity,
             length, count, grown, static_cast<unsigned long long>(expected));
  FUZZ_CHECK(grown == 0 || grown >= needed, "capacity %u leaves no room for %llu bytes", grown,
             static_cast<unsigned long long>(needed));
}

uint32_t Word(const uint8_t* data, size_t size, size_t at) {
  uint32_t value = 0;
  for (size_t i = at; i < at + 4; i++) value = value << 8 | (i < size ? data[i] : 0);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in = {data, size, 0};
  GrowableText text = {nullptr, 0, 0};
  std::string model;
  uint32_t capacity = 0;
  while (in.at < in.size) {
    switch (Next(&in) % 6) {
      case 0: {  // a piece, to its first zero byte
        std::string piece = Bytes(&in, Next(&in));
        char* copy = ExactCopy(piece);
        size_t length = strlen(copy);
        if (length) capacity = Grown(capacity, model.size(), length);
        model.append(copy, length);
        AppendText(&text, copy);
        free(copy);
        break;
      }
      case 1: {  // the first count bytes of a piece, zero bytes included
        std::string piece = Bytes(&in, Next(&in));
        uint32_t count = Next(&in) % (piece.size() + 1);
        char* copy = static_cast<char*>(malloc(piece.size() + 1));
        memcpy(copy, piece.data(), piece.size());
        if (count) capacity = Grown(capacity, model.size(), count);
        model.append(copy, count);
        AppendTextPart(&text, copy, count);
        free(copy);
        break;
      }
      case 2:  // none
        AppendText(&text, nullptr);
        AppendTextPart(&text, nullptr, Next(&in));
        break;
      case 3: {  // a run of up to 8191 copies of one character (the 4 x rule starts at 257)
        char c = static_cast<char>(Next(&in) | 1);
        size_t count = (Next(&in) & 0x1F) << 8;
        count |= Next(&in);
        std::string piece(count, c);
        if (count) capacity = Grown(capacity, model.size(), count);
        model += piece;
        AppendText(&text, piece.c_str());
        break;
      }
      case 4: {  // take the text
        char* taken = TakeText(&text);
        FUZZ_CHECK(taken != nullptr, "taken text none");
        FUZZ_CHECK(model.size() == strlen(taken) || model.find('\0') != std::string::npos,
                   "taken text of %zu characters, expected %zu", strlen(taken), model.size());
        FUZZ_CHECK(memcmp(taken, model.data(), model.size()) == 0 && taken[model.size()] == '\0',
                   "taken text differs");
        free(taken);
        model.clear();
        capacity = 0;
        break;
      }
      default:
        AppendText(&text, "");
        break;
    }
    Check(text, model, capacity);
  }
  FreeText(&text);
  FUZZ_CHECK(text.data == nullptr && text.length == 0 && text.capacity == 0,
             "freed text not empty");
  CheckGrowth(Word(data, size, 0), Word(data, size, 4), Word(data, size, 8));
  return 0;
}
