// The text work of runtime loading and VM creation (portable). The option texts
// and the list are never released: the VM may keep referring to them.
#include "runtime/vm_rules.h"

#include <stdlib.h>
#include <string.h>

#include "base/text.h"
#include "runtime/discovery_rules.h"

bool RuntimeLibraryFolder(const char* library, const char* currentDirectory, char* folder) {
  memset(folder, 0, kRuntimePathSize);
  size_t length = strlen(library);
  bool asGiven = library[0] == '\\' || length < 2 || library[1] == ':';
  if (asGiven) {
    if (length >= kRuntimePathSize) return false;
    memcpy(folder, library, length + 1);
  } else if (!JoinPath(currentDirectory, library, folder, kRuntimePathSize)) {
    return false;
  }
  for (char* p = folder; *p; p++) {
    if (*p == '/') *p = '\\';
  }
  static const char kUp[] = "\\..\\..\\";
  length = strlen(folder);
  if (length + sizeof kUp > kRuntimePathSize) {
    memset(folder, 0, kRuntimePathSize);
    return false;
  }
  memcpy(folder + length, kUp, sizeof kUp);
  return true;
}

// True when the splitter's walk over text ends in its starting state after a last
// argument: outside quotes, with no backslash left escaping, not after a blank. A
// piece joined after such a text with a blank leaves the text's arguments as they
// are.
static bool EndsClosed(const char* text) {
  bool inQuotes = false, escape = false, lastWasBlank = false;
  for (const char* p = text; *p; p++) {
    char c = *p;
    lastWasBlank = c == ' ';
    if (c == ' ') continue;
    if (escape) {
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c == '"') {
      inQuotes = !inQuotes;
    }
  }
  return !inQuotes && !escape && !lastWasBlank;
}

// Appends count characters, following the splitter's walk inside quotes: a
// backslash leaves the next character that is not a blank escaped.
static void AppendWalked(GrowableText* text, bool* escape, const char* piece, uint32_t count) {
  AppendTextPart(text, piece, count);
  for (uint32_t i = 0; i < count; i++) {
    if (piece[i] == ' ') continue;
    *escape = !*escape && piece[i] == '\\';
  }
}

// One argument written so that the splitter gives it back and its walk ends closed:
// in quotes, each quote escaped, each backslash kept with the character it escapes
// (the splitter never gives a backslash without one, nor before a quote). A blank
// does not end an escape in the walk, though it does when the argument is
// unescaped: a quote, which the unescaping drops, takes such an escape first.
static void AppendQuotedArgument(GrowableText* text, const char* argument) {
  bool escape = false;
  AppendText(text, "\"");
  for (const char* p = argument; *p; p++) {
    if (escape && (*p == '\\' || *p == '"')) AppendWalked(text, &escape, "\"", 1);
    if (*p == '"') {
      AppendWalked(text, &escape, "\\\"", 2);
    } else if (*p == '\\' && p[1] && p[1] != '"') {
      AppendWalked(text, &escape, p, 2);
      p++;
    } else if (*p == '\\') {
      AppendWalked(text, &escape, "\\\\", 2);
    } else {
      AppendWalked(text, &escape, p, 1);
    }
  }
  if (escape) AppendText(text, "\"");
  AppendText(text, "\"");
}

// The options, closed against what follows: as written when their walk ends
// closed, else each argument they split into written again in quotes. Either way
// they split into the same arguments.
static void AppendClosedOptions(GrowableText* text, const char* options) {
  if (EndsClosed(options)) {
    AppendText(text, options);
    return;
  }
  ArgumentList arguments = SplitArguments(options, false);
  for (int32_t i = 0; i < arguments.count; i++) {
    if (i) AppendText(text, " ");
    AppendQuotedArgument(text, arguments.items[i]);
  }
  FreeArgumentList(&arguments);
}

// Backslashes at the end of text.
static size_t TrailingBackslashes(const char* text) {
  size_t length = strlen(text), count = 0;
  while (count < length && text[length - 1 - count] == '\\') count++;
  return count;
}

char* BuildOptionText(const char* options, const char* classPath) {
  if (!*classPath) return CopyText(options);
  GrowableText text = {nullptr, 0, 0};
  AppendClosedOptions(&text, options);
  AppendText(&text, " \"-Djava.class.path=");
  AppendText(&text, classPath);
  // An odd run of backslashes at the end would escape the closing quote; one more
  // makes it even (a class path of "D:\" must not become "D:").
  if (TrailingBackslashes(classPath) % 2) AppendText(&text, "\\");
  AppendText(&text, "\"");
  return TakeText(&text);
}

JavaVMOption* BuildVmOptions(const char* text, const VmHooks* hooks, jint* count) {
  ArgumentList arguments = SplitArguments(text, false);
  jint total = arguments.count + 3;
  JavaVMOption* options = static_cast<JavaVMOption*>(
      AllocateZeroed(static_cast<uint32_t>(total) * sizeof(JavaVMOption)));
  options[0].optionString = CopyText("vfprintf");
  options[0].extraInfo = hooks->output;
  options[1].optionString = CopyText("abort");
  options[1].extraInfo = hooks->abort;
  options[2].optionString = CopyText("exit");
  options[2].extraInfo = hooks->exit;
  for (jint i = 0; i < arguments.count; i++) options[3 + i].optionString = arguments.items[i];
  // The argument texts now belong to the option list; only the array is released.
  free(arguments.items);
  *count = total;
  return options;
}
