// The joined second-instance text: the first line of the input is the leading
// text, each further line an argument, joined into buffers of several sizes. The
// result is always terminated within the buffer; a leading text that does not fit
// is cut at the last blank at which splitting ends an argument (so splitting the
// cut text gives the leading text's first arguments) and nothing follows it;
// otherwise every argument that fits is added, in order, up to the first that does
// not. A buffer of no bytes is not written.
#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz/fuzz_check.h"
#include "launch/second_instance.h"

namespace {

std::vector<std::string> Split(const std::string& text) {
  ArgumentList list = SplitArguments(text.c_str(), false);
  std::vector<std::string> items(list.items, list.items + list.count);
  FreeArgumentList(&list);
  return items;
}

// Positions of the blanks at which splitting ends an argument: outside quotes, after
// the leading blanks (which splitting skips).
std::vector<size_t> SplitBlanks(const std::string& text) {
  std::vector<size_t> blanks;
  bool inQuotes = false, escape = false;
  size_t first = text.find_first_not_of(' ');
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == ' ') {
      if (!inQuotes && first != std::string::npos && i > first) blanks.push_back(i);
    } else if (escape) {
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c == '"') {
      inQuotes = !inQuotes;
    }
  }
  return blanks;
}

std::string ModelJoin(const std::string& leading, const std::vector<std::string>& arguments,
                      size_t size) {
  if (leading.size() >= size) {
    size_t cut = 0;
    for (size_t blank : SplitBlanks(leading))
      if (blank < size) cut = blank;
    return leading.substr(0, cut);
  }
  std::string text = leading;
  for (const std::string& argument : arguments) {
    if (text.size() + 1 + argument.size() >= size) break;
    text += " " + argument;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input = InputText(data, size);
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    size_t end = input.find('\n', start);
    lines.push_back(input.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string leading = lines[0];
  // Element 0 is the program's slot, which the join leaves out.
  std::vector<char*> items;
  for (const std::string& line : lines) items.push_back(ExactCopy(line));
  std::vector<std::string> arguments(lines.begin() + 1, lines.end());

  size_t chosen = 1 + (size ? data[size - 1] : 0) * 3;
  for (size_t textSize : {static_cast<size_t>(0), chosen, static_cast<size_t>(4096)}) {
    char* text = static_cast<char*>(malloc(textSize ? textSize : 1));
    text[0] = 'X';
    JoinSecondInstanceText(items[0], static_cast<int>(items.size()), items.data(), text, textSize);
    if (textSize == 0) {
      FUZZ_CHECK(text[0] == 'X', "a buffer of no bytes was written");
      free(text);
      continue;
    }
    FUZZ_CHECK(memchr(text, '\0', textSize) != nullptr, "not terminated in %zu bytes", textSize);
    std::string joined = text;
    std::string expected = ModelJoin(leading, arguments, textSize);
    FUZZ_CHECK(joined == expected, "%zu bytes: %s, expected %s", textSize, Shown(joined).c_str(),
               Shown(expected).c_str());
    // A leading text cut short keeps whole arguments: splitting the cut text gives
    // the first arguments of the leading text.
    if (leading.size() >= textSize) {
      std::vector<std::string> split = Split(joined), all = Split(leading);
      FUZZ_CHECK(split.size() <= all.size() && std::equal(split.begin(), split.end(), all.begin()),
                 "%s splits into %zu arguments that do not begin those of %s",
                 Shown(joined).c_str(), split.size(), Shown(leading).c_str());
    }
    free(text);
  }
  for (char* item : items) free(item);
  return 0;
}
