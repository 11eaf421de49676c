#include "ui/timer_editor.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "config/prefs.h"
#include "platform/pause.h"
#include "platform/tick.h"
#include "platform/text.h"
#include "platform/alert_table.h"

namespace zm {

bool gTimerShown = false;
bool gTimerNameEdit = false;

namespace {

TimerEditorSurface gDefaultSurface;
TimerEditorSurface* gSurface = &gDefaultSurface;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

int ListedTimers() { return Clamp(gMaxTimers, 0, kMaxTimers); }

int LinesOf(int state) { return Clamp(gMaxPatches[state], 0, kLinesPerState); }

_tsrc* TimerAt(int i) { return i >= 0 && i < ListedTimers() ? TimerList[i] : nullptr; }

std::string FormatInt(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", v);
  return text;
}

void SetName(_tsrc* t, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Timer #%d", i + 1);
  CopyToField(t->tsrcName, sizeof t->tsrcName, name);
}

// A timer made at start-up: the first is endless, each next one slower, longer and repeated more.
_tsrc* NewStartUpTimer(int i) {
  auto* t = new (std::nothrow) _tsrc{};
  if (t == nullptr) return nullptr;
  SetName(t, i);
  t->tsrcID = i;
  SetTimerRate(t, 50 + 201 * i);
  t->tsrcRepeats = 2 * i - 1;
  SetTimerSteps(t, 128 + 16 * i);
  return t;
}

// A timer added when the preferred number grows: endless.
_tsrc* NewGrowingTimer(int i) {
  auto* t = new (std::nothrow) _tsrc{};
  if (t == nullptr) return nullptr;
  SetName(t, i);
  t->tsrcID = i;
  SetTimerRate(t, 50 + 10 * i);
  t->tsrcRepeats = -1;
  SetTimerSteps(t, 128 + 16 * i);
  return t;
}

// Keeps the present number of timers after "No".
void KeepTimers(int m) {
  PrefList.PrefMaxTimers = m;
  gSurface->PrefTimersKept(m);
}

// Removes every patch line whose timer is one of the timers n.. of the list.
void RemoveTimerLines(const bool (&going)[kMaxTimers]) {
  bool marked[kStateRows] = {};
  for (int s = 0; s < kStateRows; ++s) {
    for (int l = 0; l < kLinesPerState; ++l) PatchData[s][l].patchSelected = 0;
    for (int l = 0; l < LinesOf(s); ++l) {
      PatchRecord& line = PatchData[s][l];
      const int id = line.patchSrcTimerID;
      if (line.patchSrcType == 2 && line.patchSrc.any != nullptr && id >= 0 && id < kMaxTimers && going[id]) {
        line.patchSelected = 1;
        marked[s] = true;
      }
    }
  }
  // From the last state down: a state emptied by the removal is dropped and the later states
  // move down one place, so walking upwards would skip the state that moves into the slot.
  for (int s = kStateRows - 1; s >= 0; --s)
    if (marked[s]) gSurface->RemoveSelectedPatchLines(s);
  gSurface->PatchLinesChanged();
}

bool AnyLineUses(const bool (&going)[kMaxTimers]) {
  for (int s = 0; s < kStateRows; ++s)
    for (int l = 0; l < LinesOf(s); ++l) {
      const PatchRecord& line = PatchData[s][l];
      const int id = line.patchSrcTimerID;
      if (line.patchSrcType == 2 && line.patchSrc.any != nullptr && id >= 0 && id < kMaxTimers && going[id])
        return true;
    }
  return false;
}

void ShowDigits(int firstArrow, int value, const int* weights, int count) {
  for (int d = 0; d < count; ++d) {
    const int digit = (value / weights[d]) % 10;
    gSurface->SetValue(firstArrow + d, digit);
    gSurface->SetText(firstArrow + d + 100, FormatInt(digit));
  }
}

constexpr int kRepeatWeights[3] = {100, 10, 1};
constexpr int kFourWeights[4] = {1000, 100, 10, 1};

// What follows a new name of the selected timer (typed or pasted).
void TimerRenamed(_tsrc* t) {
  const int i = gSelectedTimer;
  gSurface->SetText(kTimerNameField, std::string(FieldText(t->tsrcName, sizeof t->tsrcName)));
  gSurface->ClearNameFocus();
  gSurface->RedrawTimerRow(i + 1);
  gTimerNameEdit = false;
  UpdateRunningTimers(t);
  gSurface->TimerLinesRenamed(i);
  ChangeTimerVarMenus(i, kTimerMenuRename);
  gConfigChanged = 1;
}

}  // namespace

void TimerEditorSurface::RemoveSelectedPatchLines(int state) {
  if (state < 0 || state >= kStateRows) return;
  EnginePause pause;
  RemoveSelectedLinesOfState(state);
  gConfigChanged = 1;
}

void SetTimerEditorSurface(TimerEditorSurface* surface) {
  gSurface = surface != nullptr ? surface : &gDefaultSurface;
}
TimerEditorSurface& GetTimerEditorSurface() { return *gSurface; }

// ---- Creation and the number of timers ------------------------------------------------------------

void InitTimers(int withMenus) {
  const int wanted = Clamp(gMaxTimers, kMinTimers, kMaxTimers);
  EnginePause pause;
  ResetTimers();
  int made = 0;
  for (int i = 0; i < wanted; ++i) {
    _tsrc* t = NewStartUpTimer(i);
    if (t == nullptr) break;
    TimerList[i] = t;
    made = i + 1;
    gMaxTimers = made;
    ChangeTimerVarMenus(i, withMenus ? kTimerMenuAppend : kTimerMenuInsert);
  }
  gMaxTimers = made;
  if (withMenus) ChangeTimerVarMenus(0, kTimerMenuSeparator);
  gSelectedTimer = Clamp(gSelectedTimer, 0, made > 0 ? made - 1 : 0);
}

void ChangeTimers() {
  int n = Clamp(PrefList.PrefMaxTimers, kMinTimers, kMaxTimers);
  const int m = ListedTimers();
  if (n == m) return;
  // The question about timers in use comes first, with the engine running: output goes on
  // while it waits for the answer. Only this thread changes the lines and actions it looks at.
  bool going[kMaxTimers] = {};
  bool removeLines = false;
  bool adjustActions = false;
  if (n < m) {
    for (int i = n; i < m; ++i)
      if (TimerList[i] != nullptr && TimerList[i]->tsrcID >= 0 && TimerList[i]->tsrcID < kMaxTimers)
        going[TimerList[i]->tsrcID] = true;
    if (AnyLineUses(going)) {
      if (Question(kQuestionTimerInUse)) {
        KeepTimers(m);
        return;
      }
      removeLines = true;
      adjustActions = true;
    } else {
      const int answer = CheckTimersInActions(n);
      if (answer == 1) {
        KeepTimers(m);
        return;
      }
      adjustActions = answer == 0;
    }
  }
  EnginePause pause;
  if (n > m) {
    for (int i = m; i < n; ++i) {
      _tsrc* t = NewGrowingTimer(i);
      if (t == nullptr) {
        n = i;
        PrefList.PrefMaxTimers = n;
        break;
      }
      TimerList[i] = t;
      gMaxTimers = i + 1;
      ChangeTimerVarMenus(i, kTimerMenuInsert);
    }
  } else {
    if (removeLines) RemoveTimerLines(going);
    if (adjustActions) AdjustTimersInActions(n);
    for (int i = n; i < m; ++i) {
      ChangeTimerVarMenus(n, kTimerMenuDelete);
      delete TimerList[i];
      TimerList[i] = nullptr;
    }
  }
  gMaxTimers = n;
  // The Timer window's arrows write to the selected timer: it must be one that is still listed.
  if (gSelectedTimer >= n) gSelectedTimer = n > 0 ? n - 1 : 0;
  // The list highlights the timer the Timer window shows; with the window closed, the last row.
  gSurface->SetTimerRows(n, gTimerShown ? gSelectedTimer + 1 : n);
  gSurface->TimerCountChanged();
  if (gTimerShown) ShowSelectedTimer(gSelectedTimer);
  gConfigChanged = 1;
}

void ChangeTimerVarMenus(int t, int mode) { gSurface->TimerMenusChanged(t, mode); }

// ---- Timer list ---------------------------------------------------------------------------------

std::string TimerNameColumn(int row) {
  const _tsrc* t = TimerAt(row - 1);
  return t != nullptr ? std::string(FieldText(t->tsrcName, sizeof t->tsrcName)) : std::string();
}

std::string TimerValueColumn(int row) {
  const _tsrc* t = TimerAt(row - 1);
  if (t == nullptr) return {};
  // Shown where every tick would have left it, also while the tick sleeps.
  SettleSkippedTicks();
  const float value = std::atomic_ref<float>(const_cast<float&>(t->tsrcValue)).load(std::memory_order_relaxed);
  char text[64];
  std::snprintf(text, sizeof text, "%3.2f", static_cast<double>(value * gDataRange.load()));
  return text;
}

void InitTimerBrowser() {
  InitTimers(1);
  gSurface->SetTimerRows(ListedTimers(), ListedTimers());
}

void SelectTimerRow(int row) {
  if (!gTimerShown || TimerAt(row - 1) == nullptr) return;
  ShowSelectedTimer(row - 1);
  gSurface->EditMenusChanged();
}

void OpenTimerRow(int row) {
  if (TimerAt(row - 1) == nullptr) return;
  if (!gTimerShown) {
    gSurface->ShowTimerWindow();
    gTimerShown = true;
    SetTimersOnScreen(kTimerWindowShown, true);
  }
  ShowSelectedTimer(row - 1);
  gSurface->EditMenusChanged();
}

std::vector<int> UpdateTimerList() {
  std::vector<int> rows;
  for (int i = 0; i < ListedTimers(); ++i) {
    _tsrc* t = TimerList[i];
    if (t == nullptr) continue;
    const float value = std::atomic_ref<float>(t->tsrcValue).load(std::memory_order_relaxed);
    if (value != t->tsrcShownValue) {
      t->tsrcShownValue = value;
      rows.push_back(i + 1);
    }
  }
  return rows;
}

// ---- Timer window -----------------------------------------------------------------------------------

void ShowSelectedTimer(int i) {
  const _tsrc* t = TimerAt(i);
  if (t == nullptr) {
    gSurface->Beep();
    return;
  }
  gSelectedTimer = i;
  gSurface->SetText(kTimerNameField, std::string(FieldText(t->tsrcName, sizeof t->tsrcName)));
  if (t->tsrcRepeats == -1) {
    gSurface->SetValue(kTimerEndlessBox, 1);
    gSurface->SetShown(kTimerRepeatsGroup, false);
  } else {
    gSurface->SetValue(kTimerEndlessBox, 0);
    gSurface->SetShown(kTimerRepeatsGroup, true);
    ShowDigits(kTimerRepeatsArrows, t->tsrcRepeats < 0 ? 0 : t->tsrcRepeats, kRepeatWeights, 3);
  }
  ShowDigits(kTimerRateArrows, t->tsrcRate < 0 ? 0 : t->tsrcRate, kFourWeights, 4);
  ShowDigits(kTimerStepsArrows, t->tsrcSteps < 0 ? 0 : t->tsrcSteps, kFourWeights, 4);
  gSurface->SetValue(kTimerSyncBox, t->tsrcSyncMode == 1 ? 1 : 0);
  ToggleSyncView(t->tsrcSyncMode);
}

void ToggleSyncView(int sync) {
  const bool ticked = sync == 0;
  for (int c = 401; c <= 405; ++c) gSurface->SetShown(c, ticked);
  for (int c = 501; c <= 505; ++c) gSurface->SetShown(c, ticked);
  gSurface->SetShown(kTimerSyncedText, !ticked);
}

void UpDownTimerControl(int control, int part) {
  _tsrc* t = TimerAt(gSelectedTimer);
  if (t == nullptr) return;
  int weight = 0;
  if (control >= 201 && control <= 203) {
    weight = kRepeatWeights[control - 201];
  } else if (control >= 401 && control <= 404) {
    weight = kFourWeights[control - 401];
  } else if (control >= 601 && control <= 604) {
    weight = kFourWeights[control - 601];
  } else {
    return;
  }
  const int digit = gSurface->Value(control);
  int next = digit;
  if (part == kArrowUpPart && digit < 9) next = digit + 1;
  if (part == kArrowDownPart && digit > 0) next = digit - 1;
  if (next == digit) return;
  const int delta = (next - digit) * weight;
  if (control <= 203 && t->tsrcRepeats < 0) return;  // endless: the repeats are hidden
  // At least one step per cycle: a step size of 1/0 has no meaning.
  if (control >= 601 && t->tsrcSteps + delta < 1) return;
  {
    // The ticks a sleeping tick left out ran on the old settings: the pause accounts them first.
    EnginePause pause;
    if (control <= 203)
      SetTimerRepeats(t, Clamp(t->tsrcRepeats + delta, 0, 999));
    else if (control <= 404)
      SetTimerRate(t, Clamp(t->tsrcRate + delta, 0, 9999));
    else
      SetTimerSteps(t, Clamp(t->tsrcSteps + delta, 1, 9999));
    UpdateRunningTimers(t);
  }
  gSurface->SetValue(control, next);
  gSurface->SetText(control + 100, FormatInt(next));
  gConfigChanged = 1;
}

void SeTimeRepeats() {
  _tsrc* t = TimerAt(gSelectedTimer);
  if (t == nullptr) return;
  const bool endless = gSurface->Value(kTimerEndlessBox) != 0;
  const int repeats =
      endless ? -1 : 100 * gSurface->Value(201) + 10 * gSurface->Value(202) + gSurface->Value(203);
  {
    // The ticks a sleeping tick left out ran on the old repeats: the pause accounts them first.
    EnginePause pause;
    SetTimerRepeats(t, repeats);
    UpdateRunningTimers(t);
  }
  gSurface->SetShown(kTimerRepeatsGroup, !endless);
  gConfigChanged = 1;
}

void ToggleExternalSync() {
  _tsrc* t = TimerAt(gSelectedTimer);
  if (t == nullptr) return;
  const int sync = gSurface->Value(kTimerSyncBox) != 0 ? 1 : 0;
  {
    // The ticks a sleeping tick left out stepped the timer, or did not, as the old setting said:
    // the pause accounts them first.
    EnginePause pause;
    SetTimerSyncMode(t, sync);
    if (sync == 1) {
      gExternalSyncInUse.store(1);
    } else {
      int any = 0;
      for (int i = 0; i < ListedTimers(); ++i)
        if (TimerList[i] != nullptr && TimerList[i]->tsrcSyncMode == 1) any = 1;
      gExternalSyncInUse.store(any);
    }
    UpdateRunningTimers(t);
  }
  ToggleSyncView(t->tsrcSyncMode);
  gConfigChanged = 1;
}

void ChangeTimerNames() {
  _tsrc* t = TimerAt(gSelectedTimer);
  if (t == nullptr) return;
  const std::string typed = gSurface->Text(kTimerNameField);
  const std::string_view name = CutUtf8Chars(typed, kTimerNameChars);
  if (name.find('|') != std::string_view::npos) {
    WarnAlert(kAlertPipeCharacter);
    return;
  }
  CopyToField(t->tsrcName, sizeof t->tsrcName, name);
  TimerRenamed(t);
}

void PasteTimerData() {
  _tsrc* t = TimerAt(gSelectedTimer);
  if (t == nullptr || gTimerEditBuf.flag != 1) return;
  {
    // The tick or the MIDI clock may be stepping this timer: replace it whole while they wait.
    EnginePause pause;
    _tsrc pasted = gTimerEditBuf.timer;
    pasted.tsrcID = t->tsrcID;
    *t = pasted;
  }
  // A pasted synced timer needs the clock handling on to step at all.
  if (t->tsrcSyncMode == 1) gExternalSyncInUse.store(1);
  ShowSelectedTimer(gSelectedTimer);
  TimerRenamed(t);
}

void TimerWindowClosed() {
  gTimerShown = false;
  SetTimersOnScreen(kTimerWindowShown, false);
  gTimerNameEdit = false;
}

void ResetTimerEditorState() {
  gTimerShown = false;
  SetTimersOnScreen(kTimerWindowShown, false);
  gTimerNameEdit = false;
  gSurface = &gDefaultSurface;
}

}  // namespace zm
