#include "engine/table_generators.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/model.h"
#include "engine/table_descriptor.h"
#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "platform/alert_table.h"
#include "platform/hook_families.h"

namespace zm {

namespace {

TableEditHooks gDefaultTableHooks;
TableEditHooks* gTableHooks = nullptr;
const HookFamilyRegistration kTableEditHooksFamily{"TableEditHooks", [] { return gTableHooks != nullptr; }};

constexpr float kBandTop = 0.999999f;

_tab* TableAt(int index) {
  if (index < 0 || index >= kMaxTables || index >= gMaxTables) return nullptr;
  return TableList[index];
}

std::string F4(double v) { return FormatFixed(v, 4); }
std::string F2(double v) { return FormatFixed(v, 2); }

// A length or offset of `points` points in data units.
float Units(int points, float range) {
  return static_cast<float>(points) / static_cast<float>(kTablePoints) * range;
}

std::string_view InputText(const _tab* tab) {
  return FieldText(tab->tabInput, sizeof tab->tabInput);
}

// The descriptor a selection segment is appended to: a number list is turned into curve form.
std::string BaseForAppend(const _tab* tab, float range) {
  if (tab->tabType == 1) return NumberListAsCurve(InputText(tab), range);
  return std::string(InputText(tab));
}

// The end of every successful generator.
void Finish(_tab* tab, const std::string& text) {
  CopyToField(tab->tabInput, sizeof tab->tabInput, text);
  tab->tabPoints = kTablePoints;
}

// Writes the points a reload of the package gives for a generated segment: `text` is the whole
// descriptor (whole table: the points start from zero, as a table read from a file does) or the
// appended segment alone.
void WriteAsReloaded(_tab* tab, bool whole, const std::string& text, int type, float range) {
  if (whole) std::fill(tab->tabValues, tab->tabValues + kTablePoints, 0.0f);
  RunDescriptor(text, type, tab->tabValues, range);
}

enum class GenShape { Linear, Log, Exp, Random };

bool GenerateCurve(int index, const TableGeneratorView& view, GenShape shape) {
  _tab* tab = TableAt(index);
  if (tab == nullptr) return false;
  TableEditHooks& hooks = GetTableEditHooks();

  const float R = UsableRange(view.range);
  const TableSpan sp = ComputeTableSpan(view);
  const bool inv = view.invert && shape != GenShape::Random;
  const float lo = sp.yLow * R;
  const float hi = sp.yHigh * R;

  const char* keyword = "lin";
  switch (shape) {
    case GenShape::Linear: keyword = sp.whole ? "lin" : "lofs"; break;
    case GenShape::Log:
      keyword = sp.whole ? (inv ? "exp" : "log") : (inv ? "xofs" : "gofs");
      break;
    case GenShape::Exp:
      keyword = sp.whole ? (inv ? "log" : "exp") : (inv ? "gofs" : "xofs");
      break;
    case GenShape::Random: keyword = sp.whole ? "rnd" : "rofs"; break;
  }
  const float first = inv ? hi : lo;
  const float last = inv ? lo : hi;
  std::string segment = keyword;
  segment += ',';
  if (!sp.whole) {
    segment += F4(Units(sp.start, R));
    segment += ',';
  }
  segment += F4(Units(sp.count, R)) + "," + F2(first) + "," + F2(last) + ";";
  const std::string text =
      sp.whole ? segment : AppendDescriptorSegment(BaseForAppend(tab, R), segment);
  if (!DescriptorFits(text)) {
    WarnAlert(kAlertTableSettings);
    return false;
  }

  {
    // The tick stores into tables and learns their input range: the undo copy is taken inside
    // the pause that writes the points.
    EnginePause pause;
    hooks.StoreTableEdit(index, 1);
    // The points are those the descriptor gives when the package is read again: the whole
    // table from scratch, a selection by its own segment, which is the last one and so the one
    // that decides its points.
    WriteAsReloaded(tab, sp.whole, sp.whole ? text : segment, 0, R);
    Finish(tab, text);
    tab->tabType = 0;
  }
  hooks.ShowSelectedTable(index);
  hooks.SetConfigChanged();
  return true;
}

}  // namespace

void SetTableEditHooks(TableEditHooks* hooks) { gTableHooks = hooks; }
TableEditHooks& GetTableEditHooks() {
  return gTableHooks != nullptr ? *gTableHooks : gDefaultTableHooks;
}

TableSpan ComputeTableSpan(const TableGeneratorView& view) {
  if (view.selectWidth == 0.0f && view.selectHeight == 0.0f)
    return TableSpan{0, kTablePoints, 0.0f, kBandTop, true};
  const float W = view.viewWidth;
  const float H = view.viewHeight - 10.0f;
  const float points = static_cast<float>(kTablePoints);
  const int x0 = CheckIRange(TruncToInt(view.selectX / W * points), kTablePoints);
  const int x1 =
      CheckIRange(TruncToInt((view.selectX + view.selectWidth) / W * points), kTablePoints);
  const float yA = CheckFRange(kBandTop - view.selectY / H, kBandTop);
  const float yB = CheckFRange(kBandTop - (view.selectY + view.selectHeight) / H, kBandTop);
  TableSpan sp;
  sp.start = x0 < x1 ? x0 : x1;
  sp.count = x0 < x1 ? x1 - x0 : x0 - x1;
  sp.yLow = yA < yB ? yA : yB;
  sp.yHigh = yA < yB ? yB : yA;
  sp.whole = false;
  return sp;
}

bool GenerateLinearTable(int index, const TableGeneratorView& view) {
  return GenerateCurve(index, view, GenShape::Linear);
}
bool GenerateLogTable(int index, const TableGeneratorView& view) {
  return GenerateCurve(index, view, GenShape::Log);
}
bool GenerateExpTable(int index, const TableGeneratorView& view) {
  return GenerateCurve(index, view, GenShape::Exp);
}
bool GenerateRandomTable(int index, const TableGeneratorView& view) {
  return GenerateCurve(index, view, GenShape::Random);
}

bool GenerateScriptTable(int index, const TableGeneratorView& view, std::string_view numbers) {
  _tab* tab = TableAt(index);
  if (tab == nullptr) return false;
  TableEditHooks& hooks = GetTableEditHooks();
  hooks.EndNumbersEdit();

  const std::string_view typed = CutUtf8(numbers, kMaxNumbersText);
  if (typed.empty()) {
    WarnAlert(kAlertNoNumbers);
    return false;
  }
  if (typed.find(';') == std::string_view::npos) {
    WarnAlert(kAlertNumberFormat);
    return false;
  }
  // The text becomes the descriptor, which the tables file stores between "|" separators.
  if (typed.find('|') != std::string_view::npos) {
    WarnAlert(kAlertPipeCharacter);
    return false;
  }

  const float R = UsableRange(view.range);
  const TableSpan sp = ComputeTableSpan(view);
  DescriptorTokens t;
  SplitDescriptor(typed, &t);
  const int c = static_cast<int>(t.tokens.size());

  std::string text;
  std::string segment;
  if (sp.whole) {
    text.assign(typed);
  } else {
    segment = "nofs," + FormatInt(c) + "," + F4(Units(sp.start, R)) + "," +
                          F4(Units(sp.count, R)) + ",";
    segment += typed;
    text = AppendDescriptorSegment(BaseForAppend(tab, R), segment);
  }
  if (!DescriptorFits(text)) {
    WarnAlert(kAlertTableSettings);
    return false;
  }

  {
    EnginePause pause;
    hooks.StoreTableEdit(index, 1);
    // As read again from the package: the whole table is the number list, a selection its
    // "nofs" segment.
    WriteAsReloaded(tab, sp.whole, sp.whole ? text : segment, sp.whole ? 1 : 0, R);
    tab->tabNumberCount = c;
    Finish(tab, text);
    if (sp.whole)
      tab->tabType = 1;
    else if (tab->tabType == 1)
      tab->tabType = 0;  // the list was turned into curve form before the append
  }
  hooks.ShowSelectedTable(index);
  hooks.SetConfigChanged();
  return true;
}

bool GenerateScaledTable(int index, const TableGeneratorView& view) {
  _tab* tab = TableAt(index);
  if (tab == nullptr) return false;
  TableEditHooks& hooks = GetTableEditHooks();

  // The tick learns the range into the table while it runs: read it and write the table inside
  // one pause, so the points and the descriptor come from the same range.
  const auto scale = [&]() -> bool {
    const float mn = tab->tabInputMin;
    const float mx = tab->tabInputMax;
    if (!std::isfinite(mn) || !std::isfinite(mx)) return false;
    const int64_t a = TruncToInt(mn * static_cast<float>(kTablePoints));
    const int64_t b = TruncToInt(mx * static_cast<float>(kTablePoints));
    const int64_t span = b - a;
    if (span < 0) return false;  // nothing learned since the last reset

    const float R = UsableRange(view.range);
    const bool inv = view.invert;
    const std::string r2 = F2(R);
    std::string text;
    if (!inv) {
      if (mn > 0.0f)
        text = "lin," + F4(mn * R) + ",0,0,lin," + F4((mx - mn) * R) + ",0," + r2 + ",lin," +
               F4((1.0f - mx) * R) + "," + r2 + "," + r2 + ";";
      else
        text = "lin," + F4(mx * R) + ",0," + r2 + ",lin," + F4((1.0f - mx) * R) + "," + r2 + "," +
               r2 + ";";
    } else {
      if (mn > 0.0f)
        text = "lin," + F4(mn * R) + "," + r2 + "," + r2 + ",lin," + F4((mx - mn) * R) + "," + r2 +
               ",0,lin," + F4((1.0f - mx) * R) + ",0,0;";
      else
        text = "lin," + F4(mx * R) + "," + r2 + ",0,lin," + F4((1.0f - mx) * R) + ",0,0;";
    }

    // The points are those the descriptor gives when the package is read again.
    WriteAsReloaded(tab, true, text, 0, R);
    tab->tabType = 0;
    Finish(tab, text);
    return true;
  };
  {
    EnginePause pause;
    hooks.StoreTableEdit(index, 1);
    if (!scale()) return false;
  }
  hooks.ShowSelectedTable(index);
  hooks.SetConfigChanged();
  return true;
}

}  // namespace zm
