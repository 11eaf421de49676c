// The table descriptor language on arbitrary text: rebuilding the points, the rewrites for a new
// data range (and whether they reshape the curve) and for number lists, and the upgrade of old
// tables must stay inside the table and its descriptor field whatever the text, type and ranges.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/model.h"
#include "engine/table.h"
#include "engine/table_descriptor.h"
#include "platform/alerts.h"
#include "platform/text.h"

namespace {

class QuietPresenter : public zm::AlertPresenter {
 public:
  int Present(const zm::AlertSpec&) override { return 1; }
};

float RangeFrom(uint8_t b) {
  static const float kRanges[] = {127.0f, 1000.0f, 1.0f, 0.5f, 16383.0f, 0.0f, -1.0f,
                                  1e-30f, 3e38f,   NAN,   INFINITY, 7.0f, 100000.0f, 64.0f};
  return kRanges[b % (sizeof kRanges / sizeof kRanges[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietPresenter presenter;
  static zm::_tab* table = zm::AllocateTable();
  if (table == nullptr || size < 3) return 0;
  zm::SetAlertPresenter(&presenter);
  const uint8_t flags = data[0];
  const float range = RangeFrom(data[1]);
  const float newRange = RangeFrom(data[2]);
  const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

  zm::CopyToField(table->tabInput, sizeof table->tabInput, text);
  table->tabType = flags & 1;
  table->tabPoints = zm::kTablePoints;
  zm::RegenerateTable(table, range);
  for (float v : table->tabValues)
    if (!std::isfinite(v)) __builtin_trap();

  zm::gDataRange = newRange;
  switch ((flags >> 1) & 3) {
    case 0:
      // Whether the change reshapes the curve, asked first as the Preferences window asks it.
      (void)zm::RangeChangeReshapes(table, range, newRange);
      zm::ChangeTableDescriptor2NewRange(table, range);
      break;
    case 1: zm::RegenerateNumberDescriptor(table); break;
    case 2:
      table->tabPoints = 1 + (flags >> 3) * 100;
      zm::UpdateTableToVersion3(table, range);
      break;
    default: break;
  }
  if (std::memchr(table->tabInput, 0, sizeof table->tabInput) == nullptr) __builtin_trap();
  zm::RegenerateTable(table, newRange);
  zm::gDataRange = 127.0f;
  zm::SetAlertPresenter(nullptr);
  return 0;
}
