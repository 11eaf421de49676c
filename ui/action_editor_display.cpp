// The action editor's display: every control filled from an action.
#include "ui/action_editor.h"

#include <algorithm>
#include <optional>
#include <atomic>
#include <charconv>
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

// ---- Display --------------------------------------------------------------------------------------
void EnableActionSettings() { Show({400, 300, 500, 600, 700, 800, 707}); }

void EnableDoubleRez() { Show(861); }
// Hiding the control also clears the flag on the selected action, so an output kind that cannot
// use it does not keep it set. ShowSelectedAction sets gSelectedAction before it reaches this
// path, so the cleared action is the one being shown.
void DisableDoubleRez() {
  Hide(861);
  if (_action* act = ActionAt(gSelectedAction)) act->outEvent.midiDoubleRez = 0;
}
void EnableMultiNotes() { Show(862); }
void DisableMultiNotes() { Hide(862); }

// Chooses the activity controls from the behave mode. Modes 4 and 7 share slider 302 and differ
// only in label 310. Mode 6 shows a delta time, and mode 5 shows either a fixed time or a
// variable. Any other mode hides both groups 301 and 303.
void BehaShowActivitySetting(_action* a) {
  if (a == nullptr) return;
  switch (a->actBehaveMode) {
    case 4:
    case 7:
      Show(301);
      Hide(303);
      // The stored value is scaled by 100 to get the slider position, so 0.42 gives about 42.
      SetVal(302, SliderPos(a->actBehaValue, 100.0));
      SetText(310, a->actBehaveMode == 4 ? "sens." : " lag");
      break;
    case 6:
      Show(303);
      Hide({301, 304, 308});
      // Integer division gives the slider a tenth of the stored time while the text keeps all of
      // it: 1234 puts the slider at 123 and the text at "1.234".
      SetVal(305, a->actBehaDeltaTime / 10);
      Show(305);
      SetText(306, F3(a->actBehaDeltaTime / 1000.0));
      Show({306, 307, 309});
      break;
    case 5:
      Show(303);
      Hide({301, 309});
      // Popup items count from 1, so fixed value 0 selects item 1.
      SetVal(304, a->actBehaFixed + 1);
      Show(304);
      if (a->actBehaFixed == 0) {
        SetVal(305, Pos127(a->actBehaActValue));
        Show(305);
        // The value is rounded in 127ths into an index of ActivityTimes and clamped to the table.
        // For example, 0.5 gives 63.5 + 0.5, which truncates to index 64.
        const int j = ClampInt(TruncToInt(static_cast<double>(a->actBehaActValue) * 127.0 + 0.5), 0,
                               kActivityTimesCount - 1);
        SetText(306, F3(ActivityTimes[j] / 1000.0));
        Show({306, 307});
        Hide(308);
      } else {
        Hide({305, 306, 307});
        AdjustVariableMenu(308, a->actBehaActVarNr, 3);
        Show(308);
      }
      break;
    default:
      Hide({301, 303});
      break;
  }
}

// The first three checks take precedence, so the two range tests only see the statuses left over.
// A status at or above kOutStateChange but below kOutOSCSwitch that matched none of them changes
// no controls.
void SetOutEventInfoText(_ome* e) {
  if (e == nullptr) return;
  const int status = e->outStatus;
  if (status == 0x170) {
    Hide({850, 840, 860, 861, 862, 870, 900});
    Show(910);
  } else if (status == kOutNextAction) {
    Hide({850, 840, 860, 861, 862, 870, 910});
    Show(900);
  } else if (status == kOutStateChange) {
    Show(850);
    Hide({840, 860, 861, 862, 870, 910, 900});
  } else if (status >= kOutOSCSwitch) {
    Hide({850, 900, 840, 860, 861, 862, 804, 910});
    Show(870);
    // The two OSC kinds differ only in this label.
    SetText(871, status == kOutOSCSwitch ? "switch nr" : "contrl nr");
    SetText(880, "value");
    ShowOutOSCSettings(e);
  } else if (status < kOutStateChange) {
    Hide({850, 870, 900, 910});
    Show({840, 860, 804, 802, 806});
    OutToggleGUISet(803, e->midiChanMode);
    if (status == kOutMidiNote || status == 0xA0) SetText(811, "note nr");
    else if (status == kOutMidiControl) SetText(811, "ctrl nr");
    else if (status == kOutMidiPitchBend) SetText(811, "LSB");
    // Multi-notes is hidden for every MIDI kind first, and only the note case shows it again. The
    // DisableDoubleRez calls in the note, pressure and program cases also clear the action's
    // double-resolution flag.
    DisableMultiNotes();
    switch (status) {
      case kOutMidiNote:
        SetText(820, "velocity");
        EnableMultiNotes();
        DisableDoubleRez();
        break;
      case 0xA0:
        SetText(820, "pressure");
        DisableDoubleRez();
        break;
      case kOutMidiControl:
        SetText(820, "value");
        EnableDoubleRez();
        break;
      case kOutMidiProgram:
        SetText(820, "preset");
        DisableDoubleRez();
        break;
      case kOutMidiPressure:
        SetText(820, "press.");
        DisableDoubleRez();
        break;
      case kOutMidiPitchBend:
        SetText(820, "MSB");
        EnableDoubleRez();
        break;
      default:
        break;
    }
    // Program and channel pressure carry a single data byte, so the data-1 row is hidden for them.
    if (status == kOutMidiProgram || status == kOutMidiPressure) Hide(810);
    else Show(810);
  }
}

// Fills the channel, data-1 and data-2 rows the same way: mode popup at mode+1, slider, number
// text, toggle and variable menu. The variable menus use k = 4, which is the output layout.
void ShowOutMIDISettings(_action* a, _ome* e) {
  if (a == nullptr || e == nullptr) return;
  SetVal(802, e->midiChanMode + 1);
  SetVal(803, e->midiChannel);
  // The channel is shown counting from 1, so a stored 0 reads "1".
  SetText(804, D(e->midiChannel + 1));
  OutToggleGUISet(803, e->midiChanMode);
  AdjustVariableMenu(805, e->midiChVarNr, 4);
  SetVal(812, e->midiDat1Mode + 1);
  SetVal(813, e->midiDat1);
  SetText(814, D(e->midiDat1));
  OutToggleGUISet(813, e->midiDat1Mode);
  AdjustVariableMenu(815, e->midiD1VarNr, 4);
  SetVal(821, e->midiDat2Mode + 1);
  SetVal(822, e->midiDat2);
  SetText(823, D(e->midiDat2));
  OutToggleGUISet(822, e->midiDat2Mode);
  AdjustVariableMenu(824, e->midiD2VarNr, 4);
  SetVal(860, a->actOutOnlyChanges);
  SetVal(861, e->midiDoubleRez);
  SetVal(862, a->actOutMultiNotes);
  SetVal(830, e->midiPortSelect);
}

void ShowOutOSCSettings(_ome* e) {
  if (e == nullptr) return;
  SetVal(872, e->oscDat1Mode + 1);
  SetVal(873, e->oscDat1);
  SetText(874, D(e->oscDat1));
  OutToggleGUISet(873, e->oscDat1Mode);
  AdjustVariableMenu(875, e->oscDat1VarNr, 4);
  SetVal(881, e->oscDat2Mode + 1);
  // oscDat2 is stored as a fraction and shown in 127ths, so 0.5 lands near 63. The text shows the
  // position rather than the stored value.
  const int pos = Pos127(e->oscDat2);
  SetVal(882, pos);
  SetText(883, D(pos));
  OutToggleGUISet(882, e->oscDat2Mode);
  AdjustVariableMenu(884, e->oscDat2VarNr, 4);
  // Address popup items count from 1.
  SetVal(890, e->oscAdress + 1);
}

// The text has a state prefix, clipped to 8 characters, followed by the element's usage name. The
// state is shown from 1, and the list ID is added only when identical devices exist. For example,
// state 0, list 2 and product "Gamepad" give "1-2:Gamepad", which is clipped to "1-2:Game:".
std::string HidSourceText(int state, const _sens& s) {
  if (s.hsrcDevice == nullptr || s.hsrcElement == nullptr) return "HIDSource not connected";
  const std::string product = FieldText(s.hsrcDevice->product, sizeof s.hsrcDevice->product);
  std::string prefix = s.hsrcIdentical != 0
                           ? D(state + 1) + "-" + D(s.hsrcListID) + ":" + product
                           : D(state + 1) + "-" + product;
  if (prefix.size() > 8) prefix = prefix.substr(0, 8) + ":";
  char usage[256] = {};
  NewHIDGetUsageName(s.hsrcElement->usagePage, s.hsrcElement->usage, usage, sizeof usage);
  std::string name = FieldText(usage, sizeof usage);
  if (name.empty()) name = "No name";
  // Only the first "Usage" is removed, together with the character after it: "Usage 5" becomes
  // "5".
  if (std::size_t at = name.find("Usage"); at != std::string::npos)
    name.erase(at, std::min<std::size_t>(6, name.size() - at));
  // Names longer than 22 characters keep their last 20 behind "...", giving 23 characters.
  if (name.size() > 22) name = "..." + name.substr(name.size() - 20);
  return prefix + " " + name;
}

// Writes the sensor description of line l in state s to text 100 and returns a kind code. The
// codes are 1 HID, 2 MIDI, 3 timer, 4 OSC, 5 Wii or serial, 6 audio and 8 video. A missing sensor,
// several non-MIDI sensors or an unknown type give 0. ShowSelectedAction uses code 2 to show
// control 220.
int ShowSensInfo(int s, int n, int l) {
  std::string text;
  int code = 0;
  const bool valid = s >= 0 && s < kStateRows && l >= 0 && l < kLinesPerState;
  const PatchRecord* line = valid ? &PatchData[s][l] : nullptr;
  // An out-of-range state or line makes `line` null, which is treated the same as having no
  // sensor.
  if (n == 0 || line == nullptr || (n == 1 && line->patchSrc.any == nullptr)) {
    text = "No sensor yet";
  } else if (n >= 2) {
    text = "Multiple sensors";
    // With several sensors, only line l decides the code, and the caller passes the last matching
    // line.
    code = line->patchSrcType == kSrcMIDI ? 2 : 0;
  } else {
    const sourcetype src = line->patchSrc;
    switch (line->patchSrcType) {
      case kSrcHID:
        code = 1;
        text = HidSourceText(s, *src.hid);
        break;
      case kSrcMIDI: {
        code = 2;
        const _msrc& m = *src.midi;
        if (m.msrcNotFound != 0) {
          text = "MIDI Port not connected";
          break;
        }
        std::string port;
        // The search is bounded by both the live port count and the array size. No match leaves
        // the port name empty.
        for (int i = 0; i < gMaxMidinPorts && i < kMaxMidiSources; ++i) {
          if (gMidiSourceIDs[i].load(std::memory_order_relaxed) == m.msrcPortID) {
            port = FieldText(gMidiSourceStrings[i], sizeof gMidiSourceStrings[i]);
            break;
          }
        }
        const char* kind = nullptr;
        switch (m.msrcStatus) {
          case 0x90: kind = "-Note"; break;
          case 0xB0: kind = "-Cont. Ctr"; break;
          case 0xC0: kind = "-Prg. Change"; break;
          case 0xD0: kind = "-Aftertouch"; break;
          case 0xE0: kind = "-Pitch Bend"; break;
          default: break;
        }
        // An unrecognised MIDI status reads "Nothing" but still returns code 2. Channel 9 notes on
        // port "A" in state 0 read "1: A 10-Note".
        text = kind ? D(s + 1) + ": " + port + " " + D(m.msrcChannel + 1) + kind : "Nothing";
        break;
      }
      case kSrcTimer:
        code = 3;
        text = FieldText(src.timer->tsrcName, sizeof src.timer->tsrcName);
        break;
      case kSrcOSC:
        code = 4;
        text = FieldText(src.osc->osrcName, sizeof src.osc->osrcName);
        break;
      case kSrcAudio:
        code = 6;
        text = FieldText(src.audio->asrcName, sizeof src.audio->asrcName);
        break;
      case kSrcWii: {
        code = 5;
        const _wsrc& w = *src.wii;
        const std::string remote = D(w.wsrcInfo.wiiIndex + 1);
        if (w.wsrcNotFound == 0)
          text = "Wii " + remote + " - " + FieldText(w.wsrcName, sizeof w.wsrcName);
        else if (w.wsrcInfo.wiiState == 2)
          text = "Wii " + remote + " Nunc not connected";
        else
          text = "Wii " + remote + " not connected";
        break;
      }
      case kSrcSerial: {
        code = 5;
        const _ssrc& sr = *src.serial;
        // Without serial preferences the board name is empty, so the text is " not connected" or
        // empty.
        const std::string board =
            sr.ssrcPref ? FieldText(sr.ssrcPref->serPrefName, sizeof sr.ssrcPref->serPrefName) : std::string();
        text = sr.ssrcNotFound != 0 ? board + " not connected" : board;
        break;
      }
      case kSrcVideo: {
        code = 8;
        const _vsrc& v = *src.video;
        std::string object;
        // The object index is checked against both the live count and the array size. Otherwise
        // the object name stays empty and the text starts with ": ".
        if (v.vsrcObjectIndex >= 0 && v.vsrcObjectIndex < gMaxVideoObjects &&
            v.vsrcObjectIndex < kMaxVideoObjects && VideoObjectList[v.vsrcObjectIndex] != nullptr)
          object = FieldText(VideoObjectList[v.vsrcObjectIndex]->voName, sizeof VideoObjectList[0]->voName);
        text = object + ": " + FieldText(v.vsrcName, sizeof v.vsrcName);
        break;
      }
      default:
        text = "Nothing";
        break;
    }
  }
  SetText(100, text);
  // Text 100 is left disabled after it is set.
  if (gSurface) gSurface->Enable(100, false);
  return code;
}

namespace {
// The lines using action `a`: their count, and the state and line of the last one.
int CountLinesOf(const _action* a, int states, int* lastState, int* lastLine) {
  int count = 0;
  for (int s = 0; s < states && s < kStateRows; ++s) {
    const int lines = std::min(gMaxPatches[s], kLinesPerState);
    for (int l = 0; l < lines; ++l) {
      if (PatchData[s][l].patchSrc.any != nullptr && PatchData[s][l].patchAction == a) {
        ++count;
        if (lastState) *lastState = s;
        if (lastLine) *lastLine = l;
      }
    }
  }
  return count;
}
}  // namespace

void ShowSelectedAction(int i) {
  _action* a = ActionAt(i);
  if (a == nullptr) return;
  // Showing sets the settings again through their setters, which the tick reads.
  EnginePause pause;
  // Numbers read from files are checked where they are shown.
  if (a->actActionSourceNr < 0 || a->actActionSourceNr > gMaxActions) a->actActionSourceNr = 0;
  if (a->actOutNextAction < 0 || a->actOutNextAction >= gMaxActions) a->actOutNextAction = 0;

  int state = 0, line = 0;
  // States 0 to gMaxStates are scanned, capped at kStateRows. With no match, state and line stay
  // 0.
  const int count = CountLinesOf(a, std::min(gMaxStates + 1, kStateRows), &state, &line);
  const int code = ShowSensInfo(state, count, line);
  if (code == 2) {
    Show(220);
    SetVal(215, a->actFilterTrigSelect + 1);
  } else {
    Hide(220);
    // With no sensor line and a source action set, text 100 shows the feeding action's name in
    // place of "No sensor yet".
    if (code == 0 && count == 0 && a->actActionSourceNr != 0) {
      if (_action* feeder = ActionAt(a->actActionSourceNr - 1))
        SetText(100, FieldText(feeder->actName, sizeof feeder->actName));
    }
  }
  // This is set before the sections below because DisableDoubleRez, reached through
  // SetOutEventInfoText, acts on gSelectedAction.
  gSelectedAction = i;
  // The read-outs of the last MIDI and OSC message sent belong to the action shown: another
  // action starts with them empty until it sends.
  static const _action* readOutOf = nullptr;
  static int readOutIndex = -1;
  // Both the pointer and the index are compared, so a different action in the same slot, or the
  // same action at a new index, also clears the read-outs.
  if (a != readOutOf || i != readOutIndex) {
    ++gShownEpoch;
    SetText(831, "");
    SetText(891, "");
    readOutOf = a;
    readOutIndex = i;
  }

  SetText(201, FieldText(a->actName, sizeof a->actName));
  ShowSlideRangeItems(a);
  SetVal(105, a->actSlideRSetting + 1);
  // The filter is shown on a 0–4097 scale: 0.5 gives 2048.
  const int filter = TruncToInt(static_cast<double>(a->actFilter) * 4097.0);
  SetVal(210, filter);
  SetText(211, D(filter));
  SetVal(101, a->actUseVariable);
  AdjustVariableMenu(102, a->actBehaSelVarNr, 3);
  if (gSurface) gSurface->Enable(102, a->actUseVariable != 0);
  SetVal(202, a->actCalibrate);

  // The popup shows the clamped mode, but BehaShowActivitySetting reads the raw mode.
  SetVal(300, ClampInt(a->actBehaveMode, 0, 7) + 1);
  Show(300);
  BehaShowActivitySetting(a);

  // Change commands 0–3 map to items 1–4. Any other value leaves the popup at 0 and hides its
  // dependent controls.
  if (a->actChangeCmd >= 0 && a->actChangeCmd <= 3) {
    SetVal(400, a->actChangeCmd + 1);
    ChangeActionMode(i, a->actChangeCmd + 1);
  } else {
    SetVal(400, 0);
    Hide({401, 402, 403, 407});
  }
  Show(400);

  // Continue and store commands go through their menu tables. Out-of-range commands leave the
  // popup at 0 and hide the dependent controls.
  if (a->actContCmd >= 0 && a->actContCmd < 16) {
    const int item = actContMenus[a->actContCmd];
    SetVal(500, item);
    ContinueActionMode(i, item);
  } else {
    SetVal(500, 0);
    for (int n = 501; n <= 509; ++n) Hide(n);
  }
  Show(500);
  SetVal(502, ValueSliderPos(a, 502));
  SetVal(505, ValueSliderPos(a, 505));
  // The texts show the stored fraction times the data range: 0.25 at range 100 reads "25.00".
  SetText(503, F2(static_cast<double>(a->actContValue) * Range()));
  SetText(506, F2(static_cast<double>(a->actCont2Value) * Range()));
  AdjustVariableMenu(504, a->actContVarNr, 3);
  AdjustVariableMenu(509, a->actContIfVarNr, 3);

  if (a->actStoreCmd >= 0 && a->actStoreCmd < 9) {
    const int item = actStoreMenus[a->actStoreCmd];
    SetVal(600, item);
    StoreActionMode(i, item);
  } else {
    SetVal(600, 0);
    Hide({620, 601, 604, 605, 606, 607, 608, 616, 610});
  }
  Show(600);

  // An out-of-range general-output command selects item 0, but GenOutShowMode is called either
  // way.
  SetVal(700, a->actGenOutCmd >= 0 && a->actGenOutCmd < 8 ? actGenOutMenus[a->actGenOutCmd] : 0);
  GenOutShowMode(i);

  SetOutEventInfoText(&a->outEvent);
  // Each group of 16 statuses from 0x80 is one item: 0x90 gives 1 and 0xB0 gives 3.
  SetVal(801, (a->outEvent.outStatus - 0x80) / 16);
  // Item 1 is "New Action" and item 2 is a separator, so action 0 is item 3.
  SetVal(901, a->actOutNextAction + 3);

  // Every status above pitch bend other than the state change falls through to the OSC controls.
  if (a->outEvent.outStatus <= kOutMidiPitchBend) ShowOutMIDISettings(a, &a->outEvent);
  else if (a->outEvent.outStatus == kOutStateChange) ShowStateSettings(a);
  else ShowOutOSCSettings(&a->outEvent);
}

// Only the current state is scanned, unlike ShowSelectedAction, which scans every state. Text 103
// is left as it is when several lines use the action or the source type is unknown.
void ShowSensValue() {
  _action* a = ActionAt(gSelectedAction);
  if (a == nullptr) return;
  const int s = gCurrentState.load(std::memory_order_relaxed);
  if (s < 0 || s >= kStateRows) return;
  int count = 0, line = 0;
  const int lines = std::min(gMaxPatches[s], kLinesPerState);
  for (int l = 0; l < lines; ++l) {
    if (PatchData[s][l].patchSrc.any != nullptr && PatchData[s][l].patchAction == a) {
      ++count;
      line = l;
    }
  }
  const double range = Range();
  const std::string none = " ----- ";
  if (count >= 2) return;
  if (count == 0) {
    _action* feeder = a->actActionSourceNr > 0 ? ActionAt(a->actActionSourceNr - 1) : nullptr;
    // The engine tick writes these values, so they are read through relaxed atomic loads.
    SetText(103, feeder ? F2(std::atomic_ref<float>(feeder->actOutValue).load(std::memory_order_relaxed) * range)
                        : none);
    return;
  }
  const PatchRecord& p = PatchData[s][line];
  const auto value = [range](float& f) { return F2(std::atomic_ref<float>(f).load(std::memory_order_relaxed) * range); };
  std::string text;
  switch (p.patchSrcType) {
    case kSrcHID:
      text = p.patchSrc.hid->hsrcDevice && p.patchSrc.hid->hsrcElement
                 ? F2(std::atomic_ref<float>(const_cast<float&>(p.patchDisplayValue)).load(std::memory_order_relaxed))
                 : none;
      break;
    case kSrcMIDI:
      text = p.patchSrc.midi->msrcNotFound ? none
             : a->actFilterTrigSelect == 0 ? value(p.patchSrc.midi->msrcValue1)
                                           : value(p.patchSrc.midi->msrcValue2);
      break;
    case kSrcTimer: text = value(p.patchSrc.timer->tsrcValue); break;
    case kSrcOSC: text = value(p.patchSrc.osc->osrcValue); break;
    case kSrcAudio: text = value(p.patchSrc.audio->asrcValue); break;
    case kSrcSerial: text = value(p.patchSrc.serial->ssrcValue); break;
    case kSrcVideo: text = value(p.patchSrc.video->vsrcValue); break;
    case kSrcWii: text = p.patchSrc.wii->wsrcNotFound ? none : value(p.patchSrc.wii->wsrcValue); break;
    default: return;
  }
  SetText(103, text);
}

void UpdateGUIRange() {
  // Showing the whole action again recomputes every text scaled by the data range.
  ShowSelectedAction(gSelectedAction);
}

}  // namespace zm
