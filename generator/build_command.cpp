// Building a launcher from a request: names and ids are checked first, so that a
// mistyped option is reported before any file is read; then the archives, the
// splash, the icon and the stub. The settings table's types decide how a value is
// stored. --check goes through every step but the writing.
#include "generator/build_command.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/settings_rules.h"
#include "generator/build_request.h"
#include "generator/contents.h"
#include "generator/failure.h"
#include "generator/icon.h"
#include "generator/image_writer.h"
#include "generator/main_class.h"
#include "generator/pe_image.h"
#include "generator/platform.h"
#include "generator/settings_command.h"
#include "generator/text_codec.h"
#include "generator/version_info.h"
#include "resources/tables.h"

// The ids that the tables define, first to last, as the help and the errors give them.
static std::string SettingIdRange() {
  return std::to_string(std::begin(kSettingDefinitions)->id) + "-" +
         std::to_string(std::prev(std::end(kSettingDefinitions))->id);
}

static std::string MessageIdRange(const char* to) {
  return std::to_string(std::begin(kMessageDefinitions)->id) + to +
         std::to_string(std::prev(std::end(kMessageDefinitions))->id);
}

// The options as --help shows them; {settings} and {messages} stand for the ranges.
static const char kBuildHelp[] =
    R"(usage: corvane build -o OUT.exe [--launcher STUB.exe | --arch x86|x64] [--config FILE]
                     [--set NAME=VALUE]... [--archive PATH]... [--splash BITMAP.bmp|none]
                     [--message ID=TEXT]... [--icon APP.ico] [--version-info KEY=VALUE]...
                     [--utf8] [--uac admin|invoker] [--console] [--allow-placeholder]
                     [--check] [--verbose | --quiet]

  -o, --output OUT.exe   the launcher to write (written whole or not at all; not -); its
                         folder is made when missing
  --launcher STUB.exe    the prebuilt launcher to start from; default: launcher.exe beside
                         corvane
  --arch x86|x64         the prebuilt launcher beside corvane: launcher.exe (x86, the
                         default) or launcher64.exe (x64)
  --config FILE          INI file describing the build: [Build] Output=, Launcher= or
                         Architecture=, Icon=, Uac=admin|invoker, Console=yes|no and the
                         version fields (KEY=VALUE as for --version-info); [Settings]
                         NAME=VALUE; [Messages] ID=TEXT; [Archives] one path per line;
                         [Splash] Bitmap=PATH. Relative paths
                         resolve against the file's folder, a backslash separates folders
                         on every system, and quotes around a value are taken off, as
                         Windows reads INI files. Given once. The command line wins: its
                         options replace the file's, its --set, --message and
                         --version-info replace the same keys of the file
  --set NAME=VALUE       a setting by its name (JvmOptions, MainClass, ...) or id ({settings});
                         texts stored as given, empty as "{empty}"; a boolean is 0 or 1
                         (true, false, yes, no give 1 and 0), a number a whole number in
                         its range (corvane settings shows both); MainClass is a Java
                         class name in dotted form, at most 80 characters, stored
                         scrambled; without it, the Main-Class of the first archive's
                         manifest; other settings keep the stub's
  --archive PATH         an archive for the archive table, in order, named by its file name;
                         none given: the stub's archive table stays
  --splash BITMAP.bmp    a Windows BMP file as the splash bitmap; 'none' removes the stub's
  --message ID=TEXT      message ID ({messages}), stored as typed (\n is the launcher's line break);
                         at most the %s conversions of the built-in text (no flags, width or
                         precision), %% for a percent sign; at most 4095 characters
  --icon APP.ico         the launcher's icon: every image of the .ico file, in place of
                         the prebuilt launcher's icon
  --version-info KEY=VALUE
                         version information shown in the file's properties, in place of
                         the stub's: FileVersion, ProductVersion, ProductName, CompanyName,
                         FileDescription, LegalCopyright, LegalTrademarks,
                         OriginalFilename, InternalName, Comments (empty: left out).
                         FileVersion and ProductVersion begin with 1 to 4 numbers
                         (1.2.3.4, 2.0 beta), which also give the numeric versions; one
                         of them alone gives both numeric versions
  --allow-placeholder    write the launcher even though MainClass is the placeholder
                         or empty (refused otherwise)
  --check                check everything (inputs, stub, sizes, that the output's folder
                         takes a new file) and leave nothing behind
  --verbose              list the sections, resources and archives written
  --quiet                no summary line on success (errors are still reported)
  --utf8                 the launcher's manifest makes UTF-8 its code page (Windows 10 1903
                         and later), so folders and arguments in any script reach the
                         application whole; older systems ignore it
  --uac admin|invoker    the execution level the manifest requests: admin asks Windows to
                         run the launcher elevated (requireAdministrator: a consent prompt
                         at every start), for programs that cannot work without it such as
                         a service installer; invoker (asInvoker, the prebuilt launchers')
                         runs it with the rights of whoever starts it
  --console              a launcher of the console subsystem, for command-line
                         applications: it runs in the console it is started from (a new
                         one when started from Explorer), System.out and System.err go to
                         that console, failures are written to standard error, and Ctrl+C
                         or closing the console runs the application's shutdown hooks.
                         No splash screen (--splash is refused with it)

Texts are UTF-8 and must be representable in the launcher's code page (Windows-1252).

SOURCE_DATE_EPOCH, when set, makes a build reproducible: the archives carry its time
(whole seconds since 1970-01-01 UTC) instead of their files' last-write times, each
with a fraction of that second taken from the archive's bytes, so that a launcher
never takes a changed archive of the same size for its extracted copy. A value that
is not digits only (at most 253402300799) is refused.
The launcher's image may hold at most {pe32} MiB with a 32-bit stub and {pe32plus} MiB with a
64-bit one (archives, splash and the stub together): Windows cannot start larger ones.

On success one line names the output, its size, architecture, main class and archive
count. `corvane settings` lists every setting with its id, type and stored default.

Exit status: 0 written; 2 a malformed command line (unknown option, a missing argument,
an unknown setting name, message id or version field); 1 an input that is refused or a
failure while writing (nothing is written then). With --check: 0 when the launcher
could be written, 2 and 1 as above.

Finding Java: JvmSearchOrder names the searches, in order: 0 the JvmPath list, 1-4 the
registry keys of Java 8 and earlier, 5 JAVA_HOME, 6 the keys that current runtimes
write (Oracle 9 and later, Temurin, Microsoft, Zulu, Liberica, Corretto; the newest
wins), 7 a runtime beside the launcher (runtime\ or jre\), 8 a java.exe on PATH.
A build that gives neither JvmSearchOrder nor JvmPath writes "071234568", which finds
every runtime the launcher knows: the one beside it first, PATH last. The prebuilt
launchers' stored "01234" finds none of today's runtimes. JvmVersion lists minimums and limits, ';'-separated, all of which a
registered runtime must meet: 1.8 or >=17 or >=11;<21. A version counts by its first
four numbers, so 17.0.9.9 is below 21 and above 17; zulu-17 counts as 17. Write <9.0
rather than <9: a text of two characters takes no operator.
)";

static std::string BuildHelp() {
  std::string help = kBuildHelp;
  help.replace(help.find("{settings}"), strlen("{settings}"), SettingIdRange());
  help.replace(help.find("{messages}"), strlen("{messages}"), MessageIdRange("-"));
  help.replace(help.find("{empty}"), strlen("{empty}"), CORVANE_EMPTY_SETTING);
  help.replace(help.find("{pe32}"), strlen("{pe32}"),
               std::to_string(LoadableImageSize(false) >> 20));
  help.replace(help.find("{pe32plus}"), strlen("{pe32plus}"),
               std::to_string(LoadableImageSize(true) >> 20));
  return help;
}

// ---- Settings and messages ----------------------------------------------------------

// The stored main class names the extraction folder (two characters a byte) inside
// the temporary folder, in a 260-byte buffer: 80 characters leave 99 for that folder.
static const size_t kLongestMainClass = 80;
// A message is formatted into a report buffer of 4096 bytes (the smallest a message
// goes into: beside the system's reason).
static const size_t kLongestMessage = 4095;

static bool Complain(const Assignment& a, const std::string& text) {
  return a.fromFile ? Fail("%s: %s", a.origin.c_str(), text.c_str())
                    : UsageError("%s %s", a.origin.c_str(), text.c_str());
}

static bool ParseNumber(const std::string& text, long* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = strtol(text.c_str(), nullptr, 10);
  return true;
}

// The setting an assignment names, by its name or its id.
// Names in an INI file are case-insensitive, as Windows reads INI files; on the
// command line they are exact.
static bool FindSetting(const Assignment& a, const SettingDefinition** setting) {
  long number;
  bool byId = ParseNumber(a.key, &number);
  for (const SettingDefinition& definition : kSettingDefinitions) {
    bool named = a.fromFile ? EqualIgnoringCase(a.key, definition.name) : a.key == definition.name;
    if (byId ? definition.id == number : named) {
      *setting = &definition;
      return true;
    }
  }
  if (byId) return Complain(a, a.key + ": setting id out of range (" + SettingIdRange() + ")");
  const char* nearest = kSettingDefinitions[0].name;
  size_t best = static_cast<size_t>(-1);
  for (const SettingDefinition& definition : kSettingDefinitions) {
    size_t distance = EditDistance(a.key, definition.name);
    if (distance < best) best = distance, nearest = definition.name;
  }
  // A suggestion only when it is close: at most a third of the name differs.
  if (best > std::max<size_t>(2, a.key.size() / 3))
    return Complain(a, "unknown setting \"" + a.key + "\" (corvane build --help lists the ids)");
  return Complain(a, "unknown setting \"" + a.key + "\" (did you mean " + nearest + "?)");
}

// The launcher reads a boolean as true unless it begins with '0', and a number as atoi
// does, so that "false" would be true and "two" 0: only what it reads as meant is
// stored, booleans as 0 or 1 and numbers without sign or leading zeros.
static bool StoredFlagOrNumber(const SettingDefinition& setting, const std::string& value,
                               const std::string& what, std::u16string* stored) {
  if (setting.type == SETTING_BOOLEAN) {
    for (const char* yes : {"1", "true", "yes"})
      if (EqualIgnoringCase(value, yes)) return *stored = u"1", true;
    for (const char* no : {"0", "false", "no"})
      if (EqualIgnoringCase(value, no)) return *stored = u"0", true;
  } else {
    const SettingRange* range = NumberRange(setting.id);
    size_t digits = value.find_first_not_of("0123456789");
    long number = 0;
    if (range && !value.empty() && digits == std::string::npos && value.size() <= 18) {
      number = strtol(value.c_str(), nullptr, 10);
      if (number >= range->lowest && number <= range->highest)
        return *stored = AsciiToUtf16(std::to_string(number)), true;
    }
  }
  return Fail("%s=%s: %s takes %s", what.c_str(), value.c_str(), setting.name,
              AcceptedValues(setting).c_str());
}

// The stored text of an empty setting.
static const char16_t kEmptySetting[] = u"" CORVANE_EMPTY_SETTING;

// The stored UTF-16 text of a setting: kEmptySetting for empty, a scrambled one scrambled.
static bool StoredSetting(const SettingDefinition& setting, const Assignment& a,
                          std::u16string* stored) {
  std::string what = a.origin + " " + setting.name;
  if (a.value.empty() && (setting.type == SETTING_NUMBER || setting.type == SETTING_BOOLEAN))
    return Fail("%s: needs a value (an empty %s would read as %s)", what.c_str(),
                setting.type == SETTING_NUMBER ? "number" : "boolean",
                setting.type == SETTING_NUMBER ? "0" : "true");
  if (a.value.empty()) {
    *stored = kEmptySetting;
    return true;
  }
  if (setting.type == SETTING_NUMBER || setting.type == SETTING_BOOLEAN)
    return StoredFlagOrNumber(setting, a.value, what, stored);
  if (setting.type != SETTING_SCRAMBLED) return StorableText(a.value, what, stored);
  std::string bytes;
  if (!CodePageText(a.value, what, &bytes)) return false;
  if (bytes.size() > kLongestMainClass)
    return Fail("%s: %zu characters, but a main class name has at most %zu", what.c_str(),
                bytes.size(), kLongestMainClass);
  if (const char* problem = MainClassProblem(bytes))
    return Fail("%s=%s: not a Java class name (%s)", what.c_str(), a.value.c_str(), problem);
  char scrambled[2 * kLongestMainClass + 1];
  ScrambleSetting(bytes.c_str(), scrambled);
  *stored = AsciiToUtf16(scrambled);
  return true;
}

static bool StoredMessage(const Assignment& a, int* id, std::u16string* stored) {
  long number;
  if (!ParseNumber(a.key, &number))
    return Complain(a, a.key + ": a message id is a number from " + MessageIdRange(" to "));
  bool known = false;
  for (const MessageDefinition& message : kMessageDefinitions)
    known = known || message.id == number;
  if (!known) return Complain(a, a.key + ": message id out of range (" + MessageIdRange("-") + ")");
  *id = static_cast<int>(number);
  std::string what = a.fromFile ? a.origin + " message " + a.key : "--message " + a.key, bytes;
  if (!MessageFormatAllowed(*id, a.value, what)) return false;
  if (!CodePageText(a.value, what, &bytes)) return false;
  if (bytes.size() > kLongestMessage)
    return Fail("%s: %zu characters, but a message the launcher reports holds at most %zu",
                what.c_str(), bytes.size(), kLongestMessage);
  return StorableText(a.value, what, stored);
}

// The string-table entries that the request replaces, by id.
// Within the INI file an entry given twice is a mistake (on the command line the
// last one wins over the file's).
static bool GivenTwice(const Assignment& a, int id, std::map<int, std::string>* lines,
                       const char* what) {
  if (!a.fromFile) return false;
  auto earlier = lines->find(id);
  if (earlier == lines->end()) {
    (*lines)[id] = a.origin;
    return false;
  }
  return !Fail("%s: %s %s is given twice (first at %s)", a.origin.c_str(), what, a.key.c_str(),
               earlier->second.c_str());
}

static bool StoredTexts(const BuildRequest& request, std::map<int, std::u16string>* overrides) {
  std::vector<std::pair<const SettingDefinition*, const Assignment*>> settings;
  std::map<int, std::string> settingLines, messageLines;
  for (const Assignment& a : request.settings) {
    const SettingDefinition* setting = nullptr;
    if (!FindSetting(a, &setting)) return false;
    if (GivenTwice(a, setting->id, &settingLines, "setting")) return false;
    settings.push_back({setting, &a});
  }
  for (auto& setting : settings)
    if (!StoredSetting(*setting.first, *setting.second, &(*overrides)[setting.first->id]))
      return false;
  for (const Assignment& a : request.messages) {
    int id;
    std::u16string stored;
    if (!StoredMessage(a, &id, &stored)) return false;
    if (GivenTwice(a, id, &messageLines, "message")) return false;
    (*overrides)[id] = stored;
  }
  return true;
}

// ---- Files --------------------------------------------------------------------------

struct BuildInputs {
  std::map<int, std::u16string> overrides;
  std::vector<ArchiveInput> archives;
  std::vector<Piece> bitmap;    // none: the stub's splash stays, or goes with "none"
  std::vector<Piece> manifest;  // none: the stub's manifest stays as it is
  std::vector<IconImage> icon;  // none: the stub's icon stays
  std::string versionInfo;      // empty: the stub's version information stays
  std::string mainClassFrom;    // the archive whose manifest gave MainClass; "" when given
  std::string outputFolder;     // the output's folder when it is missing and to be made
  std::string outputFolderTop;  // the first of the folders above it that is missing too
};

// sourceDate: the seconds of SOURCE_DATE_EPOCH, or null when it is not set.
static bool PrepareFiles(const BuildRequest& request, const int64_t* sourceDate,
                         BuildInputs* inputs) {
  if (request.archivesGiven &&
      !PrepareArchives(request.archives, request.archiveOrigins, &inputs->archives))
    return false;
  SetFailureOrigin(request.iconOrigin);
  bool icon = request.icon.empty() || PrepareIcon(request.icon, &inputs->icon);
  SetFailureOrigin("");
  if (!icon) return false;
  bool removeSplash = request.splashGiven && request.splash == "none";
  BitmapFacts bitmapFacts;
  if (request.splashGiven && !removeSplash &&
      !PrepareBitmap(request.splash, request.splashOrigin, &inputs->bitmap, &bitmapFacts))
    return false;
  return !sourceDate || SetSourceDateTimes(*sourceDate, &inputs->archives);
}

// The version information the request gives; a later field replaces an earlier one
// of the same key (the command line's the file's), and an empty one leaves it out.
static bool PrepareVersionInfo(const BuildRequest& request, BuildInputs* inputs) {
  if (request.versionFields.empty()) return true;
  VersionInfo info = {};
  std::map<std::string, std::string> origins;  // of each field's value, for the errors
  for (const Assignment& a : request.versionFields) {
    const char* key = VersionFieldName(a.key, a.fromFile);
    std::u32string points;
    if (!DecodeUtf8(a.value, &points)) return Fail("%s %s: not valid UTF-8", a.origin.c_str(), key);
    auto same = std::find_if(info.strings.begin(), info.strings.end(),
                             [key](const auto& field) { return field.first == key; });
    if (same != info.strings.end()) info.strings.erase(same);
    if (!a.value.empty()) info.strings.push_back({key, a.value});
    origins[key] = a.fromFile ? a.origin + ":" : a.origin;
  }
  bool file = false, product = false;
  for (const auto& field : info.strings) {
    bool isFile = field.first == "FileVersion";
    if (!isFile && field.first != "ProductVersion") continue;
    uint64_t number;
    if (!ParseVersionNumber(field.second, &number))
      return Fail(
          "%s %s=%s: does not begin with a version number (1 to 4 numbers of 0-65535 separated "
          "by dots, as 1.2.3.4)",
          origins[field.first].c_str(), field.first.c_str(), field.second.c_str());
    (isFile ? info.fileVersion : info.productVersion) = number;
    (isFile ? file : product) = true;
  }
  if (file && !product) info.productVersion = info.fileVersion;
  if (product && !file) info.fileVersion = info.productVersion;
  return VersionResourceBytes(info, &inputs->versionInfo);
}

static const char* ArchitectureName(bool pe32plus) {
  return pe32plus ? "x64" : "x86";
}

// The output's folder, and every folder above it, is made when missing; a file in
// its place refuses the build. folderMissing: the folder that --check would make.
static bool CheckOutputFolder(const BuildRequest& request, std::string* folderMissing,
                              std::string* topMissing) {
  folderMissing->clear();
  std::string folder = FolderOf(request.output);
  for (std::string at = folder;; at = FolderOf(at)) {
    FileFacts facts;
    if (StatFile(at, &facts)) {
      if (facts.regular)
        return Fail("%s: a file, not a folder, so the output %s cannot go below it", at.c_str(),
                    request.output.c_str());
      break;
    }
    *folderMissing = folder;
    *topMissing = at;
    if (FolderOf(at) == at || FolderOf(at) == ".") break;
  }
  return true;
}

// Makes the output's folder just before the launcher is written.
static bool MakeOutputFolder(const std::string& folder) {
  if (folder.empty() || MakeFolders(folder)) return true;
  return Fail("%s: cannot create the output's folder: %s", folder.c_str(), strerror(errno));
}

// A build that fails after making the output's folders takes them away again, as
// far as they are empty.
static void RemoveMadeFolders(const std::string& folder, const std::string& top) {
  for (std::string at = folder;; at = FolderOf(at)) {
    if (!RemoveEmptyFolder(at) || at == top || FolderOf(at) == at) return;
  }
}

// The stub: --launcher, or the prebuilt launcher of --arch (default x86) beside the
// tool.
static bool ChooseStub(BuildRequest* request, const char* argv0) {
  if (!request->stub.empty()) return true;
  std::string folder = ToolFolder(argv0);
  request->stub = JoinPath(folder.empty() ? "." : folder,
                           request->arch == "x64" ? "launcher64.exe" : "launcher.exe");
  FileFacts facts;
  if (!StatFile(request->stub, &facts))
    return Fail("%s%sno prebuilt launcher at %s (give one with --launcher STUB.exe)",
                request->stubOrigin.c_str(), request->stubOrigin.empty() ? "" : ": ",
                request->stub.c_str());
  return true;
}

// The output names a file, in a folder that is there or can be made (noted in
// inputs->outputFolder), and none of the inputs: the stub among them, so the stub is
// chosen first.
static bool CheckOutputPath(const BuildRequest& request, BuildInputs* inputs) {
  if (request.output.empty()) return true;  // --check without an output
  FileFacts output;
  if (StatFile(request.output, &output) && !output.regular)
    return Fail("%s: not a file (a folder?); -o names the launcher to write",
                request.output.c_str());
  if (!CheckOutputFolder(request, &inputs->outputFolder, &inputs->outputFolderTop)) return false;
  // A build learns that the folder takes no file when it creates its temporary file; a
  // folder still to be made is made in the first folder above it that is there.
  std::string takes =
      FolderOf(inputs->outputFolder.empty() ? request.output : inputs->outputFolderTop);
  if (request.check && !FolderTakesNewFiles(takes)) return false;
  // Each input with the INI line that named it, if one did.
  std::vector<std::pair<std::string, std::string>> paths = {{request.stub, request.stubOrigin}};
  if (!request.config.empty()) paths.push_back({request.config, ""});
  for (const ArchiveInput& archive : inputs->archives)
    paths.push_back({archive.path, archive.origin});
  if (!inputs->bitmap.empty()) paths.push_back({request.splash, request.splashOrigin});
  if (!request.icon.empty()) paths.push_back({request.icon, request.iconOrigin});
  for (const auto& input : paths)
    if (SameFile(input.first, request.output))
      return Fail("%s: the output would overwrite an input (%s%s%s)", request.output.c_str(),
                  input.first.c_str(), input.second.empty() ? "" : ", named at ",
                  input.second.c_str());
  return true;
}

// ---- Resources ----------------------------------------------------------------------

static ResourceItem NewResource(uint16_t type, std::vector<Piece> data) {
  return {{false, type, u""}, {false, 1, u""}, 0, 0, std::move(data)};
}

// The stub's string table with every built-in message it lacks and the overrides.
static std::map<int, std::u16string> LauncherStrings(const PeImage& stub,
                                                     const BuildInputs& inputs) {
  std::map<int, std::u16string> strings = ReadStringTable(stub);
  for (const MessageDefinition& message : kMessageDefinitions)
    if (strings.find(message.id) == strings.end()) {
      std::u16string text;
      StorableText(message.text, "built-in message", &text);
      strings[message.id] = text;
    }
  for (auto& entry : inputs.overrides) strings[entry.first] = entry.second;
  return strings;
}

// The entry that makes UTF-8 the process's code page, where the manifest keeps the
// program's Windows settings.
static const char kUtf8CodePage[] =
    "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8"
    "</activeCodePage>\n    ";
static const char kWindowsSettingsEnd[] = "</windowsSettings>";

// The UTF-8 code page entry in the manifest's Windows settings; false (reported) when
// the manifest has none to put it in.
static bool AddUtf8CodePage(const PeImage& stub, std::string* xml) {
  size_t end = xml->find(kWindowsSettingsEnd);
  if (end == std::string::npos)
    return Fail("%s: --utf8: the launcher's manifest has no <windowsSettings>", stub.path.c_str());
  if (xml->find("<activeCodePage") == std::string::npos) xml->insert(end, kUtf8CodePage);
  return true;
}

// The requested execution level in place of the stub's: requireAdministrator for
// "admin", asInvoker for "invoker". False (reported) when the manifest names none.
static bool SetExecutionLevel(const PeImage& stub, const std::string& uac, std::string* xml) {
  static const char kLevel[] = "<requestedExecutionLevel level=\"";
  size_t start = xml->find(kLevel);
  size_t end = start == std::string::npos ? start : xml->find('"', start + strlen(kLevel));
  if (end == std::string::npos)
    return Fail("%s: --uac: the launcher's manifest has no requestedExecutionLevel",
                stub.path.c_str());
  start += strlen(kLevel);
  xml->replace(start, end - start, uac == "admin" ? "requireAdministrator" : "asInvoker");
  return true;
}

// The stub's manifest with what --utf8 and --uac ask for; none asked, the stub's
// stays. False (reported) when the stub has no manifest to change.
static bool LauncherManifest(const PeImage& stub, const BuildRequest& request,
                             std::vector<Piece>* manifest) {
  if (!request.utf8 && request.uac.empty()) return true;
  const ResourceItem* item = FindResourceItem(stub, kTypeManifest, 1);
  if (!item)
    return Fail("%s: %s: the launcher has no manifest", stub.path.c_str(),
                request.utf8 ? "--utf8" : "--uac");
  std::string xml;
  if (!ReadResource(stub, *item, &xml) || (request.utf8 && !AddUtf8CodePage(stub, &xml)) ||
      (!request.uac.empty() && !SetExecutionLevel(stub, request.uac, &xml)))
    return false;
  *manifest = {{xml, "", 0, 0}};
  return true;
}

// The stub's resources that stay, and the new ones.
static std::vector<ResourceItem> LauncherResources(const PeImage& stub, const BuildRequest& request,
                                                   const BuildInputs& inputs) {
  std::vector<ResourceItem> items;
  for (const ResourceItem& item : stub.resources) {
    if (IsResource(item, kTypeString, -1) || IsResource(item, kTypeDialog, 1)) continue;
    if (!inputs.manifest.empty() && IsResource(item, kTypeManifest, 1)) continue;
    if (request.archivesGiven && IsResource(item, kTypeRcdata, 1)) continue;
    if (request.splashGiven && IsResource(item, kTypeBitmap, 1)) continue;
    // A new icon replaces every image and group of the stub's, so none is left over.
    bool icon = IsResource(item, kTypeIcon, -1) || IsResource(item, kTypeGroupIcon, -1);
    if (!inputs.icon.empty() && icon) continue;
    if (!inputs.versionInfo.empty() && IsResource(item, kTypeVersion, -1)) continue;
    if (IsMarkResource(item)) continue;
    items.push_back(item);
  }
  items.push_back(LauncherMarkResource());
  for (ResourceItem& item : IconResources(inputs.icon)) {
    if (inputs.icon.empty()) break;
    items.push_back(item);
  }
  if (!inputs.versionInfo.empty())
    items.push_back(NewResource(kTypeVersion, {{inputs.versionInfo, "", 0, 0}}));
  for (ResourceItem& item : StringTableItems(LauncherStrings(stub, inputs))) items.push_back(item);
  items.push_back(NewResource(kTypeDialog, {{DetailsDialogBytes(), "", 0, 0}}));
  if (request.archivesGiven)
    items.push_back(NewResource(kTypeRcdata, ArchiveTablePieces(inputs.archives)));
  if (!inputs.bitmap.empty()) items.push_back(NewResource(kTypeBitmap, inputs.bitmap));
  if (!inputs.manifest.empty()) items.push_back(NewResource(kTypeManifest, inputs.manifest));
  return items;
}

// The search order written when a build names neither an order nor a JvmPath: a
// runtime in the launcher's folder first (after a JvmPath that a settings file may
// give), then the registry and JAVA_HOME, PATH last. It finds every runtime the
// launcher knows; the prebuilt launchers keep their own stored order.
static const char16_t kEveryRuntimeOrder[] = u"071234568";

// A stored setting that the launcher reads as "".
static bool IsEmptyStored(const std::u16string& text) {
  return text.empty() || text == kEmptySetting;
}

static std::u16string StoredDefault(int id) {
  for (const SettingDefinition& definition : kSettingDefinitions)
    if (definition.id == id) return AsciiToUtf16(definition.stored);
  return u"";
}

// Without JvmSearchOrder and without a JvmPath, a launcher built from a stub that
// still holds the stored defaults of both gets the order that finds every runtime.
// A stub whose order an earlier build changed keeps it, as any setting not given.
static void ChooseSearchOrder(const PeImage& stub, BuildInputs* inputs) {
  std::map<int, std::u16string>& overrides = inputs->overrides;
  if (overrides.count(JvmSearchOrder)) return;
  auto path = overrides.find(JvmPath);
  if (path != overrides.end() && !IsEmptyStored(path->second)) return;
  std::map<int, std::u16string> strings = ReadStringTable(stub);
  if (strings[JvmSearchOrder] != StoredDefault(JvmSearchOrder)) return;
  if (path == overrides.end() && !IsEmptyStored(strings[JvmPath])) return;
  overrides[JvmSearchOrder] = kEveryRuntimeOrder;
}

// A launcher that searches neither JAVA_HOME (5), the keys current runtimes write
// (6) nor PATH (8), and has no JvmPath, finds only runtimes of the Java 8 era (or
// one shipped beside it): one warning line; the launcher is written all the same.
static void WarnWithoutCurrentRuntime(const PeImage& stub, const BuildInputs& inputs) {
  std::map<int, std::u16string> strings = LauncherStrings(stub, inputs);
  std::u16string order = strings[JvmSearchOrder], path = strings[JvmPath];
  if (IsEmptyStored(order)) order.clear();
  if (!IsEmptyStored(path) || order.find_first_of(u"568") != std::u16string::npos) return;
  fprintf(g_generator.errors ? g_generator.errors : stderr,
          "corvane: warning: JvmSearchOrder \"%s\" finds no current Java runtime (neither 5 "
          "for JAVA_HOME, 6 for the keys current runtimes write nor 8 for PATH, and no "
          "JvmPath); use --set JvmSearchOrder=%s, or give no JvmSearchOrder\n",
          Utf16ToUtf8(order).c_str(), Utf16ToUtf8(kEveryRuntimeOrder).c_str());
}

static bool IsPlaceholderOrEmpty(const std::u16string& stored) {
  return IsEmptyStored(stored) || stored == AsciiToUtf16(CORVANE_PLACEHOLDER_MAIN_CLASS_STORED);
}

// Without a MainClass of the build's or the stub's own, the first archive's
// manifest names it. When it names none the build is refused, unless the
// placeholder is allowed.
static bool TakeManifestMainClass(const PeImage& stub, const BuildRequest& request,
                                  BuildInputs* inputs) {
  if (inputs->overrides.count(MainClass) || inputs->archives.empty() ||
      !IsPlaceholderOrEmpty(ReadStringTable(stub)[MainClass]))
    return true;
  const std::string& path = inputs->archives[0].path;
  std::string value, why;
  if (!ManifestMainClass(path, &value, &why)) {
    if (request.allowPlaceholder) return true;
    return Fail(
        "%s: no main class given, and the archive %s (give --set MainClass=NAME, or "
        "--allow-placeholder)",
        path.c_str(), why.c_str());
  }
  const SettingDefinition* setting = nullptr;
  for (const SettingDefinition& definition : kSettingDefinitions)
    if (definition.id == MainClass) setting = &definition;
  Assignment a = {"MainClass", value, BaseName(path) + " (its manifest's Main-Class)", false};
  if (!StoredSetting(*setting, a, &inputs->overrides[MainClass])) return false;
  inputs->mainClassFrom = BaseName(path);
  return true;
}

// A main class that none of the archives and class-path folders known at build
// time holds is most likely mistyped: one warning line with the closest names.
static void CheckMainClassIsThere(const PeImage& stub, const BuildRequest& request,
                                  const BuildInputs& inputs) {
  if (inputs.archives.empty()) return;
  std::map<int, std::u16string> strings = LauncherStrings(stub, inputs);
  if (IsPlaceholderOrEmpty(strings[MainClass])) return;
  std::string mainClass =
      CodePageToUtf8(DescrambleSetting(Utf16ToUtf8(strings[MainClass]).c_str()));
  ClassSearch search;
  for (const ArchiveInput& archive : inputs.archives) search.archives.push_back(archive.path);
  if (!IsEmptyStored(strings[ClassPath])) search.classPath = Utf16ToUtf8(strings[ClassPath]);
  search.launcherFolder = request.output.empty() ? "." : FolderOf(request.output);
  WarnWhenMainClassMissing(mainClass, search);
}

// The prebuilt launcher beside the tool is chosen by its name: one of the other
// architecture in its place would give a launcher that finds no runtime of the kind asked for.
static bool StubOfArchitecture(const PeImage& stub, const std::string& arch) {
  bool x64 = arch == "x64";
  uint16_t machine = x64 ? kMachineAmd64 : kMachineI386;
  if (stub.machine == machine && stub.pe32plus == x64) return true;
  return Fail("%s: a launcher for %s (machine 0x%04x), but %s asks for %s", stub.path.c_str(),
              stub.machine == kMachineAmd64  ? "x64"
              : stub.machine == kMachineI386 ? "x86"
                                             : "another architecture",
              stub.machine, arch.empty() ? "the default architecture" : "the architecture",
              x64 ? "x64" : "x86");
}

// Windows opens no path of 260 characters or more through the calls the launcher
// extracts with. Where the archives go is known only on the user's machine, so the
// longest path is reckoned with typical folders there.
static const size_t kLongestOpenablePath = 259;
static const char kTypicalTemporaryFolder[] = "C:\\Users\\<20 characters>\\AppData\\Local\\Temp\\";
static const size_t kTypicalTemporaryLength = 49;
static const char kTypicalLauncherFolder[] = "C:\\Program Files (x86)\\<20 characters>";
static const size_t kTypicalLauncherLength = 43;

// With ExtractLocation 0 the archives lie in the launcher folder, with 1 in the main
// class's folder there, otherwise in that folder below the temporary folder; the
// stored main class counts two characters a byte.
static size_t LongestExtractionPath(long extractLocation, size_t storedMainClass,
                                    size_t longestName) {
  if (extractLocation == 0) return kTypicalLauncherLength + 1 + longestName;
  if (extractLocation == 1) return kTypicalLauncherLength + 1 + storedMainClass + 1 + longestName;
  return kTypicalTemporaryLength + storedMainClass + 1 + longestName;
}

static void WarnOfLongExtractionPaths(const PeImage& stub, const BuildRequest& request,
                                      const BuildInputs& inputs) {
  if (!request.archivesGiven || inputs.archives.empty()) return;
  size_t longest = 0;
  for (const ArchiveInput& archive : inputs.archives)
    longest = std::max(longest, archive.name.size());
  std::map<int, std::u16string> strings = LauncherStrings(stub, inputs);
  std::string location = Utf16ToUtf8(strings[ExtractLocation]);
  std::u16string stored = strings[MainClass];
  long where = atol(location.c_str());
  size_t length = LongestExtractionPath(where, IsEmptyStored(stored) ? 0 : stored.size(), longest);
  if (length <= kLongestOpenablePath) return;
  bool temporary = where != 0 && where != 1;
  fprintf(g_generator.errors ? g_generator.errors : stderr,
          "corvane: warning: with ExtractLocation %ld the longest path of an extracted archive "
          "would be %zu characters (assuming the %s %s, %zu characters), more than the %zu "
          "Windows opens: use shorter archive names%s\n",
          where, length, temporary ? "temporary folder" : "launcher folder",
          temporary ? kTypicalTemporaryFolder : kTypicalLauncherFolder,
          temporary ? kTypicalTemporaryLength : kTypicalLauncherLength, kLongestOpenablePath,
          where == 0 ? "" : ", a shorter main class or ExtractLocation 0");
}

// A launcher without a main class of the application's own starts the placeholder
// (or none): that is almost always a forgotten MainClass.
static bool HasMainClass(const PeImage& stub, const BuildRequest& request,
                         const BuildInputs& inputs) {
  if (request.allowPlaceholder) return true;
  std::map<int, std::u16string> strings = LauncherStrings(stub, inputs);
  if (!IsPlaceholderOrEmpty(strings[MainClass])) return true;
  return Fail(
      "%s: no main class: the launcher would start the placeholder " CORVANE_PLACEHOLDER_MAIN_CLASS
      " (give --set MainClass=NAME, or --allow-placeholder)",
      request.output.empty() ? "the launcher" : request.output.c_str());
}

// ---- Reporting what was written ----------------------------------------------------

static std::string KeyText(const ResourceKey& key) {
  return key.named ? "\"" + Utf16ToUtf8(key.name) + "\"" : std::to_string(key.id);
}

static const char* TypeName(const ResourceKey& type) {
  if (type.named) return type.name == kMarkTypeName ? "launcher mark" : "";
  switch (type.id) {
    case kTypeIcon:
      return "icon image";
    case kTypeBitmap:
      return "splash bitmap";
    case kTypeDialog:
      return "details dialog";
    case kTypeString:
      return "string table";
    case kTypeRcdata:
      return "archive table";
    case kTypeGroupIcon:
      return "icon group";
    case kTypeVersion:
      return "version information";
    case kTypeManifest:
      return "manifest";
    default:
      return "";
  }
}

// The count of the stub's archive table, which a build without archives keeps.
static uint32_t StubArchiveCount(const PeImage& stub) {
  const ResourceItem* table = FindResourceItem(stub, kTypeRcdata, 1);
  uint32_t count = 0;
  return table && ReadArchiveCount(stub, *table, &count) ? count : 0;
}

static void PrintWritten(const PeImage& stub, const BuildInputs& inputs,
                         const WrittenImage& written) {
  printf("stub %s (%s, %llu bytes)\n", stub.path.c_str(), stub.pe32plus ? "PE32+" : "PE32",
         static_cast<unsigned long long>(stub.fileSize));
  for (size_t k = 0; k < written.sections.size(); k++) {
    const SectionHeader& s = written.sections[k];
    printf("section %-8.8s at file offset 0x%08x: %u bytes in the file, %u in memory%s\n", s.name,
           s.rawPointer, s.rawSize, s.virtualSize,
           k == written.resourceSection ? " (the resources, written)" : "");
  }
  for (const WrittenResource& r : written.resources)
    printf("resource %s %s%s%s: %llu bytes\n", KeyText(r.type).c_str(), KeyText(r.name).c_str(),
           *TypeName(r.type) ? ", " : "", TypeName(r.type),
           static_cast<unsigned long long>(r.size));
  for (const ArchiveInput& a : inputs.archives)
    printf("archive %s: %llu bytes from %s\n", CodePageToUtf8(a.name).c_str(),
           static_cast<unsigned long long>(a.size), a.path.c_str());
}

// One line: what was written (or, with --check, would be).
static void PrintSummary(const PeImage& stub, const BuildRequest& request,
                         const BuildInputs& inputs, const WrittenImage& written) {
  std::map<int, std::u16string> strings = LauncherStrings(stub, inputs);
  std::u16string stored = strings[MainClass];
  std::string mainClass =
      CodePageToUtf8(DescrambleSetting(IsEmptyStored(stored) ? "" : Utf16ToUtf8(stored).c_str()));
  uint32_t archives = request.archivesGiven ? static_cast<uint32_t>(inputs.archives.size())
                                            : StubArchiveCount(stub);
  std::string target = request.output.empty() ? "the launcher" : request.output;
  std::string from =
      inputs.mainClassFrom.empty() ? "" : " (from " + inputs.mainClassFrom + "'s manifest)";
  std::string folder = inputs.outputFolder.empty() ? ""
                                                   : (request.check ? "; would create the folder "
                                                                    : "; created the folder ") +
                                                         inputs.outputFolder;
  printf("%s %s: %s%llu bytes, %s%s, main class %s%s, %u archive%s%s%s\n",
         request.check ? "checked" : "wrote", target.c_str(), request.check ? "would be " : "",
         static_cast<unsigned long long>(written.fileSize), ArchitectureName(stub.pe32plus),
         request.console ? " console" : "", mainClass.empty() ? "(none)" : mainClass.c_str(),
         from.c_str(), archives, archives == 1 ? "" : "s", folder.c_str(),
         request.check ? "; nothing written" : "");
}

// A console launcher shows no splash screen: a bitmap asked for is refused, and the
// stub's is left out (the launcher would not show it either).
static bool PrepareConsoleLauncher(BuildRequest* request) {
  if (!request->console) return true;
  if (request->splashGiven && request->splash != "none") {
    if (request->splashOrigin.empty())
      return UsageError("build: --console: a console launcher shows no splash screen (--splash)");
    return Fail("%s: a console launcher shows no splash screen ([Splash] Bitmap)",
                request->splashOrigin.c_str());
  }
  request->splashGiven = true;
  request->splash = "none";
  return true;
}

static bool Build(const BuildRequest& given, const char* argv0) {
  BuildRequest request = given;
  BuildInputs inputs;
  bool fixedDate;
  int64_t sourceDate;
  if (!SourceDate(&fixedDate, &sourceDate) || !ApplyConfigFile(&request) ||
      !PrepareConsoleLauncher(&request))
    return false;
  if (request.output.empty() && !request.check)
    return UsageError("build: no output given (-o OUT.exe, or Output= in [Build] of --config)");
  bool byArchitecture = request.stub.empty();  // the prebuilt launcher of --arch
  if (!StoredTexts(request, &inputs.overrides) || !PrepareVersionInfo(request, &inputs) ||
      !PrepareFiles(request, fixedDate ? &sourceDate : nullptr, &inputs) ||
      !ChooseStub(&request, argv0) || !CheckOutputPath(request, &inputs))
    return false;
  std::vector<WatchedInput> watched;
  for (const ArchiveInput& archive : inputs.archives)
    watched.push_back({archive.path, archive.facts});
  PeImage stub;
  WrittenImage written = {};
  std::string target = request.output.empty() ? "the launcher" : request.output;
  SetFailureOrigin(request.stubOrigin);
  bool opened = OpenPeImage(request.stub, &stub) && CheckLauncherMark(stub) &&
                (!byArchitecture || StubOfArchitecture(stub, request.arch));
  SetFailureOrigin("");
  bool ok = opened;
  if (ok) ChooseSearchOrder(stub, &inputs);
  ok = ok && TakeManifestMainClass(stub, request, &inputs);
  ok = ok && HasMainClass(stub, request, inputs) &&
       LauncherManifest(stub, request, &inputs.manifest);
  bool madeFolder = ok && !request.check && !inputs.outputFolder.empty();
  ok = ok && (request.check || MakeOutputFolder(inputs.outputFolder)) &&
       WriteLauncher(
           stub, LauncherResources(stub, request, inputs), watched, target,
           {request.check, &written, request.console ? uint16_t{kSubsystemConsole} : uint16_t{0}});
  if (!ok && madeFolder) RemoveMadeFolders(inputs.outputFolder, inputs.outputFolderTop);
  if (ok) WarnWithoutCurrentRuntime(stub, inputs);
  if (ok) WarnOfLongExtractionPaths(stub, request, inputs);
  if (ok) CheckMainClassIsThere(stub, request, inputs);
  if (ok && request.verbose) PrintWritten(stub, inputs, written);
  if (ok && !request.quiet) PrintSummary(stub, request, inputs, written);
  ClosePeImage(&stub);
  return ok;
}

int BuildCommand(int argc, char** argv, const char* argv0) {
  BuildRequest request = {};
  bool help;
  if (!ParseBuildArguments(argc, argv, &request, &help)) {
    if (g_generator.failureStatus != 2) return 1;  // an input refused, not a usage error
    fputs("(corvane build --help shows the options)\n", stderr);
    return 2;
  }
  if (help) {
    fputs(BuildHelp().c_str(), stdout);
    return 0;
  }
  return Build(request, argv0) ? 0 : (g_generator.failureStatus ? g_generator.failureStatus : 1);
}
