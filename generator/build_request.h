// What `corvane build` is asked for: from its command line and from an INI file
// (--config), merged so that the command line wins. Only parsed here; the values
// are checked when the launcher is built, except that an input path written with
// backslashes is looked at once (CheckLocalInputPath).
#pragma once

#include <string>
#include <vector>

// One setting or message as given, with where it came from for the error messages.
struct Assignment {
  std::string key;
  std::string value;
  std::string origin;  // "--set", "--message", "--version-info" or "FILE:LINE"
  bool fromFile;
};

struct BuildRequest {
  std::string output;
  std::string stub;
  std::string arch;  // "x86" or "x64": the prebuilt launcher beside the tool; "": stub
  std::string config;
  std::string icon;  // a .ico file; "": the stub's icon stays
  // "FILE:LINE" of the [Build] entry that gave output, stub or arch, and icon; "" when
  // the command line gave them
  std::string outputOrigin, stubOrigin, iconOrigin;
  std::vector<Assignment> versionFields;  // none: the stub's version information stays
  std::vector<Assignment> settings;
  std::vector<Assignment> messages;
  bool archivesGiven;
  std::vector<std::string> archives;
  std::vector<std::string> archiveOrigins;  // of each archive: "FILE:LINE", "" when given as option
  bool splashGiven;
  std::string splash;         // path, or "none"
  std::string splashOrigin;   // "FILE:LINE" of [Splash] Bitmap=, "" for --splash
  bool utf8;                  // the manifest makes UTF-8 the launcher's code page (--utf8)
  std::string uac;            // "admin" or "invoker" (--uac, [Build] Uac=); "": the stub's level
  std::string uacOrigin;      // "FILE:LINE" of [Build] Uac=, "" for --uac
  bool console;               // a console-subsystem launcher (--console, [Build] Console=yes)
  std::string consoleOrigin;  // "FILE:LINE" of [Build] Console=, "" when not given
  bool allowPlaceholder;      // a launcher that starts the placeholder main class is wanted
  bool check;                 // validate everything, write nothing (--check)
  bool verbose;               // list what was written
  bool quiet;                 // no summary line
};

// The arguments after "build". With --help, help is set and nothing else is parsed.
bool ParseBuildArguments(int argc, char** argv, BuildRequest* request, bool* help);
// Reads request->config, when one is named, into request: its settings, messages
// and version fields before the command line's (so that later ones win), its
// archives, splash, output, stub and icon only where the command line gives none.
bool ApplyConfigFile(BuildRequest* request);
