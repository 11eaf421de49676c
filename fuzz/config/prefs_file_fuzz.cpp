// libFuzzer target for the preferences-file reader: any bytes decode without fault, the range
// checks leave every count in range, and a checked record survives an encode and decode unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/prefs.h"

namespace {

class QuietHooks : public zm::PrefsHooks {
 public:
  void ReportProblem(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietHooks hooks;
  zm::SetPrefsHooks(&hooks);
  zm::v4Prefs record;
  if (!zm::DecodePrefsImage(data, size, &record)) return 0;
  zm::CheckPrefsRecord(&record);
  if (record.PrefMaxTimers < 1 || record.PrefMaxTimers > zm::kPrefMaxTimersLimit) std::abort();
  for (int32_t count : record.PrefObjectColorCounts) {
    if (count < 0 || count > zm::kPrefColorsPerList) std::abort();
  }
  if (zm::CheckPrefsRecord(&record) != 0) std::abort();  // a checked record stays checked

  zm::PrefsImage first;
  zm::EncodePrefsImage(record, &first);
  zm::v4Prefs again;
  if (!zm::DecodePrefsImage(first.bytes, zm::kPrefsFileSize, &again)) std::abort();
  zm::PrefsImage second;
  zm::EncodePrefsImage(again, &second);
  if (std::memcmp(first.bytes, second.bytes, zm::kPrefsFileSize) != 0) std::abort();
  return 0;
}
