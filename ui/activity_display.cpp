/*
 * Turns what the tick leaves in the output display entries and output logs into texts for the GUI,
 * and refreshes the chosen source browser. ShowSendOutData walks the current state's lines and,
 * for each entry marked fresh, clears the mark and writes its text to the line's data text
 * (Patches tab) or to the action editor's read-out (Actions tab). ShowLastOutData compares each
 * log's write index with the read index it kept, draws the newest entry in the status window, and
 * redraws the state number when it changes. ShowActivity dispatches on gSourceSelect. All widget
 * output goes through the installed ActivityHooks, or through do-nothing defaults when none is
 * installed.
 */
#include "ui/activity_display.h"

#include <atomic>

#include "config/prefs.h"
#include "engine/source_lists.h"
#include "engine/timer.h"
#include "platform/capacities.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "sources/audio/audio_browser.h"
#include "sources/midi/midi_source_browser.h"
#include "sources/osc/osc_sources.h"
#include "sources/serial/serial_sources.h"
#include "sources/video/video_sources.h"
#include "sources/wii/wii_sources.h"
#include "ui/startup_sequence.h"
#include "platform/hook_families.h"

namespace zm {

int gSourceSelect = 0;
std::int64_t gStatus2Update = 0;

namespace {

ActivityHooks gDefaultHooks;
// Null means GetActivityHooks hands out gDefaultHooks, which report no visible line and no
// selected action, so nothing is drawn.
ActivityHooks* gActivityHooks = nullptr;
// Registered under "ActivityHooks" with a check that is true only while a hook object is
// installed.
const HookFamilyRegistration kActivityHooksFamily{"ActivityHooks", [] { return gActivityHooks != nullptr; }};

// The status window's display state.
int gLastDrawnState = -1;  // -1 forces a redraw
// Until this is set, a forced redraw after gStatus2Update skips the MIDI line and draws only the
// state.
bool gMidiLogShown = false;  // a MIDI log entry has been taken since the start

// Read through atomic_ref because the value may be written by another thread while the GUI reads
// it; relaxed order, so the read is not ordered with other fields.
float ReadFloat(float& field) {
  return std::atomic_ref<float>(field).load(std::memory_order_relaxed);
}

// Right-aligned decimal in `width` characters ("%2d", "%3d").
std::string Padded(int value, size_t width) {
  std::string s = FormatInt(value);
  // Padding only widens: Padded(7, 3) gives "  7", while Padded(1234, 3) stays "1234".
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string KindName(int status) {
  const int row = (status >> 4) - 8;
  if (row < 0 || row >= 16) return "???";
  return std::string(FieldText(midin_arr[row], sizeof midin_arr[row]));
}

// The name of a system destination by its output port (5 and up); "" when out of range.
std::string RealPortName(int port) {
  // Ports 1..4 are handled by the callers, so port 5 is index 0 of the system destination names.
  const int index = port - 5;
  if (index < 0 || index >= kMaxOfferedDestinations) return "";
  return std::string(FieldText(gRealMidiPortNames[index], sizeof gRealMidiPortNames[index]));
}

const char* OSCPath(int kind) {
  // A null path is what every caller takes as "not an OSC message to show".
  if (kind == kOSCSwitchKind) return "/zMswitch";
  if (kind == kOSCControlKind) return "/zMcontrol";
  return nullptr;
}

// The newest entry of a log with write index `w`.
int NewestLogIndex(int w) {
  // The write index is one past the newest entry, wrapping at the start: w = 0 gives
  // kOutputLogEntries - 1.
  const int newest = w - 1;
  return newest < 0 ? kOutputLogEntries - 1 : newest;
}

// ShowLastOutData ignores a write index outside the log instead of reading with it.
bool ValidLogIndex(int w) { return w >= 0 && w < kOutputLogEntries; }

}  // namespace

void SetActivityHooks(ActivityHooks* hooks) { gActivityHooks = hooks; }
ActivityHooks& GetActivityHooks() { return gActivityHooks ? *gActivityHooks : gDefaultHooks; }

// ---- Texts -------------------------------------------------------------------------------------

std::string FormatMidiOutMessage(int status, int data1, int data2) {
  // Program change (0xC0) and channel pressure (0xD0) carry one data byte, so data2 is left out
  // for them.
  const int hi = status & 0xF0;
  // Example: status 0x91, data 60 and 100 gives " 2 <kind> " + " 60 100", with the channel taken
  // from the low nibble plus one.
  std::string s = Padded((status & 0x0F) + 1, 2) + " " + KindName(status) + " " + Padded(data1, 3);
  if (hi != 0xC0 && hi != 0xD0) s += " " + Padded(data2, 3);
  return s;
}

std::string MidiLinePrefix(int port) {
  // Port 0 has a fixed prefix, 1..4 a numbered one, 5 and up a system destination name; an unknown
  // port yields a bare "/".
  if (port == 0) return "QT/  ";
  if (port >= 1 && port <= 4) return "ZMP" + FormatInt(port) + "/";
  return RealPortName(port) + "/";
}

std::string MidiStatusPrefix(int port) {
  if (port == 0) return "QuickTime:   ";
  if (port >= 1 && port <= 4) return "ZM Port " + FormatInt(port) + ":   ";
  return RealPortName(port) + ":   ";
}

std::string OSCDestinationName(int dest) {
  const char* field = nullptr;
  switch (dest) {
    case 0: field = PrefList.PrefOSCLocalName; break;
    case 1: field = PrefList.PrefOSClient1Name; break;
    case 2: field = PrefList.PrefOSClient2Name; break;
    case 3: field = PrefList.PrefOSClient3Name; break;
    case 4: field = PrefList.PrefOSClient4Name; break;
    default: return "";
  }
  // FieldText is bounded by kPrefOSCFieldBytes, the size of each name field.
  return std::string(FieldText(field, kPrefOSCFieldBytes));
}

std::string FormatOSCLineText(int dest, int kind, int number, float value) {
  const char* path = OSCPath(kind);
  if (path == nullptr) return "";
  const std::string name = OSCDestinationName(dest);
  // Keeps only the first three characters of the name: destination "Synth", switch kind, number 4,
  // value 0.5 gives "Syn/zMswitch 4 0.500".
  return std::string(CutUtf8Chars(name, 3)) + path + " " + FormatInt(number) + " " +
         FormatFixed(value, 3);
}

std::string FormatOSCEditorText(int kind, int number, float value) {
  const char* path = OSCPath(kind);
  if (path == nullptr) return "";
  return std::string(path) + " " + FormatInt(number) + " " + FormatFixed(value, 4);
}

std::string FormatOSCStatusText(int dest, int kind, int number, float value) {
  const char* path = OSCPath(kind);
  if (path == nullptr) return "";
  const std::string name = OSCDestinationName(dest);
  return std::string(CutUtf8Chars(name, 10)) + ": " + path + "/" + FormatInt(number) + "/" +
         FormatFixed(value, 3);
}

// ---- ShowSendOutData ---------------------------------------------------------------------------

void ShowSendOutData() {
  ActivityHooks& hooks = GetActivityHooks();
  // Read once so the whole pass uses one state even if the tick changes it meanwhile.
  const int state = gCurrentState.load(std::memory_order_relaxed);
  if (state < 0 || state >= kStateRows) return;
  // Clamped so PatchData and the display buffers are never indexed past a state's line count.
  int lines = gMaxPatches[state];
  if (lines > kLinesPerState) lines = kLinesPerState;
  const int tab = gLastTabSelect;
  for (int i = 0; i < lines; ++i) {
    MidiDisplayEntry& m = MidiDisplayBuffer[i];
    OSCDisplayEntry& o = OSCDisplayBuffer[i];
    // An entry is shown beside the line that sent it only: a line of another state, or one that
    // has since been moved or removed, may have left it at this position.
    const void* source = PatchData[state][i].patchSrc.any;
    // An entry belongs to this row only when it names both the current state and this line's
    // source pointer.
    const auto own = [&](const auto& e) {
      return e.dispState.load(std::memory_order_relaxed) == state &&
             e.dispLine.load(std::memory_order_relaxed) == source;
    };
    // MIDI takes precedence: when both entries of a line are fresh, only the MIDI one is shown and
    // cleared now, and the OSC one waits for the next pass. The mark is cleared even when nothing
    // is drawn, so a message is shown only on the pass it is found.
    if (m.dispFresh.load(std::memory_order_acquire) != 0) {
      m.dispFresh.store(0, std::memory_order_relaxed);
      const std::string message = FormatMidiOutMessage(m.dispStatus.load(std::memory_order_relaxed),
                                                       m.dispData1.load(std::memory_order_relaxed),
                                                       m.dispData2.load(std::memory_order_relaxed));
      if (tab == kPatchesTab) {
        if (hooks.LineVisible(i) && own(m)) {
          hooks.SetLineDataText(i % kLinesPerState,
                                MidiLinePrefix(m.dispPort.load(std::memory_order_relaxed)) + message);
        }
      } else if (tab == kActionsTab) {
        // The Actions tab matches by action pointer, so any line running the selected action
        // updates the read-out.
        _action* a = m.dispAction.load(std::memory_order_relaxed);
        if (a != nullptr && a == hooks.SelectedAction()) hooks.SetActionMidiReadout(message);
      }
    } else if (o.dispFresh.load(std::memory_order_acquire) != 0) {
      o.dispFresh.store(0, std::memory_order_relaxed);
      const int kind = o.dispKind.load(std::memory_order_relaxed);
      const int number = o.dispNumber.load(std::memory_order_relaxed);
      const float value = o.dispValue.load(std::memory_order_relaxed);
      // An unknown kind has already lost its mark and is dropped.
      if (OSCPath(kind) == nullptr) continue;
      if (tab == kPatchesTab) {
        if (hooks.LineVisible(i) && own(o)) {
          hooks.SetLineDataText(
              i % kLinesPerState,
              FormatOSCLineText(o.dispDest.load(std::memory_order_relaxed), kind, number, value));
        }
      } else if (tab == kActionsTab) {
        _action* a = o.dispAction.load(std::memory_order_relaxed);
        if (a != nullptr && a == hooks.SelectedAction()) {
          hooks.SetActionOSCReadout(FormatOSCEditorText(kind, number, value));
        }
      }
    }
  }
}

// ---- ShowLastOutData ---------------------------------------------------------------------------

void ShowLastOutData(std::int64_t now) {
  ActivityHooks& hooks = GetActivityHooks();
  bool forceMidi = false;
  // Example: with gStatus2Update = 500, the tick 500 clears it and forces one redraw;
  // gLastDrawnState = -1 also makes the state number differ below.
  if (gStatus2Update != 0 && now >= gStatus2Update) {
    gStatus2Update = 0;
    forceMidi = true;
    gLastDrawnState = -1;
  }

  // MIDI: the newest entry of the log, when the log moved (or once more after a view switch).
  const int mw = LastMidiOutBuffer.writeIndex.load(std::memory_order_acquire);
  if (ValidLogIndex(mw)) {
    const bool moved = mw != LastMidiOutBuffer.readIndex.load(std::memory_order_relaxed);
    if (moved) gMidiLogShown = true;
    // A forced redraw repeats the newest MIDI entry even when the log has not moved.
    if (moved || (forceMidi && gMidiLogShown)) {
      const MidiEventEntry e = ReadMidiOutLog(NewestLogIndex(mw));
      LastMidiOutBuffer.readIndex.store(mw, std::memory_order_relaxed);
      // Kind and channel are combined into one status byte: evStatus 0x90 with evChannel 2 gives
      // 0x92, shown as channel 3.
      hooks.DrawStatusOutput(MidiStatusPrefix(e.evPort) +
                                 FormatMidiOutMessage(e.evStatus | (e.evChannel & 0x0F), e.evData1,
                                                      e.evData2),
                             StatusColour::kRed);
    }
  }

  // OSC: shares the line; the one drawn last stays visible.
  const int ow = LastOSCOutBuffer.writeIndex.load(std::memory_order_acquire);
  // OSC is never forced; it is drawn after MIDI, so when both logs moved in one pass the OSC text
  // is the one left visible.
  if (ValidLogIndex(ow) && ow != LastOSCOutBuffer.readIndex.load(std::memory_order_relaxed)) {
    const OSCOutEntry e = ReadOSCOutLog(NewestLogIndex(ow));
    LastOSCOutBuffer.readIndex.store(ow, std::memory_order_relaxed);
    const std::string text = FormatOSCStatusText(e.outDest, e.outKind, e.outNumber, e.outValue);
    // The read index has already advanced, so an entry of unknown kind is skipped for good.
    if (!text.empty()) hooks.DrawStatusOutput(text, StatusColour::kGreen);
  }

  // State. The status window keeps the state it drew to itself: gNewState is the state the patch
  // list shows, which the main window redraws when it is shown again after a change made here.
  const int state = gCurrentState.load(std::memory_order_relaxed);
  if (state != gLastDrawnState) {
    gLastDrawnState = state;
    // The state is shown counted from one.
    hooks.DrawStatusState(FormatInt(state + 1));
  }
}

// ---- ShowActivity ------------------------------------------------------------------------------

void NoteTimerBrowserShown() {
  // True only while data is shown and the browser shows the timers.
  SetTimersOnScreen(kTimersInBrowser, gDataShown && gSourceSelect == kSourceSelectTimers);
}

void ShowActivity() {
  // Runs first, so the engine's timer setting matches the browser before any row is read.
  NoteTimerBrowserShown();
  ActivityHooks& hooks = GetActivityHooks();
  switch (gSourceSelect) {
    case kSourceSelectTimers: {
      int count = gMaxTimers;
      if (count > kMaxTimers) count = kMaxTimers;
      for (int i = 0; i < count; ++i) {
        _tsrc* t = TimerList[i];
        if (t == nullptr) continue;
        const float v = ReadFloat(t->tsrcValue);
        // tsrcShownValue holds the last value drawn; any exact change refreshes the row, whose id
        // is the timer index plus one.
        if (v != t->tsrcShownValue) {
          t->tsrcShownValue = v;
          hooks.RefreshSourceRow(kSourceSelectTimers, 0, i + 1);
        }
      }
      break;
    }
    case kSourceSelectHID:
      // The element rows belong to the Sensors drawer's HID browser.
      hooks.RefreshSourceBrowser(kSourceSelectHID);
      break;
    case kSourceSelectMidi:
      UpdateMidiList();
      break;
    case kSourceSelectOSC:
      UpdateOSCList();  // GetGUIOSCData, then the rows whose value changed
      break;
    case kSourceSelectWii:
      // Every remote position is refreshed, connected or not, and UpdateWiiList decides what each
      // one shows.
      for (int position = 0; position < kMaxWiiRemotes; ++position) UpdateWiiList(position);
      break;
    case kSourceSelectAudio:
      UpdateAudioList();
      break;
    case kSourceSelectVideo:
      ShowRawVideoData();
      UpdateVideoList();
      break;
    case kSourceSelectSerial:
      UpdateSerialList();
      break;
    default:
      break;
  }
}

void ResetActivityDisplay() {
  // Null restores the do-nothing hooks, and -1 makes the next ShowLastOutData draw the state
  // again.
  gActivityHooks = nullptr;
  gSourceSelect = 0;
  gStatus2Update = 0;
  gLastDrawnState = -1;
  gMidiLogShown = false;
}

}  // namespace zm
