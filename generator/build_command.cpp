// Building a launcher from a request: names and ids are checked first, so that a
// mistyped option is reported before any file is read; then the archives, the
// splash and the stub. The settings table's types decide how a value is stored.
#include "generator/build_command.h"

#include <ctype.h>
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
#include "generator/image_writer.h"
#include "generator/pe_image.h"
#include "generator/platform.h"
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
    R"(usage: corvane build -o OUT.exe [--launcher STUB.exe] [--config FILE] [--set NAME=VALUE]...
                     [--archive PATH]... [--splash BITMAP.bmp|none] [--message ID=TEXT]...
                     [--utf8] [--allow-placeholder]

  -o, --output OUT.exe   the launcher to write (written whole or not at all)
  --launcher STUB.exe    the prebuilt launcher to start from; default: launcher.exe beside
                         corvane (launcher64.exe is the 64-bit one)
  --config FILE          INI file with [Settings] NAME=VALUE, [Messages] ID=TEXT,
                         [Archives] one path per line, [Splash] Bitmap=PATH; relative paths
                         resolve against the file's folder; the command line wins
  --set NAME=VALUE       a setting by its name (JvmOptions, MainClass, ...) or id ({settings});
                         stored as given, empty as "<null>" (number and boolean settings
                         cannot be empty); MainClass in dotted form, at most
                         80 characters, is stored scrambled; other settings keep the stub's
  --archive PATH         an archive for the archive table, in order, named by its file name;
                         none given: the stub's archive table stays
  --splash BITMAP.bmp    a Windows BMP file as the splash bitmap; 'none' removes the stub's
  --message ID=TEXT      message ID ({messages}), stored as typed (\n is the launcher's line break);
                         at most the %s conversions of the built-in text (no flags, width or
                         precision), %% for a percent sign; at most 4095 characters
  --allow-placeholder    write the launcher even though MainClass is the placeholder
                         or empty (refused otherwise)
  --utf8                 the launcher's manifest makes UTF-8 its code page (Windows 10 1903
                         and later), so folders and arguments in any script reach the
                         application whole; older systems ignore it

Texts are UTF-8 and must be representable in the launcher's code page (Windows-1252).

SOURCE_DATE_EPOCH, when set, makes a build reproducible: the archives carry its time
(whole seconds since 1970-01-01 UTC) instead of their files' last-write times, each
with a fraction of that second taken from the archive's bytes, so that a launcher
never takes a changed archive of the same size for its extracted copy. A value that
is not digits only (at most 253402300799) is refused.
The launcher's image may hold at most {pe32} MiB with a 32-bit stub and {pe32plus} MiB with a
64-bit one (archives, splash and the stub together): Windows cannot start larger ones.

Exit status: 0 written; 2 a malformed command line (unknown option, a missing argument,
an unknown setting name or message id); 1 an input that is refused or a failure while
writing (nothing is written then).

Finding Java: JvmSearchOrder names the searches, in order: 0 the JvmPath list, 1-4 the
registry keys of Java 8 and earlier, 5 JAVA_HOME, 6 the keys that current runtimes
write (Oracle 9 and later, Temurin, Microsoft, Zulu, Liberica, Corretto; the newest
wins). The stored default "01234" finds none of today's runtimes; "0123456" finds every
runtime the launcher knows. JvmVersion lists minimums and limits, ';'-separated, all of which a
registered runtime must meet: 1.8 or >=17 or >=11;<21. A version counts by its first
four numbers, so 17.0.9.9 is below 21 and above 17; zulu-17 counts as 17. Write <9.0
rather than <9: a text of two characters takes no operator.
)";

static std::string BuildHelp() {
  std::string help = kBuildHelp;
  help.replace(help.find("{settings}"), strlen("{settings}"), SettingIdRange());
  help.replace(help.find("{messages}"), strlen("{messages}"), MessageIdRange("-"));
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
static bool SameNameIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t k = 0; k < a.size(); k++)
    if (tolower(static_cast<unsigned char>(a[k])) != tolower(static_cast<unsigned char>(b[k])))
      return false;
  return true;
}

// Names in an INI file are case-insensitive, as Windows reads INI files; on the
// command line they are exact.
static bool FindSetting(const Assignment& a, const SettingDefinition** setting) {
  long number;
  bool byId = ParseNumber(a.key, &number);
  for (const SettingDefinition& definition : kSettingDefinitions) {
    bool named =
        a.fromFile ? SameNameIgnoringCase(a.key, definition.name) : a.key == definition.name;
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

// The stored UTF-16 text of a setting: "<null>" for empty, a scrambled one scrambled.
static bool StoredSetting(const SettingDefinition& setting, const Assignment& a,
                          std::u16string* stored) {
  std::string what = a.origin + " " + setting.name;
  if (a.value.empty() && (setting.type == SETTING_NUMBER || setting.type == SETTING_BOOLEAN))
    return Fail("%s: needs a value (an empty %s would read as %s)", what.c_str(),
                setting.type == SETTING_NUMBER ? "number" : "boolean",
                setting.type == SETTING_NUMBER ? "0" : "true");
  if (a.value.empty()) {
    *stored = u"<null>";
    return true;
  }
  if (setting.type != SETTING_SCRAMBLED) return StorableText(a.value, what, stored);
  std::string bytes;
  if (!CodePageText(a.value, what, &bytes)) return false;
  if (bytes.size() > kLongestMainClass)
    return Fail("%s: %zu characters, but a main class name has at most %zu", what.c_str(),
                bytes.size(), kLongestMainClass);
  char scrambled[2 * kLongestMainClass + 1];
  ScrambleSetting(bytes.c_str(), scrambled);
  stored->assign(scrambled, scrambled + strlen(scrambled));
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
};

// sourceDate: the seconds of SOURCE_DATE_EPOCH, or null when it is not set.
static bool PrepareFiles(const BuildRequest& request, const int64_t* sourceDate,
                         BuildInputs* inputs) {
  if (request.archivesGiven &&
      !PrepareArchives(request.archives, request.archiveOrigins, &inputs->archives))
    return false;
  bool removeSplash = request.splashGiven && request.splash == "none";
  BitmapFacts bitmapFacts;
  if (request.splashGiven && !removeSplash &&
      !PrepareBitmap(request.splash, request.splashOrigin, &inputs->bitmap, &bitmapFacts))
    return false;
  return !sourceDate || SetSourceDateTimes(*sourceDate, &inputs->archives);
}

// The stub, by default launcher.exe beside the tool; the output may be none of the inputs.
static bool ChooseStub(BuildRequest* request, const BuildInputs& inputs, const char* argv0) {
  if (request->stub.empty()) {
    std::string folder = ToolFolder(argv0);
    request->stub = JoinPath(folder.empty() ? "." : folder, "launcher.exe");
    FileFacts facts;
    if (!StatFile(request->stub, &facts))
      return Fail("no prebuilt launcher at %s (give one with --launcher STUB.exe)",
                  request->stub.c_str());
  }
  FileFacts output, folder;
  if (StatFile(request->output, &output) && !output.regular)
    return Fail("%s: not a file (a folder?); -o names the launcher to write",
                request->output.c_str());
  std::string outputFolder = FolderOf(request->output);
  if (!StatFile(outputFolder, &folder) || folder.regular)
    return Fail("%s: no such folder for the output %s", outputFolder.c_str(),
                request->output.c_str());
  // Each input with the INI line that named it, if one did.
  std::vector<std::pair<std::string, std::string>> paths = {{request->stub, ""}};
  if (!request->config.empty()) paths.push_back({request->config, ""});
  for (const ArchiveInput& archive : inputs.archives)
    paths.push_back({archive.path, archive.origin});
  if (!inputs.bitmap.empty()) paths.push_back({request->splash, request->splashOrigin});
  for (const auto& input : paths)
    if (SameFile(input.first, request->output))
      return Fail("%s: the output would overwrite an input (%s%s%s)", request->output.c_str(),
                  input.first.c_str(), input.second.empty() ? "" : ", named at ",
                  input.second.c_str());
  return true;
}

// ---- Resources ----------------------------------------------------------------------

// A resource of type with the numeric name id; id < 0: with any name.
static bool IsResource(const ResourceItem& item, uint16_t type, int id) {
  return !item.type.named && item.type.id == type &&
         (id < 0 || (!item.name.named && item.name.id == id));
}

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

// The stub's manifest with the UTF-8 code page entry; false (reported) when the stub
// has no manifest with Windows settings to put it in.
static bool Utf8Manifest(const PeImage& stub, std::vector<Piece>* manifest) {
  for (const ResourceItem& item : stub.resources) {
    if (!IsResource(item, kTypeManifest, 1)) continue;
    std::string xml;
    if (!ReadResource(stub, item, &xml)) return false;
    size_t end = xml.find(kWindowsSettingsEnd);
    if (end == std::string::npos)
      return Fail("%s: --utf8: the launcher's manifest has no <windowsSettings>",
                  stub.path.c_str());
    if (xml.find("<activeCodePage") == std::string::npos) xml.insert(end, kUtf8CodePage);
    *manifest = {{xml, "", 0, 0}};
    return true;
  }
  return Fail("%s: --utf8: the launcher has no manifest", stub.path.c_str());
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
    items.push_back(item);
  }
  for (ResourceItem& item : StringTableItems(LauncherStrings(stub, inputs))) items.push_back(item);
  items.push_back(NewResource(kTypeDialog, {{DetailsDialogBytes(), "", 0, 0}}));
  if (request.archivesGiven)
    items.push_back(NewResource(kTypeRcdata, ArchiveTablePieces(inputs.archives)));
  if (!inputs.bitmap.empty()) items.push_back(NewResource(kTypeBitmap, inputs.bitmap));
  if (!inputs.manifest.empty()) items.push_back(NewResource(kTypeManifest, inputs.manifest));
  return items;
}

// A launcher that searches neither JAVA_HOME (5) nor the keys current runtimes write
// (6), and has no JvmPath, finds only runtimes of the Java 8 era: one warning line;
// the launcher is written all the same.
static void WarnWithoutCurrentRuntime(const PeImage& stub, const BuildInputs& inputs) {
  std::map<int, std::u16string> strings = LauncherStrings(stub, inputs);
  std::u16string order = strings[JvmSearchOrder], path = strings[JvmPath];
  if (order == u"<null>") order.clear();
  if ((!path.empty() && path != u"<null>") || order.find_first_of(u"56") != std::u16string::npos)
    return;
  fprintf(g_generator.errors ? g_generator.errors : stderr,
          "corvane: warning: JvmSearchOrder \"%s\" finds no current Java runtime (neither 5 "
          "for JAVA_HOME nor 6 for the keys current runtimes write, and no JvmPath); use "
          "--set JvmSearchOrder=0123456\n",
          Utf16ToUtf8(order).c_str());
}

// A launcher without a main class of the application's own starts the placeholder
// (or none): that is almost always a forgotten MainClass.
static bool HasMainClass(const PeImage& stub, const BuildRequest& request,
                         const BuildInputs& inputs) {
  if (request.allowPlaceholder) return true;
  std::map<int, std::u16string> strings = LauncherStrings(stub, inputs);
  const std::u16string& stored = strings[MainClass];
  const char* placeholder = CORVANE_PLACEHOLDER_MAIN_CLASS_STORED;
  if (!stored.empty() && stored != u"<null>" &&
      stored != std::u16string(placeholder, placeholder + strlen(placeholder)))
    return true;
  return Fail(
      "%s: no main class: the launcher would start the placeholder " CORVANE_PLACEHOLDER_MAIN_CLASS
      " (give --set MainClass=NAME, or --allow-placeholder)",
      request.output.c_str());
}

static bool Build(const BuildRequest& given, const char* argv0) {
  BuildRequest request = given;
  BuildInputs inputs;
  bool fixedDate;
  int64_t sourceDate;
  if (!SourceDate(&fixedDate, &sourceDate) || !ApplyConfigFile(&request) ||
      !StoredTexts(request, &inputs.overrides) ||
      !PrepareFiles(request, fixedDate ? &sourceDate : nullptr, &inputs) ||
      !ChooseStub(&request, inputs, argv0))
    return false;
  std::vector<WatchedInput> watched;
  for (const ArchiveInput& archive : inputs.archives)
    watched.push_back({archive.path, archive.facts});
  PeImage stub;
  bool ok = OpenPeImage(request.stub, &stub) && CheckLauncherMark(stub) &&
            HasMainClass(stub, request, inputs) &&
            (!request.utf8 || Utf8Manifest(stub, &inputs.manifest)) &&
            WriteLauncher(stub, LauncherResources(stub, request, inputs), watched, request.output);
  if (ok) WarnWithoutCurrentRuntime(stub, inputs);
  ClosePeImage(&stub);
  return ok;
}

int BuildCommand(int argc, char** argv, const char* argv0) {
  BuildRequest request = {};
  bool help;
  if (!ParseBuildArguments(argc, argv, &request, &help)) {
    fputs("(corvane build --help shows the options)\n", stderr);
    return 2;
  }
  if (help) {
    fputs(BuildHelp().c_str(), stdout);
    return 0;
  }
  return Build(request, argv0) ? 0 : (g_generator.failureStatus ? g_generator.failureStatus : 1);
}
