// The generator's INI reader, reached through `corvane build --config`: the input
// is the configuration file, and the build goes on with what it gives (setting and
// message checks, archives, splash bitmap) into the smallest stub, so a
// configuration that passes every check also writes a launcher. Inputs holding a
// '/' are not run: every path the file names then stays inside the scratch folder,
// which holds only regular files.
#include <string.h>

#include <string>
#include <vector>

#include "generator/build_command.h"
#include "generator/pe_image.h"
#include "generator/platform.h"

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fixtures.h"
#include "fuzz/fuzz_generator.h"

namespace {

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  // The smallest stub with the launcher's mark, made by the build (fuzz_make_seeds).
  std::string stub = ReadWhole(CORVANE_FUZZ_SEEDS "/files/stub.exe");
  FUZZ_CHECK(!stub.empty(), "no stub in %s/files/stub.exe (build fuzz_seeds)", CORVANE_FUZZ_SEEDS);
  std::string icon = ReadWhole(CORVANE_FUZZ_SEEDS "/files/app.ico");
  FUZZ_CHECK(!icon.empty(), "no icon in %s/files/app.ico", CORVANE_FUZZ_SEEDS);
  WriteWhole(ScratchPath("app.ico"), icon.data(), icon.size());
  std::string bitmap = SmallBitmap();
  WriteWhole(ScratchPath("stub.exe"), stub.data(), stub.size());
  WriteWhole(ScratchPath("splash.bmp"), bitmap.data(), bitmap.size());
  WriteWhole(ScratchPath("app.jar"), "PK\5\6", 4);
  WriteWhole(ScratchPath("lib.jar"), "", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (memchr(data, '/', size)) return 0;
  Setup();
  QuietGenerator();
  std::string config = ScratchPath("config.ini"), stub = ScratchPath("stub.exe");
  std::string output = ScratchPath("out.exe");
  WriteWhole(config, data, size);
  std::vector<std::string> texts = {"-o", output, "--launcher", stub, "--config", config};
  std::vector<char*> arguments;
  for (std::string& text : texts) arguments.push_back(&text[0]);
  int status = BuildCommand(static_cast<int>(arguments.size()), arguments.data(), "corvane");
  FUZZ_CHECK(status == 0 || status == 1 || status == 2, "build ended with status %d", status);
  FUZZ_CHECK((status == 0) == (g_generator.failureStatus == 0),
             "status %d after a failure of status %d", status, g_generator.failureStatus);
  if (status == 0) {
    PeImage written;
    FUZZ_CHECK(OpenPeImage(output, &written), "the written launcher does not open");
    ClosePeImage(&written);
  }
  RemoveFile(output);
  return 0;
}
