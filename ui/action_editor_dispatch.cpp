// The action editor's dispatcher: one edit of the selected action per control, the live texts of
// the sliders, and the drag-a-number fields.
#include "ui/action_editor.h"

#include <algorithm>
#include <optional>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/connect/connect.h"
#include "engine/connect/needs.h"
#include "engine/midi_out.h"
#include "engine/source_lists.h"
#include "platform/pause.h"
#include "sources/hid/hid_kit.h"
#include "sources/hid/hid_usage_names.h"
#include "platform/alert_table.h"
#include "ui/action_editor_internal.h"
#include "ui/slider_position.h"

namespace zm {

using namespace action_editor_detail;

// ---- Dispatcher -----------------------------------------------------------------------------------
namespace {
// What a value slider of the action shows for the stored value: its position and the text of the
// box beside it (box 0: none). False for controls that are not value sliders.
struct SliderShown {
  int pos = 0;
  int box = 0;
  std::string text;
};
bool ShownBySlider(const _action* act, int n, SliderShown* out) {
  const double range = Range();
  const _ome& e = act->outEvent;
  const auto value = [&](int pos, int box, float v) {
    *out = {pos, box, F2(static_cast<double>(v) * range)};
  };
  switch (n) {
    case 210: {
      const int pos = TruncToInt(static_cast<double>(act->actFilter) * 4097.0);
      *out = {pos, 211, D(pos)};
      return true;
    }
    case 302: *out = {SliderPos(act->actBehaValue, 100.0), 0, {}}; return true;
    case 305:
      if (act->actBehaveMode == 6) {
        *out = {act->actBehaDeltaTime / 10, 306, F3(act->actBehaDeltaTime / 1000.0)};
      } else {
        const int j = ClampInt(TruncToInt(static_cast<double>(act->actBehaActValue) * 127.0 + 0.5), 0,
                               kActivityTimesCount - 1);
        *out = {Pos127(act->actBehaActValue), 306, F3(ActivityTimes[j] / 1000.0)};
      }
      return true;
    case 405: value(ValueSliderPos(act, n), 406, act->actChangeValue); return true;
    case 502: value(ValueSliderPos(act, n), 503, act->actContValue); return true;
    case 505: value(ValueSliderPos(act, n), 506, act->actCont2Value); return true;
    case 606: value(ValueSliderPos(act, n), 607, act->actStoreValue); return true;
    case 704: value(ValueSliderPos(act, n), 705, act->actGenOutValue); return true;
    case 709: value(ValueSliderPos(act, n), 710, act->actGenOut2Value); return true;
    case 803: *out = {e.midiChannel, 804, D(e.midiChannel + 1)}; return true;
    case 813: *out = {e.midiDat1, 814, D(e.midiDat1)}; return true;
    case 822: *out = {e.midiDat2, 823, D(e.midiDat2)}; return true;
    case 852: *out = {act->actStateValue, 853, D(act->actStateValue + 1)}; return true;
    case 873: *out = {e.oscDat1, 874, D(e.oscDat1)}; return true;
    case 882: {
      const int pos = Pos127(e.oscDat2);
      *out = {pos, 883, D(pos)};
      return true;
    }
    default: return false;
  }
}
struct ControlCommand {
  int number;
  const char* code;
};
constexpr ControlCommand kCommands[] = {
    {61, "Abck"},  {101, "Uval"}, {102, "Bsvr"}, {105, "Aslr"}, {202, "Fcal"}, {210, "Fsen"},
    {215, "Tsel"}, {300, "Bhcd"}, {302, "Benr"}, {304, "Bese"}, {305, "Bact"}, {308, "Bevr"},
    {400, "Chcd"}, {401, "Chts"}, {402, "Chvr"}, {405, "Chnr"}, {407, "Chse"}, {500, "Cocd"},
    {501, "Cose"}, {502, "Cosl"}, {504, "Covr"}, {505, "Cos2"}, {509, "C2vr"}, {600, "Stcd"},
    {601, "Stvr"}, {602, "Sttb"}, {603, "Stix"}, {604, "Stv2"}, {606, "Stnr"}, {610, "Stvt"},
    {616, "Stwp"}, {700, "Gocd"}, {701, "Govs"}, {703, "Gose"}, {704, "Gos1"}, {706, "Govr"},
    {709, "Gos2"}, {801, "Etyp"}, {802, "Ecse"}, {803, "Ecsl"}, {805, "Ecvr"}, {812, "E1se"},
    {813, "E1sl"}, {815, "E1vr"}, {821, "E2se"}, {822, "E2sl"}, {824, "E2vr"}, {830, "Eout"},
    {851, "Scse"}, {852, "Scsl"}, {854, "Scvr"}, {860, "Echg"}, {861, "Edbl"}, {862, "Emno"},
    {872, "O1se"}, {873, "O1sl"}, {875, "O1vr"}, {881, "O2se"}, {882, "O2sl"}, {884, "O2vr"},
    {890, "Oout"}, {901, "Nact"}, {902, "Jact"},
};
}  // namespace

CommandCode ActionControlCommand(int n) {
  for (const ControlCommand& c : kCommands)
    if (c.number == n) return FourCC(c.code);
  return 0;
}

int ActionControlOfCommand(CommandCode code) {
  for (const ControlCommand& c : kCommands)
    if (FourCC(c.code) == code) return c.number;
  return 0;
}

namespace {

// A drag of the number of one of the action's values in data units: it stops at the top of the
// value's range, the most a package read back holds it to.
void ValueNumberBegin(int field, float* value, const _action* act) {
  NumSliderBegin(field, Range() * 100.0f, value, nullptr, act, TopHundredths(Range(), true));
}

}  // namespace

void ActionGUIHandler(int n, int submenuChoice) {
  const int a = EditedActionIndex();
  _action* act = ActionAt(a);
  if (act == nullptr) return;
  const int v = Val(n);
  SliderShown shown;
  const bool valueSlider = ShownBySlider(act, n, &shown);
  // A slider of a value in data units: the value the gesture reaches from the one stored, which
  // may lie between two positions (a fine-tuned number, an older package, a data-range change).
  if (float _action::*const member = ValueSliderField(n); member != nullptr) {
    float& field = act->*member;
    const SliderGesture gesture = gSurface != nullptr ? gSurface->GestureOf(n) : SliderGesture{};
    const float moved = ValueSliderScale(act, n).Moved(field, shown.pos, v, gesture);
    const bool same = moved == field || (std::isnan(moved) && std::isnan(field));
    if (!same) {
      StoreActionEdit(a, 1);
      {
        EnginePause pause;
        field = moved;
        if (n == 606) act->actStoreIncDec = ValueSliderPos(act, 606);
      }
      ShownBySlider(act, n, &shown);
      gConfigChanged = 1;
    }
    // However the slider moved, or when nothing lay beyond the value that way (a click on the
    // handle, a key at an end), it and its box show the value as stored.
    SetVal(n, shown.pos);
    SetText(shown.box, shown.text);
    return;
  }
  // A slider let go where the stored value shows (a click on its handle) leaves the value alone.
  if (valueSlider && v == shown.pos) {
    if (shown.box != 0) SetText(shown.box, shown.text);
    return;
  }
  StoreActionEdit(a, 1);
  _ome& e = act->outEvent;
  // The tick reads the action's settings on every run: they change while it waits. The choices
  // that may show an alert or make a new action or table pause only where they need to, so that
  // a dialog never holds the engine.
  std::optional<EnginePause> pause;
  if (n != 401 && n != 602 && n != 812 && n != 861 && n != 901) pause.emplace();
  switch (n) {
    case 61: InputActionJumpActionSelect(a); break;
    case 101:
      act->actUseVariable = v;
      if (gSurface) gSurface->Enable(102, v != 0);
      break;
    case 105:
      // The item in force reads the action's own slider range: choosing it again keeps that.
      if (v >= 1 && v <= 5 && v - 1 != act->actSlideRSetting) {
        act->actSlideRSetting = v - 1;
        // Item 1 is the data range, the others fixed ranges.
        ApplySliderRangeSetting(act);
        ShowSlideRangeItems(act);
        // The x-range sliders stand on a position that stores their value at the new range.
        for (int slider : {502, 505, 704, 709}) SetVal(slider, ValueSliderPos(act, slider));
      }
      break;
    case 202: act->actCalibrate = static_cast<byte>(v); break;
    case 210: act->actFilter = static_cast<float>(v) * (1.0f / 4096.0f); break;
    case 215:
      if (v >= 1) act->actFilterTrigSelect = v - 1;
      break;
    case 300: BehaActionMode(a, v); break;
    case 302: act->actBehaValue = static_cast<float>(v) / 100.0f; break;
    case 304: BehaActVarMode(a, v); break;
    case 305:
      if (act->actBehaveMode == 6) act->actBehaDeltaTime = v * 10;
      else act->actBehaActValue = static_cast<float>(v) / 127.0f;
      break;
    case 400: ChangeActionMode(a, v); break;
    case 401: ChangeActionTabSelect(a, v); break;
    case 407: ChangeActionVarMode(a, v); break;
    case 500: ContinueActionMode(a, v); break;
    case 501: ContActionVarMode(a, v); break;
    case 503: ValueNumberBegin(503, &act->actContValue, act); break;
    case 506: ValueNumberBegin(506, &act->actCont2Value, act); break;
    case 600: StoreActionMode(a, v); break;
    case 602: StoreActionTableSelect(a, v); break;
    case 607: ValueNumberBegin(607, &act->actStoreValue, act); break;
    case 616: act->actStoreWrap = v; break;
    case 700: GenOutActionMode(a, v); break;
    case 703: GenOutActionVarMode(a, v); break;
    case 705: ValueNumberBegin(705, &act->actGenOutValue, act); break;
    case 710: ValueNumberBegin(710, &act->actGenOut2Value, act); break;
    case 801: OutEventActionType(a, v); break;
    case 802: OutActionChanMode(a, v); break;
    case 803:
      e.midiChannel = ClampInt(v, 0, 15);
      SetText(804, D(e.midiChannel + 1));
      break;
    case 812: OutActionDat1Mode(a, v); break;
    case 813: {
      int d = ClampInt(v, 0, 127);
      // Double precision only reaches controllers 0 - 31: held there whatever moved the slider.
      if (IsMidiDoubleKind(e.outStatus) && e.midiDoubleRez != 0 && d > 31) {
        d = 31;
        SetVal(813, d);
      }
      e.midiDat1 = d;
      SetText(814, D(d));
      break;
    }
    case 821: OutActionDat2Mode(a, v); break;
    case 822:
      e.midiDat2 = ClampInt(v, 0, 127);
      SetText(823, D(e.midiDat2));
      break;
    case 830:
      if (v >= 1) e.midiPortSelect = v;
      break;
    case 851: OutActionStateChangeMode(a, v); break;
    case 852:
      act->actStateValue = ClampInt(v, 0, kMaxStates - 1);
      SetText(853, D(act->actStateValue + 1));
      break;
    case 860: act->actOutOnlyChanges = v; break;
    case 861: OutActionDoubleRez(a, v); break;
    case 862: act->actOutMultiNotes = v; break;
    case 872: OutActionOSCD1Mode(a, v); break;
    case 873:
      e.oscDat1 = ClampInt(v, 0, 127);
      SetText(874, D(e.oscDat1));
      break;
    case 881: OutActionOSCD2Mode(a, v); break;
    case 882:
      e.oscDat2 = static_cast<float>(v) / 127.0f;
      SetText(883, D(v));
      break;
    case 890:
      if (v >= 1 && v <= 5) e.oscAdress = v - 1;
      break;
    case 901: OutActionNextActionSelect(a, v); break;
    case 902: OutActionJumpActionSelect(a); break;
    default:
      if (IsVariablePopup(n)) VariablePopupSelect(n, a, v, submenuChoice);
      break;
  }
  // However the slider moved (dragged, arrow keys, wheel, a click in its groove), it and its box
  // show the value as stored.
  if (valueSlider && ShownBySlider(act, n, &shown)) {
    SetVal(n, shown.pos);
    if (shown.box != 0) SetText(shown.box, shown.text);
  }
  gConfigChanged = 1;
}

int ActionSliderLiveText(int n, int v) {
  const double range = Range();
  switch (n) {
    case 210:
      SetText(211, D(v));
      return v;
    case 803:
    case 852:
      SetText(n + 1, D(v + 1));
      return v;
    case 813: {
      _action* act = ActionAt(gSelectedAction);
      if (act != nullptr && IsMidiDoubleKind(act->outEvent.outStatus) && act->outEvent.midiDoubleRez != 0 &&
          v > 31) {
        v = 31;
        SetVal(813, 31);
      }
      SetText(814, D(v));
      return v;
    }
    case 305: {
      _action* act = ActionAt(gSelectedAction);
      const int mode = act != nullptr ? act->actBehaveMode : 0;
      double seconds;
      if (mode == 6 || mode == 7) seconds = v * 10 / 1000.0;
      else seconds = ActivityTimes[ClampInt(v, 0, kActivityTimesCount - 1)] / 1000.0;
      SetText(306, F3(seconds));
      return v;
    }
    case 405:
    case 502:
    case 505:
    case 606:
    case 704:
    case 709: {
      // The number the slider will store when let go here.
      _action* act = ActionAt(gSelectedAction);
      if (act == nullptr) {
        SetText(n + 1, F2(static_cast<double>(ShownValue(XRangeValue(v, 127), Range())) * range));
        return v;
      }
      const float old = act->*ValueSliderField(n);
      const float moved = ValueSliderScale(act, n).Moved(old, ValueSliderPos(act, n), v, SliderGesture{});
      SetText(n + 1, F2(static_cast<double>(moved) * range));
      return v;
    }
    default:
      SetText(n + 1, F2(v / 127.0 * range));
      return v;
  }
}


namespace {

struct DragState {
  bool active = false;
  int field = 0;
  float range = 0;
  float* value = nullptr;
  int low = 0;
  int high = 0;
  int current = 0;
  int shown = 0;
  NumSliderShow show = nullptr;
  const void* owner = nullptr;  // the action or variable record holding *value
};
DragState gDrag;

// The record a drag writes into is still listed (a removal frees it; only its address is compared).
bool DragOwnerListed() {
  if (gDrag.owner == nullptr) return true;
  for (int i = 0; i < gMaxActions && i < kMaxActions; ++i)
    if (ActionList[i] == gDrag.owner) return true;
  for (int i = 0; i < gMaxVariables && i < kMaxVariables; ++i)
    if (VariableList[i] == gDrag.owner) return true;
  return false;
}

}  // namespace

void action_editor_detail::EndNumSliderDrag() { gDrag = DragState{}; }

// ---- Drag-a-number fields -------------------------------------------------------------------------
NumSliderSpan NumSliderSpanOf(float range, float value) {
  NumSliderSpan s;
  s.step = NumberFieldStep(range);
  // A value stored as a float (by a slider or an earlier drag) times the range may land a few
  // float steps below the hundredth it stands for: that counts as the hundredth itself.
  s.start = TruncScaledToInt(value, range);
  s.low = std::max(s.start, 0);
  s.high = s.low + s.step;
  return s;
}

bool NumSliderBegin(int field, float range, float* value, NumSliderShow show, const void* owner, int64_t top) {
  gDrag = DragState{};
  if (value == nullptr || !(range > 0)) return false;
  const NumSliderSpan s = NumSliderSpanOf(range, *value);
  if (s.step == 1) return false;
  gDrag.active = true;
  gDrag.field = field;
  gDrag.range = range;
  gDrag.value = value;
  gDrag.low = s.low;
  // A value already at or above the top stays where it is.
  gDrag.high = s.high > top ? static_cast<int>(std::max<int64_t>(top, s.low)) : s.high;
  gDrag.current = s.low;
  gDrag.shown = s.start;
  gDrag.show = show;
  gDrag.owner = owner;
  return true;
}

void NumSliderMove(int dy) {
  if (!gDrag.active) return;
  gDrag.current = ClampInt(gDrag.current - dy, gDrag.low, gDrag.high);
  if (gDrag.current != gDrag.shown) {
    gDrag.shown = gDrag.current;
    if (gDrag.show != nullptr) gDrag.show(F2(gDrag.current / 100.0));
    else SetText(gDrag.field, F2(gDrag.current / 100.0));
  }
}

bool NumSliderEnd() {
  if (!gDrag.active) return false;
  // A record removed during the drag is not written (its memory is gone).
  const bool listed = DragOwnerListed();
  if (listed) *gDrag.value = static_cast<float>(gDrag.current) / gDrag.range;
  gDrag = DragState{};
  return listed;
}

void NumSliderDropIfGone() {
  if (gDrag.active && !DragOwnerListed()) gDrag = DragState{};
}

bool NumSliderActive() { return gDrag.active; }

}  // namespace zm
