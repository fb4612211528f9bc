// Command-line splitting, the tokenizer and the growable text. The splitting walk
// runs twice over the text, once to count and once to fill, with the same rules,
// so the two can never disagree about where an argument starts or ends.
#include "base/text.h"

#include <stdlib.h>
#include <string.h>

void* AllocateZeroed(uint32_t size) {
  void* block = calloc(1, size ? size : 1);
  if (!block) abort();
  return block;
}

char* CopyTextPart(const char* text, uint32_t count) {
  char* copy = static_cast<char*>(AllocateZeroed(count + 1));
  memcpy(copy, text, count);
  return copy;
}

char* CopyText(const char* text) {
  return CopyTextPart(text, static_cast<uint32_t>(strlen(text)));
}

// Stores one argument: a leading quote drops together with the last character.
static char* StoreArgument(const char* start, const char* end) {
  if (start < end && *start == '"') {
    start++;
    if (start <= end - 1)
      end--;
    else
      end = start;
  }
  char* argument = CopyTextPart(start, static_cast<uint32_t>(end - start));
  UnescapeArgument(argument);
  return argument;
}

// One walk over the text; with items none it only counts.
static int32_t WalkArguments(const char* text, char** items) {
  const char* p = text;
  while (*p == ' ') p++;
  const char* start = p;
  bool inQuotes = false, escape = false, lastWasBlank = false;
  int32_t count = 0;
  for (; *p; p++) {
    char c = *p;
    if (c == ' ') {
      lastWasBlank = true;
      if (!inQuotes) {
        if (items) items[count] = StoreArgument(start, p);
        count++;
        start = p + 1;
      }
    } else if (escape) {
      escape = false;
      lastWasBlank = false;
    } else if (c == '\\') {
      escape = true;
      lastWasBlank = false;
    } else {
      lastWasBlank = false;
      if (c == '"') inQuotes = !inQuotes;
    }
  }
  if (!lastWasBlank && *text) {
    if (items) items[count] = StoreArgument(start, p);
    count++;
  }
  return count;
}

ArgumentList SplitArguments(const char* text, bool reserveFirst) {
  ArgumentList list = {0, nullptr};
  int32_t first = reserveFirst ? 1 : 0;
  int32_t found = (text && *text) ? WalkArguments(text, nullptr) : 0;
  list.count = found + first;
  if (list.count > 0) {
    list.items =
        static_cast<char**>(AllocateZeroed(static_cast<uint32_t>(list.count) * sizeof(char*)));
    if (found > 0) WalkArguments(text, list.items + first);
  }
  return list;
}

void FreeArgumentList(ArgumentList* list) {
  for (int32_t i = 0; i < list->count; i++) free(list->items[i]);
  free(list->items);
  list->count = 0;
  list->items = nullptr;
}

void UnescapeArgument(char* argument) {
  char* out = argument;
  bool escape = false;
  for (const char* in = argument; *in; in++) {
    char c = *in;
    if (escape) {
      if (c != '"') *out++ = '\\';
      *out++ = c;
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c != '"') {
      *out++ = c;
    }
  }
  *out = '\0';
}

// One of the separators (c is never the terminator). A loop of its own rather than
// strchr: a class path of thousands of entries asks once per character.
static bool IsSeparator(char c, const char* separators) {
  for (; *separators; separators++)
    if (*separators == c) return true;
  return false;
}

char* NextToken(char* text, const char* separators, char** cursor) {
  if (!text) {
    *cursor = nullptr;
    return nullptr;
  }
  char* p = text;
  if (*cursor) {
    if (**cursor == '\0') {
      *cursor = nullptr;
      return nullptr;
    }
    p = *cursor;
  }
  while (*p && IsSeparator(*p, separators)) p++;
  if (!*p) {
    *cursor = nullptr;
    return nullptr;
  }
  char* start = p;
  while (*p && !IsSeparator(*p, separators)) p++;
  if (*p) {
    *p = '\0';
    *cursor = p + 1;
  } else {
    *cursor = p;
  }
  return start;
}

// Sizes in 64 bits: 4 x count of a piece of 1 GiB or more would wrap in 32.
uint32_t GrownTextCapacity(uint32_t capacity, uint32_t length, uint32_t count) {
  uint64_t needed = static_cast<uint64_t>(length) + count + 1;
  if (needed > UINT32_MAX) return 0;
  if (capacity != 0 && needed <= capacity) return capacity;
  uint64_t step = 4ull * count > 1024 ? 4ull * count : 1024;
  uint64_t grown = capacity + step;  // at least length + 1 + 4 x count: room enough
  return grown > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(grown);
}

void AppendTextPart(GrowableText* text, const char* piece, uint32_t count) {
  if (!piece || count == 0) return;
  uint32_t capacity =
      GrownTextCapacity(text->data ? text->capacity : 0, text->data ? text->length : 0, count);
  // A text beyond 4 GiB cannot be held; like a failed allocation, that ends the process.
  if (capacity == 0) abort();
  if (!text->data) {
    text->data = static_cast<char*>(AllocateZeroed(capacity));
    text->length = 0;
  } else if (capacity != text->capacity) {
    char* grown = static_cast<char*>(realloc(text->data, capacity));
    if (!grown) abort();
    text->data = grown;
  }
  text->capacity = capacity;
  memcpy(text->data + text->length, piece, count);
  text->length += count;
  text->data[text->length] = '\0';
}

void AppendText(GrowableText* text, const char* piece) {
  if (piece) AppendTextPart(text, piece, static_cast<uint32_t>(strlen(piece)));
}

char* TakeText(GrowableText* text) {
  char* result = text->data ? text->data : CopyText("");
  text->data = nullptr;
  text->length = text->capacity = 0;
  return result;
}

void FreeText(GrowableText* text) {
  free(text->data);
  text->data = nullptr;
  text->length = text->capacity = 0;
}
