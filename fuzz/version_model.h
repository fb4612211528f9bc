// The fuzz targets' model of a version text, written apart from runtime/version.cpp:
// up to four fields, each closed by any non-digit and worth its leading digits (0
// beyond 255 characters, wrapping in 32 bits), missing fields 0.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

inline uint32_t ModelField(const std::string& field) {
  if (field.size() > 255) return 0;
  uint32_t value = 0;
  for (size_t k = 0; k < field.size() && field[k] >= '0' && field[k] <= '9'; k++)
    value = value * 10u + static_cast<uint32_t>(field[k] - '0');
  return value;
}

inline std::vector<uint32_t> ModelFields(const std::string& text) {
  std::vector<uint32_t> fields;
  size_t fieldStart = 0;
  for (size_t p = 0; p < text.size() && fields.size() < 4; p++) {
    if (text[p] < '0' || text[p] > '9') {
      fields.push_back(ModelField(text.substr(fieldStart, p - fieldStart)));
      fieldStart = p + 1;
    } else if (p + 1 == text.size()) {
      fields.push_back(ModelField(text.substr(fieldStart)));
    }
  }
  fields.resize(4, 0);
  return fields;
}
