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

// The options as the splitter reads them, closed so that nothing joined after them
// changes their arguments: a backslash left escaping at the end of an argument
// outside quotes gets a second one (an even run stays a run of backslashes and
// escapes nothing), open quotes are closed, and trailing blanks, which carry no
// argument but an empty one, are dropped.
static void AppendClosedOptions(GrowableText* text, const char* options) {
  bool inQuotes = false, escape = false;
  for (const char* p = options; *p; p++) {
    char c = *p;
    if (c == ' ') {
      if (escape && !inQuotes) {
        AppendText(text, "\\");
        escape = false;
      }
    } else if (escape) {
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c == '"') {
      inQuotes = !inQuotes;
    }
    AppendTextPart(text, p, 1);
  }
  if (escape) AppendText(text, "\\");
  if (inQuotes) {
    AppendText(text, "\"");
  } else {
    while (text->length && text->data[text->length - 1] == ' ') text->data[--text->length] = '\0';
  }
}

// Backslashes at the end of text.
static size_t TrailingBackslashes(const char* text) {
  size_t length = strlen(text), count = 0;
  while (count < length && text[length - 1 - count] == '\\') count++;
  return count;
}

char* BuildOptionText(const char* options, const char* classPath) {
  GrowableText text = {nullptr, 0, 0};
  AppendClosedOptions(&text, options);
  if (*classPath) {
    AppendText(&text, " \"-Djava.class.path=");
    AppendText(&text, classPath);
    // An odd run of backslashes at the end would escape the closing quote; one more
    // makes it even (a class path of "D:\" must not become "D:").
    if (TrailingBackslashes(classPath) % 2) AppendText(&text, "\\");
    AppendText(&text, "\"");
  }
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
