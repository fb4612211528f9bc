// Test bytes copied into an allocation of exactly their size, so that AddressSanitizer
// catches any read past the end of what a rule was given.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

struct Resource {
  explicit Resource(const std::string& bytes)
      : size(static_cast<uint32_t>(bytes.size())),
        data(static_cast<uint8_t*>(malloc(size + !size))) {
    memcpy(data, bytes.data(), size);
  }
  ~Resource() { free(data); }
  uint32_t size;
  uint8_t* data;
};
