#include "ui/table_editor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <string_view>

#include "engine/model.h"
#include "engine/table_descriptor.h"
#include "engine/table_generators.h"
#include "engine/timer.h"
#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "platform/alert_table.h"

namespace zm {

int gSelectedTable = 0;
bool gInvertTable = false;
float gSelectRect[4] = {0, 0, 0, 0};
bool gTableNameEdit = false;
bool gTableContentEdit = false;
bool gAutoScale = false;
bool gMouseDownInTable = false;
std::unique_ptr<_tab> gTableBuf;
TableEditBuffer gTableEditBuf;

namespace {
// The data range the clipboard's descriptor is written in.
float gTableBufRange = 0.0f;

// A record put back from the clipboard or an undo copy whose descriptor was written in another
// data range (the range changed since, or the copy comes from another configuration): the
// descriptor is rewritten into the current range, as a range change rewrites the tables of the
// list, so that reading the package back rebuilds the same curve. Points that are what a read
// gives are rebuilt with the new descriptor, while the tick waits, since the table is in use.
void FollowDataRange(_tab* t, float writtenIn) {
  if (writtenIn > 0.0f && writtenIn != gDataRange.load()) {
    EnginePause pause;
    ChangeTableDescriptor2NewRange(t, writtenIn);
  }
}
}  // namespace

namespace {

constexpr int kQuestionTableInUse = 4;
constexpr float kTopValue = 0.999999f;

TableEditorView gNoView;
TableEditorView* gView = &gNoView;

_tab* TableAt(int index) {
  if (index < 0 || index >= gMaxTables || index >= kMaxTables) return nullptr;
  return TableList[index];
}

// A heap record for a copy of a table; null when memory is short.
bool EnsureRecord(std::unique_ptr<_tab>& slot) {
  if (!slot) slot.reset(new (std::nothrow) _tab);
  return slot != nullptr;
}

std::string F2(double v) { return FormatFixed(v, 2); }

// The generators reach the editor through these.
class EditorGeneratorHooks : public TableEditHooks {
 public:
  void StoreTableEdit(int index, int mode) override { zm::StoreTableEdit(index, mode); }
  void ShowSelectedTable(int index) override { zm::ShowSelectedTable(index); }
  void SetConfigChanged() override { gConfigChanged = 1; }
  void EndNumbersEdit() override {
    gTableContentEdit = false;
    gView->EndNumbersEdit();
  }
};
EditorGeneratorHooks gGeneratorHooks;

// The end of every creator: the new table joins the popups and the list and is shown.
int FinishNewTable(int index, bool changed) {
  gView->TablePopupsChanged();
  gView->ListChanged();
  gView->SelectListRow(index);
  gTableNameEdit = false;
  ShowSelectedTable(index);
  if (changed) gConfigChanged = 1;
  return index;
}

// Appends a prepared record to the list under the pause; false (record freed) when full.
bool AppendTable(_tab* tab) {
  if (gMaxTables < 0 || gMaxTables >= kMaxTables) {
    delete tab;
    return false;
  }
  EnginePause pause;
  TableList[gMaxTables] = tab;
  gMaxTables = gMaxTables + 1;
  return true;
}

// After a whole record was replaced: shown, and its name reaches the popups and the list row.
void TableReplaced(int index) {
  ShowSelectedTable(index);
  gView->TablePopupsChanged();
  gView->RefreshListRow(index);
}

void CopyRecordInto(_tab* dst, const _tab& src) {
  EnginePause pause;
  *dst = src;
}

}  // namespace

void SetTableEditorView(TableEditorView* view) { gView = view != nullptr ? view : &gNoView; }
TableEditorView& GetTableEditorView() { return *gView; }

void InstallTableGeneratorHooks() { SetTableEditHooks(&gGeneratorHooks); }
void RemoveTableGeneratorHooks() {
  if (&GetTableEditHooks() == &gGeneratorHooks) SetTableEditHooks(nullptr);
}

void ResetTableEditorState() {
  gSelectedTable = 0;
  gInvertTable = false;
  std::fill(std::begin(gSelectRect), std::end(gSelectRect), 0.0f);
  gTableNameEdit = false;
  gTableContentEdit = false;
  gAutoScale = false;
  gMouseDownInTable = false;
  gTableBuf.reset();
  ClearTableUndo();
}

// ---- Graph geometry -------------------------------------------------------------------------------
std::vector<int> CurveColumnPoints(int width, int points) {
  std::vector<int> out;
  if (width <= 0) return out;
  points = std::clamp(points, 1, kTablePoints);
  out.reserve(static_cast<size_t>(width));
  const float step = static_cast<float>(points) / static_cast<float>(width);
  float p = 0.0f;
  for (int i = 0; i < width; ++i) {
    out.push_back(std::min(static_cast<int>(p), kTablePoints - 1));
    p += step;
  }
  return out;
}

TableReadouts ShowXYDataOfMouse(int kind, float x, float y, float width, float height,
                                float range) {
  TableReadouts r;
  const float W = width;
  const float H = height - static_cast<float>(kTableBandHeight);
  const float R = range;
  if (!(W > 0) || !(H > 0) || !(R > 0) || !std::isfinite(x) || !std::isfinite(y)) return r;

  auto pointer = [&] {
    r.pointer = true;
    r.x = F2(CheckFRange(x / W * R, R));
    r.y = F2(CheckFRange(kTopValue - y / H, 1.0f) * R);
    r.xAt = x;
    r.yAt = y;
  };
  switch (kind) {
    case kTableMouseDown:
      gSelectRect[0] = x;
      gSelectRect[1] = y;
      gSelectRect[2] = 0.0f;
      gSelectRect[3] = 0.0f;
      r.started = true;
      pointer();
      break;
    case kTableMouseMoved:
      pointer();
      break;
    case kTableMouseDragged: {
      const float rx = gSelectRect[0];
      const float ry = gSelectRect[1];
      // The far edge stays inside the graph: the width follows the clamped value.
      const float v = CheckFRange(x / W * R, R);
      gSelectRect[2] = v * W / R - rx;
      const float f = CheckFRange(kTopValue - y / H, 1.0f);
      gSelectRect[3] = H * (kTopValue - f) - ry;
      r.farCorner = true;
      r.farX = F2(v);
      r.farY = F2(f * R);
      r.farXAt = rx + gSelectRect[2];
      r.farYAt = ry + gSelectRect[3];
      break;
    }
    default:
      break;
  }
  return r;
}

TableRangeLabels LearnedRangeLabels(const _tab& tab, int width, float range) {
  TableRangeLabels l;
  const float w = static_cast<float>(width);
  // The tick writes these while the table is shown.
  auto whole = [](const float& f) {
    return std::atomic_ref<float>(const_cast<float&>(f)).load(std::memory_order_relaxed);
  };
  const float mn = whole(tab.tabInputMin);
  const float mx = whole(tab.tabInputMax);
  const float last = whole(tab.tabLastInput);
  if (mn <= mx) {
    l.min = F2(mn * range);
    l.max = F2(mx * range);
    gAutoScale = true;
  } else {
    l.min = " ";
    l.max = " ";
    gAutoScale = false;
  }
  l.last = F2(last * range);
  l.minAt = mn * w;
  l.maxAt = mx * w;
  l.lastAt = std::trunc(last * w);
  return l;
}

// ---- Table list -----------------------------------------------------------------------------------
bool CheckTableInUse(int index) {
  for (int a = 0; a < gMaxActions && a < kMaxActions; ++a) {
    const _action* act = ActionList[a];
    if (act == nullptr) continue;
    if (act->actChangeTabNr == index || act->actStoreTabNr == index) return true;
  }
  return false;
}

std::string TableRowText(int index) {
  const _tab* t = TableAt(index);
  if (t == nullptr) return {};
  std::string s = CheckTableInUse(index) ? "\u2022 " : "  ";
  s += FieldText(t->tabName, sizeof t->tabName);
  return s;
}

// ---- Editing one table ----------------------------------------------------------------------------
void ShowSelectedTable(int index) {
  if (TableAt(index) == nullptr) return;
  gSelectedTable = index;
  gView->ShowTable(index);
}

bool ChangeTableName(const std::string& text) {
  const int s = gSelectedTable;
  _tab* t = TableAt(s);
  if (t == nullptr) return false;
  StoreTableEdit(s, 1);
  const std::string_view cut = CutUtf8Chars(text, sizeof t->tabName - 1);
  if (cut.find('|') != std::string_view::npos) {
    WarnAlert(kAlertPipeCharacter);
    return false;
  }
  CopyToField(t->tabName, sizeof t->tabName, cut);
  gView->ShowTableName(s);
  gView->EndNameEdit();
  gView->RefreshListRow(s);
  gTableNameEdit = false;
  gView->TablePopupsChanged();
  gConfigChanged = 1;
  return true;
}

void ResetTableScale() {
  _tab* t = TableAt(gSelectedTable);
  if (t == nullptr) return;
  {
    // The tick learns into these fields; the reset must not interleave with a lookup.
    EnginePause pause;
    ResetLearnedRange(t);
  }
  gView->ShowTable(gSelectedTable);
}

bool RunTableGenerator(int generator, float viewWidth, float viewHeight, float range,
                       const std::string& numbers) {
  const int s = gSelectedTable;
  if (TableAt(s) == nullptr) return false;
  TableGeneratorView v;
  v.selectX = gSelectRect[0];
  v.selectY = gSelectRect[1];
  v.selectWidth = gSelectRect[2];
  v.selectHeight = gSelectRect[3];
  v.viewWidth = viewWidth;
  v.viewHeight = viewHeight;
  v.invert = gInvertTable;
  v.range = range;
  switch (generator) {
    case 1: return GenerateScaledTable(s, v);
    case 2: return GenerateLinearTable(s, v);
    case 3: return GenerateLogTable(s, v);
    case 4: return GenerateExpTable(s, v);
    case 5: return GenerateRandomTable(s, v);
    case 6: return GenerateScriptTable(s, v, numbers);
    default: return false;
  }
}

// ---- Whole tables ---------------------------------------------------------------------------------
int NewTable() {
  if (gMaxTables < 0 || gMaxTables >= kMaxTables) return -1;
  _tab* t = AllocateTable();
  if (t == nullptr) {
    gConfigChanged = 1;
    return -1;
  }
  InitNewTable(t, gMaxTables + 1, gDataRange.load());
  if (!AppendTable(t)) return -1;
  return FinishNewTable(gMaxTables - 1, true);
}

int NewScaledTable(int kind, int line) {
  if (gMaxTables < 0 || gMaxTables >= kMaxTables) return -1;
  _tab* t = AllocateTable();
  if (t == nullptr) return -1;
  if (!InitScaledTable(t, kind, line, gDataRange.load())) {
    delete t;
    return -1;
  }
  if (!AppendTable(t)) return -1;
  return FinishNewTable(gMaxTables - 1, true);
}

int CreateAndJump2Table(int action) {
  gView->SwitchToTablesTab();
  const _action* act = action >= 0 && action < gMaxActions && action < kMaxActions
                           ? ActionList[action]
                           : nullptr;
  int uses = 0;
  const PatchRecord* only = nullptr;
  int onlyLine = 0;
  if (act != nullptr) {
    for (int s = 0; s < gMaxStates && s < kStateRows; ++s) {
      const int lines = std::clamp(gMaxPatches[s], 0, kLinesPerState);
      for (int l = 0; l < lines; ++l) {
        if (PatchData[s][l].patchAction != act) continue;
        ++uses;
        only = &PatchData[s][l];
        onlyLine = l;
      }
    }
  }
  if (uses == 1) return NewScaledTable(only->patchSrcType, onlyLine);
  return NewTable();
}

int MakeFirstTable() {
  if (gMaxTables != 0) return -1;
  _tab* t = AllocateTable();
  if (t == nullptr) return -1;
  InitFirstTable(t, gDataRange.load());
  if (!AppendTable(t)) return -1;
  return FinishNewTable(gMaxTables - 1, false);
}

bool RemoveSelectedTable() {
  const int s = gSelectedTable;
  if (TableAt(s) == nullptr) return false;
  if (gMaxTables <= 1) {
    WarnAlert(kAlertLastTable);
    return false;
  }
  if (CheckTableInUse(s) && Question(kQuestionTableInUse)) return false;

  _tab* gone = TableList[s];
  {
    EnginePause pause;
    for (int i = s; i < gMaxTables - 1; ++i) TableList[i] = TableList[i + 1];
    TableList[gMaxTables - 1] = nullptr;
    gMaxTables = gMaxTables - 1;
    for (int a = 0; a < gMaxActions && a < kMaxActions; ++a) {
      _action* act = ActionList[a];
      if (act == nullptr) continue;
      if (act->actChangeTabNr == s) {
        act->actChangeTabNr = 0;
        act->actChangeTab = TableList[0];
      } else if (act->actChangeTabNr > s) {
        act->actChangeTabNr -= 1;
      }
      if (act->actStoreTabNr == s) {
        act->actStoreTabNr = 0;
        act->actStoreTab = TableList[0];
      } else if (act->actStoreTabNr > s) {
        act->actStoreTabNr -= 1;
      }
    }
  }
  delete gone;

  // The undo record names its table by index: it goes with its table, or follows it down.
  if (gTableEditBuf.mode != 0) {
    if (gTableEditBuf.index == s) {
      ClearTableUndo();
    } else if (gTableEditBuf.index > s) {
      gTableEditBuf.index -= 1;
    }
  }

  gView->TablePopupsChanged();
  gView->ListChanged();
  if (s > 0) gSelectedTable = s - 1;
  gView->SelectListRow(gSelectedTable);
  ShowSelectedTable(gSelectedTable);
  gView->EditMenusChanged();
  return true;
}

void DeleteTable() {
  RemoveSelectedTable();
  gConfigChanged = 1;
}

bool TableClipboardFull() { return gTableBuf != nullptr && gTableBuf->tabPoints != 0; }

void CopyTable() {
  const _tab* t = TableAt(gSelectedTable);
  if (t == nullptr) return;
  if (!EnsureRecord(gTableBuf)) return;
  {
    // The tick writes the learned input range of a table in use: copy while it waits.
    EnginePause pause;
    *gTableBuf = *t;
  }
  gTableBufRange = gDataRange.load();
  gView->FocusList();
  gView->EditMenusChanged();
}

void PasteTable() {
  const int s = gSelectedTable;
  _tab* t = TableAt(s);
  if (t == nullptr || !TableClipboardFull()) return;
  StoreTableEdit(s, 1);
  CopyRecordInto(t, *gTableBuf);
  FollowDataRange(t, gTableBufRange);
  TableReplaced(s);
  // The pasted table is saved with the configuration: a quit must ask first.
  gConfigChanged = 1;
}

void DuplicateTable() {
  // A full list makes no new table: the selection and the selected table stay as they are (a
  // paste would only write the table's own copy back and leave an undo record for nothing).
  if (TableAt(gSelectedTable) == nullptr || gMaxTables >= kMaxTables) return;
  CopyTable();
  NewTable();
  PasteTable();
  gView->SelectListRow(gSelectedTable);
}

void StoreTableEdit(int index, int mode) {
  const _tab* t = TableAt(index);
  if (t != nullptr) {
    // The tick and the readers store into a table in use (its learned range, a store action's
    // points): the copy is taken while they wait, so that it never holds a half-written curve.
    if (mode == 1) {
      if (EnsureRecord(gTableEditBuf.undo)) {
        CopyRecordInto(gTableEditBuf.undo.get(), *t);
        gTableEditBuf.undoRange = gDataRange.load();
        gTableEditBuf.index = index;
        gTableEditBuf.mode = 1;
      }
    } else if (mode == 2 && gTableEditBuf.index == index) {
      if (EnsureRecord(gTableEditBuf.redo)) {
        CopyRecordInto(gTableEditBuf.redo.get(), *t);
        gTableEditBuf.redoRange = gDataRange.load();
        gTableEditBuf.mode = 2;
      }
    }
  }
  gView->EditMenusChanged();
}

void RecallTableUndo(int index) {
  _tab* t = TableAt(index);
  if (t == nullptr || gTableEditBuf.mode == 0 || gTableEditBuf.index != index) return;
  if (gTableEditBuf.mode == 1) {
    StoreTableEdit(index, 2);
    if (gTableEditBuf.mode != 2 || !gTableEditBuf.undo) return;
    CopyRecordInto(t, *gTableEditBuf.undo);
    FollowDataRange(t, gTableEditBuf.undoRange);
  } else {
    if (!gTableEditBuf.redo) return;
    CopyRecordInto(t, *gTableEditBuf.redo);
    FollowDataRange(t, gTableEditBuf.redoRange);
    gTableEditBuf.mode = 1;
  }
  TableReplaced(index);
  // The restored table differs from what may be on disk.
  gConfigChanged = 1;
  gView->EditMenusChanged();
}

void ClearTableUndo() {
  gTableEditBuf.mode = 0;
  gTableEditBuf.index = 0;
  gTableEditBuf.undo.reset();
  gTableEditBuf.redo.reset();
}

}  // namespace zm
