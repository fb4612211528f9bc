// The corvane command line: `build` (stub + settings, messages, archives, splash,
// icon, version information -> launcher), `inspect`, `settings`, help and version. On Windows the
// arguments are taken wide and converted to UTF-8, so that names outside the ANSI code page
// survive.
#include <stdio.h>

#include <string>
#include <vector>

#include "generator/build_command.h"
#include "generator/failure.h"
#include "generator/inspect.h"
#include "generator/settings_command.h"
#include "generator/text_codec.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0.0.0"
#endif

static const char kHelp[] =
    "corvane " CORVANE_VERSION
    ": writes a Java application's launcher from the prebuilt launcher.\n"
    "\n"
    "usage: corvane build -o OUT.exe [options]   write a launcher (corvane build --help)\n"
    "       corvane inspect LAUNCHER.exe [--json] show what a launcher carries\n"
    "       corvane settings                      list the settings, their types and defaults\n"
    "       corvane --help | --version\n"
    "\n"
    "Exit status: 0 success; 2 a malformed command line (unknown command or option, a\n"
    "missing argument, an unknown setting name or message id); 1 an input that is\n"
    "refused (files, values, the INI file's contents) or a failure while writing.\n";

static int Main(int argc, char** argv) {
  if (argc < 2) {
    fputs(kHelp, stderr);
    return 2;
  }
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    fputs(kHelp, stdout);
    return 0;
  }
  if (command == "--version") {
    puts("corvane " CORVANE_VERSION);
    return 0;
  }
  if (command == "build") return BuildCommand(argc - 2, argv + 2, argv[0]);
  if (command == "inspect") return InspectCommand(argc - 2, argv + 2);
  if (command == "settings") return SettingsCommand(argc - 2, argv + 2);
  UsageError("unknown command %s (build, inspect, settings, --help, --version)", command.c_str());
  return 2;
}

// Whatever the command printed must have reached standard output whole.
static int MainWritten(int argc, char** argv) {
  int status = Main(argc, argv);
  if (status == 0 && !FinishStandardOutput()) status = 1;
  return status;
}

#ifdef _WIN32
extern "C" int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> texts;
  for (int k = 0; k < argc; k++) {
    std::u16string units;
    for (const wchar_t* p = argv[k]; *p; p++) units += static_cast<char16_t>(*p);
    texts.push_back(Utf16ToUtf8(units));
  }
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  return MainWritten(argc, pointers.data());
}
#else
int main(int argc, char** argv) {
  return MainWritten(argc, argv);
}
#endif
