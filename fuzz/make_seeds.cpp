// Makes the seeds that only the current generator can make, at build time, so they
// cannot go stale: for pe_reader the smallest stub of each format with the
// launcher's mark, and launchers the generator writes from them with settings,
// messages, an archive, a splash bitmap, a non-square icon and version information;
// for the ini_reader target the marked stub its builds start from and an icon for
// Icon= (in FOLDER/files, which holds no seeds). Every seed is then read back as
// inspect reads it and must pass the mark check, or the build fails.
// It also writes the icon_reader target's icons and a version resource for
// version_info.
//   fuzz_make_seeds FOLDER   writes FOLDER/<target>/* and FOLDER/files/*
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fixtures.h"
#include "generator/build_command.h"
#include "generator/image_writer.h"
#include "generator/pe_image.h"
#include "generator/version_info.h"

namespace {

// The smallest image the PE reader opens: headers and one code section.
std::string BareStub(bool pe32plus) {
  size_t optionalSize = pe32plus ? 240 : 224;
  std::string image(0x400, '\0');
  image[0] = 'M', image[1] = 'Z';
  Put(&image, 60, 64, 4);
  image.replace(64, 4, std::string("PE\0\0", 4));
  Put(&image, 68, pe32plus ? 0x8664 : 0x14C, 2);
  Put(&image, 70, 1, 2);
  Put(&image, 84, optionalSize, 2);
  size_t o = 88;
  Put(&image, o, pe32plus ? 0x20B : 0x10B, 2);
  Put(&image, o + 32, 0x1000, 4);
  Put(&image, o + 36, 0x200, 4);
  Put(&image, o + 56, 0x2000, 4);
  Put(&image, o + 60, 0x200, 4);
  Put(&image, o + (pe32plus ? 108 : 92), 16, 4);
  size_t s = o + optionalSize;
  image.replace(s, 8, std::string(".text\0\0\0", 8));
  Put(&image, s + 8, 0x100, 4);
  Put(&image, s + 12, 0x1000, 4);
  Put(&image, s + 16, 0x200, 4);
  Put(&image, s + 20, 0x200, 4);
  Put(&image, s + 36, 0x60000020, 4);
  for (int k = 0; k < 256; k++) image[0x200 + k] = static_cast<char>(0xC3 ^ k);
  return image;
}

// An icon file of 32-bit DIB images, each width x height with its mask.
std::string Icon(const std::vector<std::pair<int, int>>& sizes) {
  std::string file(6 + 16 * sizes.size(), '\0');
  Put(&file, 2, 1, 2);
  Put(&file, 4, sizes.size(), 2);
  for (size_t i = 0; i < sizes.size(); i++) {
    int width = sizes[i].first, height = sizes[i].second;
    size_t maskRow = (static_cast<size_t>(width) + 31) / 32 * 4;
    std::string dib(40 + static_cast<size_t>(width) * height * 4 + maskRow * height, '\0');
    Put(&dib, 0, 40, 4);
    Put(&dib, 4, width, 4);
    Put(&dib, 8, 2 * height, 4);
    Put(&dib, 12, 1, 2);
    Put(&dib, 14, 32, 2);
    size_t entry = 6 + 16 * i;
    file[entry] = static_cast<char>(width);
    file[entry + 1] = static_cast<char>(height);
    Put(&file, entry + 4, 1, 2);
    Put(&file, entry + 6, 32, 2);
    Put(&file, entry + 8, dib.size(), 4);
    Put(&file, entry + 12, file.size(), 4);
    file += dib;
  }
  return file;
}

bool Fails(const char* what, const std::string& path) {
  fprintf(stderr, "fuzz_make_seeds: %s: %s\n", path.c_str(), what);
  return true;
}

// The stub with the launcher's mark, written by the generator's own writer.
bool Mark(const std::string& bare, const std::string& marked) {
  PeImage image;
  if (!OpenPeImage(bare, &image)) return !Fails("the bare stub does not open", bare);
  bool written = WriteLauncher(image, {LauncherMarkResource()}, {}, marked);
  ClosePeImage(&image);
  return written || !Fails("the mark could not be written", marked);
}

bool Build(const std::string& stub, const std::string& out, const std::string& work) {
  std::vector<std::string> texts = {"build",
                                    "-o",
                                    out,
                                    "--launcher",
                                    stub,
                                    "--set",
                                    "MainClass=com.example.Main",
                                    "--set",
                                    "JvmOptions=-Xmx64m -Dname=\"a b\"",
                                    "--set",
                                    "JvmSearchOrder=0123456",
                                    "--set",
                                    "ClassPath=lib;plugins\\x.jar",
                                    "--message",
                                    "4=No runtime (min %s)",
                                    "--archive",
                                    work + "/app.jar",
                                    "--splash",
                                    work + "/splash.bmp",
                                    "--icon",
                                    work + "/app.ico",
                                    "--version-info",
                                    "FileVersion=1.2.3.4",
                                    "--version-info",
                                    "ProductVersion=2.0 beta",
                                    "--version-info",
                                    "ProductName=Seed",
                                    "--version-info",
                                    "CompanyName=Example & Co"};
  std::vector<char*> arguments;
  for (std::string& text : texts) arguments.push_back(&text[0]);
  // BuildCommand reads its arguments after the command name.
  return BuildCommand(static_cast<int>(arguments.size()) - 1, arguments.data() + 1, "corvane") ==
             0 ||
         !Fails("corvane build refused the seed", out);
}

// The seed opens as inspect opens it and carries the launcher's mark.
bool Accepted(const std::string& path) {
  PeImage image;
  if (!OpenPeImage(path, &image)) return !Fails("does not open", path);
  bool marked = CheckLauncherMark(image);
  ClosePeImage(&image);
  return marked || !Fails("carries no launcher mark", path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
    return 2;
  }
  std::string folder = argv[1], pe = folder + "/pe_reader", files = folder + "/files";
  for (const std::string& made : {folder, pe, files}) mkdir(made.c_str(), 0755);
  std::string work = ScratchFolder();
  std::string bitmap = SmallBitmap(), icon = Icon({{48, 32}, {16, 16}});
  WriteWhole(ScratchPath("app.jar"), "PK\5\6\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
  WriteWhole(ScratchPath("splash.bmp"), bitmap.data(), bitmap.size());
  WriteWhole(ScratchPath("app.ico"), icon.data(), icon.size());
  bool made = true;
  for (bool plus : {false, true}) {
    std::string bits = plus ? "64" : "32";
    std::string bare = ScratchPath("bare" + bits + ".exe"), stub = BareStub(plus);
    WriteWhole(bare, stub.data(), stub.size());
    std::string marked = pe + "/marked" + bits + ".exe",
                launcher = pe + "/launcher" + bits + ".exe";
    made = made && Mark(bare, marked) && Build(marked, launcher, work) && Accepted(marked) &&
           Accepted(launcher);
    if (made && !plus) {
      std::string bytes = ReadWhole(marked);
      WriteWhole(files + "/stub.exe", bytes.data(), bytes.size());
    }
  }
  WriteWhole(files + "/app.ico", icon.data(), icon.size());
  // icon_reader: icons of the sizes an application gives, square and not.
  std::string icons = folder + "/icon_reader", square = Icon({{32, 32}});
  mkdir(icons.c_str(), 0755);
  WriteWhole(icons + "/square.ico", square.data(), square.size());
  WriteWhole(icons + "/wide.ico", icon.data(), icon.size());
  // version_info: a resource as the generator writes it.
  std::string versions = folder + "/version_info", resource;
  mkdir(versions.c_str(), 0755);
  VersionInfo info = {{{"FileVersion", "1.2.3.4"}, {"ProductName", "Seed & Co"}},
                      0x0001000200030004ull,
                      0x0002000000000000ull};
  made = made && (VersionResourceBytes(info, &resource) ||
                  !Fails("the version resource could not be made", versions));
  WriteWhole(versions + "/resource.bin", resource.data(), resource.size());
  return made ? 0 : 1;
}
