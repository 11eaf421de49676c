// Loads arbitrary bytes as the preferences file at start-up and applies them as the program does
// (LoadPrefs, then UseLoadedPrefs), then encodes them as a save at quit would. The file lives in a directory on tmpfs
// (/dev/shm when there is one), so a run costs no disk access.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/prefs.h"
#include "config/prefs_file.h"

namespace {

class QuietHooks : public zm::PrefsHooks {
 public:
  void ReportProblem(const std::string&) override {}
};

std::string MakeDirectory() {
  std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/zm_prefs_fuzz_XXXXXX" : "/tmp/zm_prefs_fuzz_XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietHooks hooks;
  static const std::string dir = [] {
    zm::SetPrefsHooks(&hooks);
    std::fclose(stdout);
    return MakeDirectory();
  }();
  static const std::string file = dir + "/" + zm::kPrefsFileName;
  static const bool cleanup = [] {
    // The directory goes when the fuzzer ends.
    return std::atexit([] {
      std::remove(file.c_str());
      rmdir(dir.c_str());
    }) == 0;
  }();
  (void)cleanup;
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  zm::ResetPrefsState();
  zm::SetPrefsDirectory(dir);
  zm::SetDefaultPrefValues();
  const int loaded = zm::LoadPrefs();
  zm::UseLoadedPrefs(loaded);
  if (zm::PrefList.PrefDataRange < 1) std::abort();
  // What a save at quit would write, encoded in memory (the file itself is not written again).
  zm::PrefsImage image;
  zm::ConvertPrefsToBig(&image);
  zm::SetPrefsDirectory("");
  return 0;
}
