// The generator's failure reports of one test, kept off the terminal: while an
// Errors lives, every report goes to a temporary file that Text() reads back.
#pragma once

#include <stdio.h>

#include <string>

#include "generator/failure.h"

struct Errors {
  Errors() { g_generator.errors = tmpfile(), g_generator.failureStatus = 0; }
  ~Errors() {
    fclose(g_generator.errors);
    g_generator.errors = nullptr;
    g_generator.failureStatus = 0;
  }
  std::string Text() const {
    std::string text;
    rewind(g_generator.errors);
    char chunk[512];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, g_generator.errors)) > 0) text.append(chunk, got);
    return text;
  }
};
