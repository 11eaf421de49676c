#include "engine/table_generators.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

// The points a reload of the package gives for a generated descriptor `text`, and the part of
// them the generator writes: all of them for the whole table, else those of the appended segment
// (whose tokens start at `appendedAt`), as the whole descriptor run from a zeroed table gives
// them. When a number list was turned into curve form, or an unfinished last segment of the old
// text takes the new segment's tokens, the whole table is written.
struct ReloadedPoints {
  std::vector<float> points = std::vector<float>(kTablePoints, 0.0f);
  int64_t first = 0;
  int64_t end = kTablePoints;
};
ReloadedPoints AsReloaded(const std::string& text, int type, float range, bool whole,
                          size_t appendedAt, bool converted) {
  ReloadedPoints r;
  DescriptorWrites w;
  w.fromToken = appendedAt;
  RunDescriptor(text, type, r.points.data(), range, &w);
  if (!whole && !converted && !w.straddled) {
    r.first = w.first;
    r.end = w.end;
  }
  return r;
}

void WriteReloaded(_tab* tab, const ReloadedPoints& r) {
  if (r.first < r.end)
    std::copy(r.points.begin() + r.first, r.points.begin() + r.end, tab->tabValues + r.first);
}

size_t TokensOf(const std::string& text) {
  return static_cast<size_t>(CountDescriptorTokens(text));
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
  const std::string base = sp.whole ? std::string() : BaseForAppend(tab, R);
  const std::string text = sp.whole ? segment : AppendDescriptorSegment(base, segment);
  if (!DescriptorFits(text)) {
    WarnAlert(kAlertTableSettings);
    return false;
  }
  // The points are those the descriptor gives when the package is read again: the whole table
  // from scratch, a selection by its own segment, which is the last one and so the one that
  // decides its points.
  const ReloadedPoints fresh =
      AsReloaded(text, 0, R, sp.whole, TokensOf(base), tab->tabType == 1);

  {
    // The tick stores into tables and learns their input range: the undo copy is taken inside
    // the pause that writes the points.
    EnginePause pause;
    hooks.StoreTableEdit(index, 1);
    WriteReloaded(tab, fresh);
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
  std::string base;
  if (sp.whole) {
    text.assign(typed);
  } else {
    std::string segment = "nofs," + FormatInt(c) + "," + F4(Units(sp.start, R)) + "," +
                          F4(Units(sp.count, R)) + ",";
    segment += typed;
    base = BaseForAppend(tab, R);
    text = AppendDescriptorSegment(base, segment);
  }
  if (!DescriptorFits(text)) {
    WarnAlert(kAlertTableSettings);
    return false;
  }
  // As read again from the package: the whole table is the number list, a selection its
  // "nofs" segment.
  const ReloadedPoints fresh =
      AsReloaded(text, sp.whole ? 1 : 0, R, sp.whole, TokensOf(base), tab->tabType == 1);

  {
    EnginePause pause;
    hooks.StoreTableEdit(index, 1);
    WriteReloaded(tab, fresh);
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
    WriteReloaded(tab, AsReloaded(text, 0, R, true, 0, false));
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
