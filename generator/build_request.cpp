// Parsing a build request. The INI file has the sections [Build] (Output, Launcher
// or Architecture, Icon, Uac, Console and the version fields), [Settings] NAME=VALUE, [Messages]
// ID=TEXT, [Archives] (one path a line) and [Splash] Bitmap=PATH; its relative paths
// resolve against the file's folder, not the current directory.
#include "generator/build_request.h"

#include <stdio.h>
#include <string.h>

#include "generator/failure.h"
#include "generator/platform.h"
#include "generator/text_codec.h"
#include "generator/version_info.h"

static bool ParseAssignment(const std::string& text, const char* option, Assignment* out) {
  size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0)
    return UsageError("%s %s: expected %s", option, text.c_str(),
                      strcmp(option, "--set") == 0       ? "NAME=VALUE"
                      : strcmp(option, "--message") == 0 ? "ID=TEXT"
                                                         : "KEY=VALUE");
  out->key = text.substr(0, equals);
  out->value = text.substr(equals + 1);
  out->origin = option;
  out->fromFile = false;
  return true;
}

static bool TakesValue(const std::string& arg) {
  static const char* const kWithValue[] = {"-o",     "--output",  "--launcher",     "--config",
                                           "--set",  "--archive", "--splash",       "--message",
                                           "--icon", "--arch",    "--version-info", "--uac"};
  for (const char* option : kWithValue)
    if (arg == option) return true;
  return false;
}

// An input path for this system (LocalPath). On Linux a file whose name holds a
// backslash is refused with its reason rather than reported missing: literal is the
// path as written, resolved as local was; what names the input ("archive", "icon").
static bool CheckLocalInputPath(const std::string& local, const std::string& literal,
                                const std::string& origin, const char* what) {
  FileFacts facts;
  if (local == literal || StatFile(local, &facts) || !StatFile(literal, &facts)) return true;
  return Fail(
      "%s%s %s: \"%s\" is not a plain file name (a backslash separates folders, as on "
      "Windows; rename the file)",
      origin.empty() ? "" : (origin + ": ").c_str(), what, literal.c_str(),
      BaseName(literal).c_str());
}

// The manifest's execution level: "admin" (requireAdministrator) or "invoker"
// (asInvoker, the prebuilt launchers' own, to undo a configuration file's admin).
static bool IsUacLevel(const std::string& value) {
  return value == "admin" || value == "invoker";
}

static bool ApplyOption(const std::string& arg, const std::string& value, BuildRequest* request) {
  if (arg == "--uac") {
    if (!IsUacLevel(value))
      return UsageError("build: --uac %s: expected admin or invoker", value.c_str());
    request->uac = value;
    request->uacOrigin.clear();
  } else if (arg == "-o" || arg == "--output") {
    if (value == "-")
      return UsageError("build: %s -: a launcher is written to a file, not to standard output",
                        arg.c_str());
    request->output = value;
  } else if (arg == "--launcher") {
    if (!request->arch.empty()) return UsageError("build: give --launcher or --arch, not both");
    request->stub = value;
  } else if (arg == "--arch") {
    if (value != "x86" && value != "x64")
      return UsageError("build: --arch %s: expected x86 or x64", value.c_str());
    if (!request->stub.empty()) return UsageError("build: give --launcher or --arch, not both");
    request->arch = value;
  } else if (arg == "--icon") {
    if (value.empty()) return UsageError("build: --icon needs a path");
    request->icon = value;
  } else if (arg == "--version-info") {
    Assignment assignment;
    if (!ParseAssignment(value, arg.c_str(), &assignment)) return false;
    if (!VersionFieldName(assignment.key, false))
      return UsageError("build: --version-info %s: unknown field (%s)", assignment.key.c_str(),
                        VersionFieldList().c_str());
    request->versionFields.push_back(assignment);
  } else if (arg == "--config") {
    if (!request->config.empty())
      return UsageError(
          "build: --config is given twice (%s and %s); one INI file describes a build",
          request->config.c_str(), value.c_str());
    request->config = value;
  } else if (arg == "--set" || arg == "--message") {
    Assignment assignment;
    if (!ParseAssignment(value, arg.c_str(), &assignment)) return false;
    (arg == "--set" ? request->settings : request->messages).push_back(assignment);
  } else if (arg == "--archive") {
    if (value.empty()) return UsageError("build: --archive needs a path");
    std::string local = LocalPath(value);
    if (!CheckLocalInputPath(local, value, "", "archive")) return false;
    request->archivesGiven = true;
    request->archives.push_back(local);
    request->archiveOrigins.push_back("");
  } else if (arg == "--splash") {
    if (value.empty()) return UsageError("build: --splash needs a path or none");
    request->splashGiven = true;
    request->splash = value;
    request->splashOrigin.clear();
  }
  return true;
}

bool ParseBuildArguments(int argc, char** argv, BuildRequest* request, bool* help) {
  *help = false;
  for (int k = 0; k < argc; k++) {
    std::string arg = argv[k];
    std::string value;
    bool hasInline = false;
    if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-' && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      hasInline = true;
    }
    if (arg == "--help" || arg == "-h") {
      *help = true;
      return true;
    }
    if (arg == "--utf8" && !hasInline) {
      request->utf8 = true;
      continue;
    }
    if (arg == "--console" && !hasInline) {
      request->console = true;
      continue;
    }
    if (arg == "--allow-placeholder" && !hasInline) {
      request->allowPlaceholder = true;
      continue;
    }
    if ((arg == "--check" || arg == "--verbose" || arg == "--quiet") && !hasInline) {
      if (arg == "--check") {
        request->check = true;
      } else if (arg == "--verbose") {
        request->verbose = true;
      } else {
        request->quiet = true;
      }
      continue;
    }
    if (!TakesValue(arg)) {
      if (!arg.empty() && arg[0] == '-') return UsageError("build: unknown option %s", arg.c_str());
      return UsageError("build: unexpected argument %s", arg.c_str());
    }
    if (!hasInline) {
      if (k + 1 >= argc) return UsageError("build: %s needs a value", arg.c_str());
      value = argv[++k];
    }
    if (!ApplyOption(arg, value, request)) return false;
  }
  if (request->verbose && request->quiet)
    return UsageError("build: give --verbose or --quiet, not both");
  return true;
}

// ---- The INI file -----------------------------------------------------------------

static std::string Trim(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && (text[start] == ' ' || text[start] == '\t')) start++;
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
    end--;
  return text.substr(start, end - start);
}

static std::string Resolve(const std::string& folder, const std::string& path) {
  return IsAbsolutePath(path) ? path : JoinPath(folder, path);
}

// An INI file's path value, with backslashes as folder separators on every system.
static bool ResolveInput(const std::string& folder, const std::string& value,
                         const std::string& origin, const char* what, std::string* path) {
  *path = Resolve(folder, LocalPath(value));
  return CheckLocalInputPath(*path, Resolve(folder, value), origin, what);
}

// A value without the quotes around it, as Windows reads INI files: "a b" and 'a b'
// are a b.
static std::string Unquoted(const std::string& value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    return value.substr(1, value.size() - 2);
  return value;
}

static bool ReadWholeFile(const std::string& path, std::string* content) {
  FILE* file = OpenForReading(path);
  if (!file) return Fail("config %s: the file cannot be read", path.c_str());
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) content->append(chunk, got);
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) return Fail("config %s: read error", path.c_str());
  if (content->compare(0, 2, "\xFF\xFE") == 0 || content->compare(0, 2, "\xFE\xFF") == 0 ||
      content->find('\0') != std::string::npos)
    return Fail("config %s: a UTF-16 file (save it as UTF-8)", path.c_str());
  if (content->compare(0, 3, "\xEF\xBB\xBF") == 0) content->erase(0, 3);
  return true;
}

// A line "[Name]": the section that the following entries belong to.
static bool StartSection(const std::string& line, const std::string& origin, std::string* section,
                         BuildRequest* config) {
  if (line.back() != ']') return Fail("%s: a section header needs a closing ]", origin.c_str());
  std::string given = Trim(line.substr(1, line.size() - 2));
  section->clear();
  for (const char* known : {"Build", "Settings", "Messages", "Archives", "Splash"})
    if (EqualIgnoringCase(given, known)) *section = known;
  if (section->empty())
    return Fail("%s: unknown section [%s] (Build, Settings, Messages, Archives or Splash)",
                origin.c_str(), given.c_str());
  if (*section == "Archives") config->archivesGiven = true;
  return true;
}

// [Build] Uac=admin|invoker and Console=yes|no: the manifest's execution level and
// the launcher's subsystem, as --uac and --console give them.
static bool ReadLauncherKindEntry(const Assignment& entry, BuildRequest* config) {
  const char* origin = entry.origin.c_str();
  if (EqualIgnoringCase(entry.key, "Uac")) {
    if (!IsUacLevel(entry.value))
      return Fail("%s: Uac=%s: expected admin or invoker", origin, entry.value.c_str());
    if (!config->uac.empty())
      return Fail("%s: Uac is given twice (first at %s)", origin, config->uacOrigin.c_str());
    config->uac = entry.value;
    config->uacOrigin = entry.origin;
    return true;
  }
  if (entry.value != "yes" && entry.value != "no")
    return Fail("%s: Console=%s: expected yes or no", origin, entry.value.c_str());
  if (!config->consoleOrigin.empty())
    return Fail("%s: Console is given twice (first at %s)", origin, config->consoleOrigin.c_str());
  config->consoleOrigin = entry.origin;
  config->console = entry.value == "yes";
  return true;
}

// An entry of [Build]: what the command line's options give, one key each.
static bool ReadBuildEntry(Assignment entry, const std::string& folder, BuildRequest* config) {
  const char* origin = entry.origin.c_str();
  bool output = EqualIgnoringCase(entry.key, "Output");
  bool stub = EqualIgnoringCase(entry.key, "Launcher");
  std::string* path = output                                 ? &config->output
                      : stub                                 ? &config->stub
                      : EqualIgnoringCase(entry.key, "Icon") ? &config->icon
                                                             : nullptr;
  std::string* first = output ? &config->outputOrigin
                       : stub ? &config->stubOrigin
                              : &config->iconOrigin;
  if (path) {
    if (entry.value.empty()) return Fail("%s: %s needs a path", origin, entry.key.c_str());
    if (!path->empty())
      return Fail("%s: %s is given twice (first at %s)", origin, entry.key.c_str(), first->c_str());
    // The output does not exist yet: nothing to look at.
    if (output)
      *path = Resolve(folder, LocalPath(entry.value));
    else if (!ResolveInput(folder, entry.value, entry.origin, stub ? "launcher" : "icon", path))
      return false;
    *first = entry.origin;
  } else if (EqualIgnoringCase(entry.key, "Architecture")) {
    if (entry.value != "x86" && entry.value != "x64")
      return Fail("%s: Architecture=%s: expected x86 or x64", origin, entry.value.c_str());
    if (!config->arch.empty())
      return Fail("%s: Architecture is given twice (first at %s)", origin,
                  config->stubOrigin.c_str());
    config->arch = entry.value;
    config->stubOrigin = entry.origin;
  } else if (EqualIgnoringCase(entry.key, "Uac") || EqualIgnoringCase(entry.key, "Console")) {
    if (!ReadLauncherKindEntry(entry, config)) return false;
  } else if (const char* field = VersionFieldName(entry.key, true)) {
    for (const Assignment& earlier : config->versionFields)
      if (earlier.key == field)
        return Fail("%s: %s is given twice (first at %s)", origin, field, earlier.origin.c_str());
    entry.key = field;
    config->versionFields.push_back(entry);
  } else {
    return Fail(
        "%s: unknown key %s in [Build] (Output, Launcher, Architecture, Icon, %s, Uac, Console)",
        origin, entry.key.c_str(), VersionFieldList().c_str());
  }
  if (!config->stub.empty() && !config->arch.empty())
    return Fail("%s: give Launcher or Architecture, not both", origin);
  return true;
}

// A line of a section: an archive path, or a KEY=VALUE entry.
static bool ReadEntry(const std::string& line, const std::string& origin,
                      const std::string& section, const std::string& folder, BuildRequest* config) {
  if (section.empty()) return Fail("%s: an entry before the first section", origin.c_str());
  if (section == "Archives") {
    std::string path;
    if (!ResolveInput(folder, Unquoted(line), origin, "archive", &path)) return false;
    config->archives.push_back(path);
    config->archiveOrigins.push_back(origin);
    return true;
  }
  size_t equals = line.find('=');
  if (equals == std::string::npos || equals == 0)
    return Fail("%s: expected %s", origin.c_str(),
                section == "Messages" ? "ID=TEXT" : "NAME=VALUE");
  Assignment assignment = {Trim(line.substr(0, equals)), Unquoted(Trim(line.substr(equals + 1))),
                           origin, true};
  if (section == "Build") return ReadBuildEntry(assignment, folder, config);
  if (section == "Settings") {
    config->settings.push_back(assignment);
  } else if (section == "Messages") {
    config->messages.push_back(assignment);
  } else if (EqualIgnoringCase(assignment.key, "Bitmap")) {
    if (assignment.value.empty()) return Fail("%s: Bitmap needs a path or none", origin.c_str());
    if (config->splashGiven)
      return Fail("%s: [Splash] Bitmap is given twice (first at %s)", origin.c_str(),
                  config->splashOrigin.c_str());
    config->splashGiven = true;
    config->splashOrigin = origin;
    if (assignment.value == "none")
      config->splash = "none";
    else if (!ResolveInput(folder, assignment.value, origin, "splash", &config->splash))
      return false;
  } else {
    return Fail("%s: unknown key %s in [Splash] (Bitmap)", origin.c_str(), assignment.key.c_str());
  }
  return true;
}

// Reads the INI file into config (file entries only; the command line is merged later).
static bool ReadConfig(const std::string& path, BuildRequest* config) {
  std::string content;
  if (!ReadWholeFile(path, &content)) return false;
  std::string folder = FolderOf(path), section;
  size_t lineNumber = 0;
  for (size_t start = 0; start < content.size();) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = Trim(content.substr(start, end - start));
    start = end + 1;
    lineNumber++;
    std::string origin = path + ":" + std::to_string(lineNumber);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    bool ok = line[0] == '[' ? StartSection(line, origin, &section, config)
                             : ReadEntry(line, origin, section, folder, config);
    if (!ok) return false;
  }
  return true;
}

bool ApplyConfigFile(BuildRequest* request) {
  if (request->config.empty()) return true;
  BuildRequest file = {};
  if (!ReadConfig(request->config, &file)) return false;
  request->settings.insert(request->settings.begin(), file.settings.begin(), file.settings.end());
  request->messages.insert(request->messages.begin(), file.messages.begin(), file.messages.end());
  if (!request->archivesGiven) {
    request->archivesGiven = file.archivesGiven;
    request->archives = file.archives;
    request->archiveOrigins = file.archiveOrigins;
  }
  if (!request->splashGiven) {
    request->splashGiven = file.splashGiven;
    request->splash = file.splash;
    request->splashOrigin = file.splashOrigin;
  }
  request->versionFields.insert(request->versionFields.begin(), file.versionFields.begin(),
                                file.versionFields.end());
  if (request->output.empty())
    request->output = file.output, request->outputOrigin = file.outputOrigin;
  if (request->icon.empty()) request->icon = file.icon, request->iconOrigin = file.iconOrigin;
  if (request->uac.empty()) request->uac = file.uac, request->uacOrigin = file.uacOrigin;
  if (!request->console) request->console = file.console;
  if (request->stub.empty() && request->arch.empty())
    request->stub = file.stub, request->arch = file.arch, request->stubOrigin = file.stubOrigin;
  return true;
}
