// The engine that saves work (the tick sleeps, waiting input is merged into one run, loops are
// paced) against the plain engine (the tick always awake, one message a run, no pacing): the same
// random scripts run through both on the tick's manual clock, and every output and every saved
// timer field must agree.
//
// The scripts mix OSC (single messages and bundles, through the receiver's decoder and callback)
// and MIDI from the loopback system (single messages, packet lists of 1-100 messages, press and
// release pairs, bursts of equal values, genuine input equal to what the program sent tens of
// milliseconds before), timer lines and actions that read and write timers
// through variable numbers and a next-action chain, Timer window edits through the window's
// entry points, state changes from the patch list and from actions, Solo, engine pauses with
// input arriving during them (now and then after a flood that fills the MIDI input ring), Save
// into a package, and sleeps long enough for the tick to sleep.
// No script makes a feedback loop: the plain engine cannot bound one.
//
// Outputs are compared per action, each with the time of the run that made it (the manual clock)
// and the values it sent. The one difference allowed is the one a merged run may make on a plain
// line (behaviour mode 0, no condition, no store): values between the line's turning points may be
// left out of a run, but every value the saving engine sends is one the plain engine sent at the
// same time, and the last value of every run and every turning point (a press and its release
// among them) are sent by both. Every other action's outputs are equal
// exactly. Beside the comparison, no message may be lost: the plain engine sends one note for
// every note message (of those that find the input ring full, every key's release: only the
// note-ons are left out), and both engines send one output of the counting line for every "/c"
// message (a bundle of any size, input that arrives while the engine is paused).
//
// ZM_WORK_SAVING_STEPS and ZM_WORK_SAVING_SEEDS set the script length and the number of seeds;
// ZM_WORK_SAVING_SKIP (letters a-j, one per tenth of the event roll) leaves kinds of events out
// when a failure is to be narrowed down.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "config/package_layout.h"
#include "config/prefs.h"
#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "engine/table.h"
#include "engine/tick.h"
#include "engine/timer.h"
#include "nodesmith/package.h"
#include "platform/input_echo.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "platform/work_saving.h"
#include "sources/osc/osc_decode.h"
#include "tests/engine/midi_fakes.h"
#include "tests/sources/osc/osc_bytes.h"
#include "tests/sources/osc/osc_sources_fixture.h"
#include "ui/patch_editor.h"
#include "ui/timer_editor.h"

namespace zm::test {
namespace {

using osctest::OscBytes;

constexpr int64_t kMsNs = 1'000'000;
// Far from 0, so that the recent-output window of the echo test has a past.
constexpr int64_t kClockStartNs = 1'000'000 * kMsNs;

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int v = text != nullptr ? std::atoi(text) : 0;
  return v > 0 ? v : fallback;
}

// One output: the run's time on the manual clock (microseconds from the start), the script step
// during which it was made, and what it sent where.
struct Sent {
  int64_t us;
  int step;
  int line;
  int status;
  int channel;
  int data1;
  int port;
  int state;
  float value;
  float scaled;
  bool SameOutput(const Sent& o) const {
    return us == o.us && line == o.line && status == o.status && channel == o.channel &&
           data1 == o.data1 && port == o.port && state == o.state && value == o.value &&
           scaled == o.scaled;
  }
};

std::string Describe(const Sent& s) {
  std::ostringstream o;
  o << "{t " << s.us << " us (step " << s.step << "), line " << s.line << ", state " << s.state
    << ", status 0x" << std::hex << s.status << std::dec << " ch " << s.channel << " d1 "
    << s.data1 << " port " << s.port << ", value " << s.value << ", scaled " << s.scaled << "}";
  return o.str();
}

class StampedOutput : public OutputObserver {
 public:
  void OutputGenerated(int patchIndex, const _action& a) override {
    int index = -1;
    for (int i = 0; i < gMaxActions; ++i)
      if (ActionList[i] == &a) index = i;
    const _ome& o = a.outEvent;
    byAction[index].push_back({(MonotonicNs() - kClockStartNs) / 1000, step, patchIndex,
                               o.outStatus, o.midiChannel, o.midiDat1, o.midiPortSelect,
                               gCurrentState.load(), a.actOutValue, a.actOutScaled});
  }
  int step = 0;
  std::map<int, std::vector<Sent>> byAction;
};

// The Timer window's controls: the values the window part would hold.
class WindowControls : public TimerEditorSurface {
 public:
  void SetText(int control, const std::string& text) override { texts[control] = text; }
  std::string Text(int control) override { return texts[control]; }
  void SetValue(int control, int value) override { values[control] = value; }
  int Value(int control) override { return values[control]; }
  std::map<int, std::string> texts;
  std::map<int, int> values;
};

class ChosenPath : public FilePanelService {
 public:
  std::optional<std::string> RunOpenPanel(const std::vector<std::string>&) override { return path; }
  std::optional<std::string> RunSavePanel(const std::string&, const std::string&) override {
    return path;
  }
  std::string path;
};

// The actions of the configuration.
enum Act {
  kPlainCC,        // MIDI controller, channel 1: sends every value (a plain line)
  kPlainNote,      // MIDI notes, channel 2: press and release (a plain line)
  kPlainOSC,       // "/p": a plain line
  kCounting,       // "/c": variable 0 += 0.01 on every value
  kOtherTimer,     // timer line on timer 1 taking timer 0's value (number 10)
  kStoreIntoTimer, // controller on channel 3: stores into timer 2's value (12), tests timer 3's
                   // elapsed time (213), hands on to kChainEnd
  kChainEnd,       // the chain's next action: takes timer 1's step length (21)
  kToState1,       // controller on channel 4 above 0.5: state 1
  kOwnTimer,       // timer line on timer 3, its own value
  kToState0,       // controller on channel 4 above 0.5: state 0
  kPlainOSC1,      // "/p" in state 1
  kFinishedTimer,  // timer line on timer 2 taking timer 1's value (11)
  kActions
};
// The plain lines: a merged run may leave out values between their turning points.
bool IsPlainAction(int a) {
  return a == kPlainCC || a == kPlainNote || a == kPlainOSC || a == kPlainOSC1;
}

// MIDI channels of the script (0-based) and what listens there.
constexpr int kChPlain = 0, kChNotes = 1, kChStore = 2, kChState = 3, kChNobody = 9;
constexpr int kControllerOut = 7;

struct RunResult {
  std::map<int, std::vector<Sent>> byAction;
  std::vector<std::string> timerFiles;  // the timers file of every Save
  int noteMessages = 0;                 // note messages sent (each must act)
  int countMessages = 0;                // "/c" messages sent (each must act)
  uint64_t tickSleeps = 0;
  uint64_t pacedWaits = 0;
};

class WorkSavingDiffTest : public OSCSourcesTest {
 protected:
  void SetUp() override {
    OSCSourcesTest::SetUp();
    ResetMidiOutput();
    ResetMidiInput();
    SetSynthBackend(&synth);
    ResetTimerEditorState();
    // The window's digits as a fresh window has them (while a timer is endless they keep what they
    // showed last).
    controls = WindowControls{};
    SetTimerEditorSurface(&controls);
    ClearSentOutput();
    ResetPrefsState();
    SetDefaultPrefValues();
    PrefList.PrefQuickSynth = 0;
    PrefList.PrefMaxTimers = 4;
    PrefList.PrefMaxOSCMessages = 3;
    SetNodesmithBinder([](NodesmithFunctions* f, NodesmithPackageFunctions* p) {
      return BindStaticNodesmith(f, p);
    });
    SetFilePanelService(&panel);
    dir = std::filesystem::temp_directory_path() /
          ("zm-work-saving-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    RemoveEngineTick();
    UseManualClock(false);
    SetEnginePlainMode(false);
    SetFilePanelService(nullptr);
    SetOutputObserver(nullptr);
    SetTimerEditorSurface(nullptr);
    ResetTimerEditorState();
    ResetMidiOutput();
    ResetMidiInput();
    SetSynthBackend(nullptr);
    OSCSourcesTest::TearDown();
    loop = std::make_unique<LoopbackMidiSystem>();
    std::filesystem::remove_all(dir);
  }

  static void NameTimer(int t) {
    CopyToField(TimerList[t]->tsrcName, sizeof TimerList[t]->tsrcName,
                "Timer #" + std::to_string(t + 1));
  }
  PatchRecord& MidiLine(int state, int status, int channel, int action) {
    PatchRecord& line = AddLine(state, kSrcMIDI, action);
    _msrc& m = *line.patchSrc.midi;
    CopyToField(m.msrcName, sizeof m.msrcName, "Pads/" + std::to_string(channel + 1) + "/Control");
    m.msrcPortID = sourceId;
    m.msrcStatus = status;
    m.msrcChannel = channel;
    return line;
  }
  PatchRecord& TimerLine(int state, int t, int action) {
    PatchRecord& line = AddLine(state, kSrcTimer, action);
    LoadTimerCopy(line.patchSrc.timer, *TimerList[t]);
    line.patchSrcTimerID = t;
    return line;
  }
  _action* Action(int i) { return ActionList[i]; }

  void BuildConfiguration() {
    if (_tab* t = AllocateTable()) {
      InitFirstTable(t, gDataRange.load());
      TableList[0] = t;
      gMaxTables = 1;
    }
    AddVariables(4);
    AddTimers(4);
    for (int t = 0; t < 4; ++t) NameTimer(t);
    auto timer = [](int t, int repeats, int rate, int steps) {
      SetTimerRepeats(TimerList[t], repeats);
      SetTimerRate(TimerList[t], rate);
      SetTimerSteps(TimerList[t], steps);
    };
    timer(0, -1, 3, 8);
    timer(1, 3, 5, 4);
    timer(2, 2, 1, 5);
    timer(3, -1, 0, 16);

    MakeSources(3);
    const char* addresses[] = {"/p", "/c", "/q"};
    for (int s = 0; s < 3; ++s) {
      SetAddress(s, addresses[s]);
      SetRange(s, 0, 127);
    }

    for (int i = 0; i < kActions; ++i) {
      _action* a = AddAction();
      a->actFilter = 0.0f;
      a->actFilterTrigSelect = 1;  // MIDI lines take data 2 (the controller's value, velocity)
      a->outEvent.outStatus = kOutMidiControl;
      a->outEvent.midiChannel = i % 16;
      a->outEvent.midiDat1 = kControllerOut;
      // The other program's destination; the notes go out on "ZalMora Port 1".
      a->outEvent.midiPortSelect = kMidiFirstRealDest + 1;
    }
    Action(kPlainNote)->outEvent.midiPortSelect = 1;
    Action(kPlainNote)->outEvent.outStatus = kOutMidiNote;
    Action(kPlainNote)->outEvent.midiDat1 = 60;
    // The plain controller line answers on the controller the script plays: an equal value that
    // comes in later is genuine input, not an echo.
    Action(kPlainCC)->outEvent.midiChannel = kChPlain;
    _action* counting = Action(kCounting);
    counting->actStoreCmd = 6;
    counting->actStoreVar2Nr = 0;
    counting->actStoreValue = 0.01f;
    counting->actStoreWrap = 1;
    Action(kOtherTimer)->actUseVariable = 1;
    Action(kOtherTimer)->actBehaSelVarNr = 10;
    _action* store = Action(kStoreIntoTimer);
    store->actStoreCmd = 1;
    store->actStoreVarNr = 12;
    store->actContCmd = 5;  // timer 3's elapsed time below the bound
    store->actContIfVarNr = 213;
    store->actContValue = 0.5f;
    store->outEvent.outStatus = kOutNextAction;
    store->actOutNextAction = kChainEnd;
    Action(kChainEnd)->actUseVariable = 1;
    Action(kChainEnd)->actBehaSelVarNr = 21;
    for (int to : {kToState1, kToState0}) {
      _action* a = Action(to);
      a->actContCmd = 2;
      a->actContValue = 0.5f;
      a->outEvent.outStatus = kOutStateChange;
      a->actStateValue = to == kToState1 ? 1 : 0;
    }
    Action(kFinishedTimer)->actUseVariable = 1;
    Action(kFinishedTimer)->actBehaSelVarNr = 11;
    // The timer lines pass only a value that differs from the one before: with nothing new to
    // send they let the tick sleep, unless a timer they read runs.
    for (int t : {kOtherTimer, kOwnTimer, kFinishedTimer}) Action(t)->actFilter = 0.001f;

    // State 0.
    MidiLine(0, 0xB0, kChPlain, kPlainCC);
    MidiLine(0, 0x90, kChNotes, kPlainNote);
    OscLine(0, 0, kPlainOSC);
    OscLine(0, 1, kCounting);
    TimerLine(0, 1, kOtherTimer);
    MidiLine(0, 0xB0, kChStore, kStoreIntoTimer);
    MidiLine(0, 0xB0, kChState, kToState1);
    TimerLine(0, 3, kOwnTimer);
    // State 1: nothing needs the tick but the timer line on a finished timer that takes another
    // timer's value.
    MidiLine(1, 0xB0, kChState, kToState0);
    MidiLine(1, 0x90, kChNotes, kPlainNote);
    OscLine(1, 0, kPlainOSC1);
    OscLine(1, 1, kCounting);
    MidiLine(1, 0xB0, kChStore, kStoreIntoTimer);
    TimerLine(1, 2, kFinishedTimer);
    // State 2: input lines only.
    MidiLine(2, 0xB0, kChState, kToState0);
    MidiLine(2, 0x90, kChNotes, kPlainNote);
    OscLine(2, 1, kCounting);
    MidiLine(2, 0xB0, kChPlain, kPlainCC);
    ResolveValuePointers();
    UpdateMaxMidiPatches();
  }

  // Lines that take every message stay selected, so that Solo never leaves one out.
  static bool KeptInSolo(const PatchRecord& line) {
    const _action* a = line.patchAction;
    return a == ActionList[kPlainNote] || a == ActionList[kCounting];
  }

  // ---- Input as the readers deliver it ------------------------------------------------------
  void Midi(const std::vector<std::vector<uint8_t>>& packets, RunResult& r) {
    // A packet of its own for every message while the list has room for them; a longer burst
    // puts several messages in a packet (as many as its bytes hold), all in the one list.
    MidiPacketList list;
    const bool own = packets.size() <= size_t(kMidiPacketListMax);
    std::vector<uint8_t> bytes;
    auto flush = [&] {
      if (!bytes.empty()) {
        ASSERT_TRUE(list.Add(bytes.data(), int(bytes.size())));
      }
      bytes.clear();
    };
    for (const auto& p : packets) {
      if (own || bytes.size() + p.size() > size_t(kMidiPacketMaxBytes)) flush();
      bytes.insert(bytes.end(), p.begin(), p.end());
      // A note-on that finds the input ring full is left out; a note-off never is, though the
      // releases of one key that wait for room end it once.
      const bool noteOff = (p[0] & 0xF0) == 0x80 || ((p[0] & 0xF0) == 0x90 && p[2] == 0);
      const bool note =
          ((p[0] & 0xF0) == 0x90 || (p[0] & 0xF0) == 0x80) && (p[0] & 0x0F) == kChNotes;
      if (note && (!ringFull || (noteOff && waitingKeys.insert(p[1]).second))) ++r.noteMessages;
    }
    flush();
    ASSERT_TRUE(loop->Inject(source, list));
  }
  void Osc(const std::vector<uint8_t>& datagram) {
    packetList list;
    parser.parseEach(datagram.data(), int(datagram.size()), 0, list, &OSCInputCallback);
    OSCInputCallback(nullptr);
  }
  static std::vector<uint8_t> OscMessage(const char* address, int value) {
    return OscBytes().S(address).S(",i").I(value).bytes;
  }

  std::string SaveTimers(int n) {
    const std::filesystem::path package = dir / (std::to_string(n) + ".zxml");
    panel.path = package.string();
    EXPECT_TRUE(SaveConfigurationAsXML()) << "Save " << n;
    std::ifstream in(package / std::string(kTimersFileName));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Runs the script of `seed` for `steps` steps on a fresh configuration.
  RunResult Run(uint32_t seed, int steps, bool plain) {
    TearDown();
    SetUp();
    SetEnginePlainMode(plain);
    UseManualClock(true, kClockStartNs);
    source = loop->AddSource("Pads", "Pads Out");
    loop->AddDestination("Synth", "Synth In");
    loop->SetRecording(false);
    InstallMidi(loop.get(), false);
    sourceId = gMidiSourceIDs[0].load();
    BuildConfiguration();
    StampedOutput out;
    SetOutputObserver(&out);
    EXPECT_TRUE(InstallEngineTickManual());

    RunResult r;
    std::mt19937 rng(seed);
    std::mt19937 floodDice(seed ^ 0x5bd1e995u);
    // Debugging aid: ZM_WORK_SAVING_SKIP lists the tenths of the event roll to leave out.
    const char* skipKinds = std::getenv("ZM_WORK_SAVING_SKIP");
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    int64_t nowMs = 0;
    std::unique_ptr<EnginePause> pause;
    int pauseEnds = -1;
    int saves = 0;
    int lastPlain = 64;
    int prevPlain = 32;  // the value before lastPlain, never equal to it
    bool solo = false;
    for (int step = 0; step < steps; ++step) {
      out.step = step;
      // Time passes: mostly a few milliseconds, now and then long enough for the tick to sleep.
      const int roll = pick(1000);
      nowMs += roll < 30 ? 100 + pick(1000) : pick(4);
      // Events come between two ticks.
      int64_t at = kClockStartNs + nowMs * kMsNs + kMsNs / 2;
      AdvanceEngineTick(at);
      if (pause && step >= pauseEnds) {
        pause.reset();
        if (ringFull) {
          // The first tick after the pause takes what filled the ring before anything else comes.
          nowMs += 1;
          at = kClockStartNs + nowMs * kMsNs + kMsNs / 2;
          AdvanceEngineTick(at);
          ringFull = false;
          waitingKeys.clear();
        }
      }
      int what = pick(100);
      if (skipKinds != nullptr && std::strchr(skipKinds, 'a' + what / 10) != nullptr) what = 99;
      if (what < 14) {
        // A controller on the plain line: a new value or the same again.
        if (pick(3) != 0) {
          const int v = pick(128);
          if (v != lastPlain) {
            prevPlain = lastPlain;
            lastPlain = v;
          }
        }
        Midi({{uint8_t(0xB0 | kChPlain), 1, uint8_t(lastPlain)}}, r);
      } else if (what < 22) {
        // A pad's press and release in one packet list, or back to back.
        const uint8_t key = uint8_t(36 + pick(4));
        const std::vector<uint8_t> press{uint8_t(0x90 | kChNotes), key, uint8_t(1 + pick(127))};
        const std::vector<uint8_t> release{uint8_t(0x80 | kChNotes), key, 64};
        if (pick(2) == 0) {
          Midi({press, release}, r);
        } else {
          Midi({press}, r);
          Midi({release}, r);
        }
      } else if (what < 27) {
        // A packet list of 1-100 messages on every channel the lines listen to.
        std::vector<std::vector<uint8_t>> packets;
        const int n = 1 + pick(100);
        for (int k = 0; k < n; ++k) {
          switch (pick(5)) {
            case 0: packets.push_back({uint8_t(0xB0 | kChPlain), 1, uint8_t(pick(128))}); break;
            case 1:
              packets.push_back({uint8_t(0x90 | kChNotes), 40, uint8_t(1 + pick(127))});
              packets.push_back({uint8_t(0x80 | kChNotes), 40, 0});
              break;
            case 2: packets.push_back({uint8_t(0xB0 | kChStore), 2, uint8_t(pick(128))}); break;
            case 3: packets.push_back({uint8_t(0xB0 | kChState), 3, uint8_t(pick(128))}); break;
            default: packets.push_back({uint8_t(0xB0 | kChPlain), 1, uint8_t(lastPlain)}); break;
          }
        }
        Midi(packets, r);
      } else if (what < 31) {
        // A burst of equal values, each a packet of its own in one list.
        std::vector<std::vector<uint8_t>> packets(size_t(2 + pick(9)),
                                                  {uint8_t(0xB0 | kChPlain), 1, uint8_t(lastPlain)});
        Midi(packets, r);
      } else if (what < 35) {
        Midi({{uint8_t(0xB0 | kChStore), 2, uint8_t(pick(128))}}, r);
      } else if (what < 38) {
        Midi({{uint8_t(0xB0 | kChState), 3, uint8_t(pick(128))}}, r);
      } else if (what < 48) {
        Osc(OscMessage("/p", pick(128)));
      } else if (what < 54) {
        ++r.countMessages;
        Osc(OscMessage("/c", pick(128)));
      } else if (what < 59) {
        // A bundle of 1-62 elements (as many as a datagram of port 0 holds), now and then all
        // of them for the counting line or all for the plain line.
        std::vector<std::vector<uint8_t>> elements;
        const int n = 1 + pick(62);
        const int all = pick(6);
        for (int k = 0; k < n; ++k) {
          const int kind = all == 0 ? 1 : all == 1 ? 0 : pick(3);
          if (kind == 1) ++r.countMessages;
          elements.push_back(OscMessage(kind == 0 ? "/p" : kind == 1 ? "/c" : "/q", pick(128)));
        }
        Osc(osctest::Bundle(1, elements));
      } else if (what < 66) {
        // The Timer window: a timer shown, then one of its controls used.
        ShowSelectedTimer(pick(4));
        const int control = pick(6);
        if (control == 0) {
          UpDownTimerControl(201 + pick(3), pick(2) == 0 ? kArrowUpPart : kArrowDownPart);
        } else if (control == 1) {
          UpDownTimerControl(401 + 2 + pick(2), pick(2) == 0 ? kArrowUpPart : kArrowDownPart);
        } else if (control == 2) {
          UpDownTimerControl(601 + 2 + pick(2), pick(2) == 0 ? kArrowUpPart : kArrowDownPart);
        } else if (control == 3) {
          controls.values[kTimerEndlessBox] = controls.values[kTimerEndlessBox] != 0 ? 0 : 1;
          SeTimeRepeats();
        } else if (control == 4) {
          // Sync ticked, and at once unticked again: the timer then runs on the tick again.
          controls.values[kTimerSyncBox] = 1;
          ToggleExternalSync();
          controls.values[kTimerSyncBox] = 0;
          ToggleExternalSync();
        } else {
          UpDownTimerControl(203, kArrowUpPart);
        }
      } else if (what < 69) {
        if (!pause) SelectState(pick(3));
      } else if (what < 72) {
        // Solo on with a choice of lines, or off.
        solo = !solo;
        for (int s = 0; s < 3; ++s)
          for (int l = 0; l < gMaxPatches[s]; ++l)
            PatchData[s][l].patchSelected = KeptInSolo(PatchData[s][l]) || pick(2) == 0 ? 1 : 0;
        gSoloEnabled.store(solo ? 1 : 0);
        ResumeTickForChange();
      } else if (what < 75) {
        // The engine paused (an edit) for a few steps, with input arriving meanwhile.
        if (!pause) {
          pause = std::make_unique<EnginePause>();
          pauseEnds = step + 1 + pick(6);
          // Now and then a flood on a channel no line listens to fills the MIDI input ring
          // first (its own dice, so that the script stays as it was).
          if (floodDice() % 4 == 0) {
            for (int k = 0; k < kInputRingLastSlot; ++k)
              EXPECT_TRUE(loop->InjectBytes(source, {0xB0 | kChNobody, 1, uint8_t(k % 128)}));
            ringFull = true;
          }
        }
      } else if (what < 76) {
        if (!pause && pick(8) == 0) r.timerFiles.push_back(SaveTimers(saves++));
      } else if (what < 79) {
        // Genuine input equal to what the plain line sent a while ago (its answers go out on
        // controller 7 of the channel it listens to): two values it sent, back to back, and a
        // pad right after on the same reader. Neither equals what went out in the last few
        // milliseconds, and none came from where the program sends: nothing here is an echo, so
        // nothing waits.
        nowMs += 30 + pick(50);
        const int64_t later = kClockStartNs + nowMs * kMsNs + kMsNs / 2;
        AdvanceEngineTick(later);
        Midi({{uint8_t(0xB0 | kChPlain), kControllerOut, uint8_t(prevPlain)}}, r);
        Midi({{uint8_t(0xB0 | kChPlain), kControllerOut, uint8_t(lastPlain)}}, r);
        Midi({{uint8_t(0x90 | kChNotes), 37, 90}, {uint8_t(0x80 | kChNotes), 37, 0}}, r);
        AdvanceEngineTick(later);
        continue;
      } else {
        // Nothing but time passing.
        nowMs += pick(20);
      }
      AdvanceEngineTick(at);
    }
    pause.reset();
    ringFull = false;
    waitingKeys.clear();
    out.step = steps;
    nowMs += 1000;
    AdvanceEngineTick(kClockStartNs + nowMs * kMsNs + kMsNs / 2);
    r.timerFiles.push_back(SaveTimers(saves++));
    r.tickSleeps = EngineTickDriver().Sleeps();
    r.pacedWaits = EngineTickDriver().TimedRuns();
    r.byAction = out.byAction;
    SetOutputObserver(nullptr);
    RemoveEngineTick();
    return r;
  }

  // The MIDI input ring was filled during the pause in progress: what comes until its end finds
  // it full.
  bool ringFull = false;
  std::set<int> waitingKeys;  // the keys whose release waits beside the full ring
  std::unique_ptr<LoopbackMidiSystem> loop = std::make_unique<LoopbackMidiSystem>();
  FakeSynth synth;
  WindowControls controls;
  ChosenPath panel;
  bufParser parser;
  std::filesystem::path dir;
  MidiEndpointRef source = 0;
  int sourceId = 0;
};

// The outputs of an action that must be equal exactly: the first difference.
void ExpectSame(uint32_t seed, int action, const std::vector<Sent>& plain,
                const std::vector<Sent>& saving) {
  const size_t n = std::min(plain.size(), saving.size());
  for (size_t i = 0; i < n; ++i) {
    if (!plain[i].SameOutput(saving[i])) {
      ADD_FAILURE() << "seed " << seed << ", action " << action << ", output " << i
                    << ": plain " << Describe(plain[i]) << ", saving " << Describe(saving[i]);
      return;
    }
  }
  if (plain.size() != saving.size()) {
    const Sent& extra = plain.size() > n ? plain[n] : saving[n];
    ADD_FAILURE() << "seed " << seed << ", action " << action << ": plain sent " << plain.size()
                  << " outputs, saving " << saving.size() << "; the first one only "
                  << (plain.size() > n ? "plain" : "saving") << " sent: " << Describe(extra);
  }
}

// A merged run on a plain line: the saving engine's outputs are the plain engine's with values
// between turning points left out. Runs are told apart by their time. Required are the last output
// of every run and every turning point of the action's outputs (a press and its release are
// turning points); equal values in a row within a run count as one (any one of them will do).
void ExpectMergedRule(uint32_t seed, int action, const std::vector<Sent>& plain,
                      const std::vector<Sent>& saving) {
  // Plateaus of the plain outputs and whether each is required.
  const size_t n = plain.size();
  std::vector<size_t> plateauOf(n);
  struct Plateau {
    size_t first, last;
    const char* why;  // null: may be left out
  };
  std::vector<Plateau> p;
  for (size_t i = 0; i < n; ++i) {
    if (!p.empty() && plain[p.back().last].us == plain[i].us && plain[i].value == plain[i - 1].value) {
      p.back().last = i;
    } else {
      p.push_back({i, i, nullptr});
    }
    plateauOf[i] = p.size() - 1;
  }
  for (size_t k = 0; k < p.size(); ++k) {
    const float v = plain[p[k].first].value;
    const bool hasPrev = k > 0, hasNext = k + 1 < p.size();
    const float prev = hasPrev ? plain[p[k - 1].first].value : 0.0f;
    const float next = hasNext ? plain[p[k + 1].first].value : 0.0f;
    // A press and its release are turning points: a value above zero between zeros, a zero
    // between values above it. The values next to them on the way up or down are in between.
    if (hasPrev && hasNext && (v - prev) * (next - v) < 0.0f)
      p[k].why = (v == 0.0f || (prev == 0.0f && next == 0.0f)) ? "a press or release"
                                                                : "a turning point";
    else if (!hasNext || plain[p[k + 1].first].us != plain[p[k].first].us)
      p[k].why = "the last value of a run";
  }
  // Run by run: the saving run's outputs must be found in order in the plain run's, covering
  // every required plateau (reach[i][j]: saving outputs from i on fit plain outputs from j on).
  size_t si = 0, pi = 0;
  while (pi < n || si < saving.size()) {
    const int64_t us = pi < n ? plain[pi].us : saving[si].us;
    if (si < saving.size() && saving[si].us < us) {
      ADD_FAILURE() << "seed " << seed << ", action " << action << ": the saving engine sent "
                    << Describe(saving[si]) << " in a run where the plain engine sent nothing";
      return;
    }
    size_t pe = pi, se = si;
    while (pe < n && plain[pe].us == us) ++pe;
    while (se < saving.size() && saving[se].us == us) ++se;
    const size_t np = pe - pi, ns = se - si;
    // ok[i][j][c]: saving[si+i..] fits plain[pi+j..] with the plateau of plain[pi+j] already
    // covered (c) or not.
    std::vector<std::vector<std::array<char, 2>>> ok(ns + 1,
                                                     std::vector<std::array<char, 2>>(np + 1));
    auto required = [&](size_t j) { return p[plateauOf[pi + j]].why != nullptr; };
    auto lastOfPlateau = [&](size_t j) { return p[plateauOf[pi + j]].last == pi + j; };
    for (size_t i = ns + 1; i-- > 0;) {
      for (size_t j = np + 1; j-- > 0;) {
        for (int c = 0; c < 2; ++c) {
          if (j == np) {
            ok[i][j][c] = i == ns;
            continue;
          }
          // Moving past plain[j]: the plateau must be covered when it ends here.
          auto next = [&](size_t i2, bool covered) -> bool {
            if (lastOfPlateau(j)) {
              if (required(j) && !covered) return false;
              return ok[i2][j + 1][0];
            }
            return ok[i2][j + 1][covered ? 1 : 0];
          };
          bool good = next(i, c != 0);  // plain[j] left out
          if (!good && i < ns && saving[si + i].SameOutput(plain[pi + j])) good = next(i + 1, true);
          ok[i][j][c] = good;
        }
      }
    }
    if (!ok[0][0][0]) {
      // Say what went missing: the first required plateau of the run the saving run lacks, or
      // the first saving output without a place.
      std::string what = "outputs the plain engine did not send in this run";
      const Sent* at = si < se ? &saving[si] : &plain[pi];
      for (size_t j = 0; j < np; ++j) {
        if (!required(j)) continue;
        bool found = false;
        const Plateau& pl = p[plateauOf[pi + j]];
        for (size_t k = pl.first; k <= pl.last && !found; ++k)
          for (size_t i = si; i < se && !found; ++i) found = saving[i].SameOutput(plain[k]);
        if (!found) {
          what = std::string("left out ") + pl.why;
          at = &plain[pi + j];
          // The same output a little later: the run was held back (paced).
          for (size_t i = se; i < saving.size() && saving[i].us - plain[pi + j].us < 100'000; ++i) {
            Sent moved = saving[i];
            moved.us = plain[pi + j].us;
            if (moved.SameOutput(plain[pi + j])) {
              what = std::string("sent ") + pl.why + " only " +
                     std::to_string(saving[i].us - plain[pi + j].us) + " us later";
              break;
            }
          }
          break;
        }
      }
      // The values of both runs (the first few dozen), to see what went where.
      auto values = [](const std::vector<Sent>& v, size_t from, size_t to) {
        std::ostringstream o;
        for (size_t i = from; i < to && i < from + 40; ++i) o << ' ' << int(v[i].value * 127.0f + 0.5f);
        return o.str();
      };
      ADD_FAILURE() << "seed " << seed << ", action " << action << ": the saving engine " << what
                    << ", " << Describe(*at) << " (plain run of " << np << " outputs, saving run of "
                    << ns << ")\n  plain (x127):" << values(plain, pi, pe)
                    << "\n  saving (x127):" << values(saving, si, se);
      return;
    }
    pi = pe;
    si = se;
  }
}

TEST_F(WorkSavingDiffTest, SavingEngineSendsWhatThePlainEngineSends) {
  const int steps = EnvInt("ZM_WORK_SAVING_STEPS", 10000);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // Every run takes several times as long under the sanitizers: fewer seeds, as many steps.
  const int seeds = EnvInt("ZM_WORK_SAVING_SEEDS", 2);
#else
  const int seeds = EnvInt("ZM_WORK_SAVING_SEEDS", 3);
#endif
  for (int k = 0; k < seeds; ++k) {
    const uint32_t seed = 1009u + 7919u * uint32_t(k);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const RunResult plain = Run(seed, steps, true);
    const RunResult saving = Run(seed, steps, false);
    size_t outputs = 0;
    for (const auto& [a, sent] : plain.byAction) outputs += sent.size();
    std::printf("seed %u: %d steps, %zu outputs of the plain engine, %zu Saves; the saving engine's "
                "tick slept %llu times, %llu paced waits\n",
                seed, steps, outputs, plain.timerFiles.size(),
                static_cast<unsigned long long>(saving.tickSleeps),
                static_cast<unsigned long long>(saving.pacedWaits));
    // The plain engine's tick never slept and paced nothing; the saving one slept.
    EXPECT_EQ(plain.tickSleeps, 0u);
    EXPECT_EQ(plain.pacedWaits, 0u);
    EXPECT_GT(saving.tickSleeps, 0u) << "the script never let the tick sleep";

    // Every message a line takes acts, in both engines: each note message on the note line of
    // the plain engine, each "/c" message on the counting line of both.
    auto count = [](const RunResult& r, int action) {
      auto it = r.byAction.find(action);
      return it == r.byAction.end() ? 0 : int(it->second.size());
    };
    EXPECT_EQ(count(plain, kPlainNote), plain.noteMessages)
        << "seed " << seed << ": note messages the plain engine did not act on";
    EXPECT_EQ(count(plain, kCounting), plain.countMessages)
        << "seed " << seed << ": \"/c\" messages the plain engine did not act on";
    EXPECT_EQ(count(saving, kCounting), saving.countMessages)
        << "seed " << seed << ": \"/c\" messages the saving engine did not act on";

    for (int a = 0; a < kActions; ++a) {
      static const std::vector<Sent> none;
      auto p = plain.byAction.find(a);
      auto s = saving.byAction.find(a);
      const std::vector<Sent>& ps = p == plain.byAction.end() ? none : p->second;
      const std::vector<Sent>& ss = s == saving.byAction.end() ? none : s->second;
      if (IsPlainAction(a))
        ExpectMergedRule(seed, a, ps, ss);
      else
        ExpectSame(seed, a, ps, ss);
    }
    ASSERT_EQ(plain.timerFiles.size(), saving.timerFiles.size());
    for (size_t i = 0; i < plain.timerFiles.size(); ++i) {
      EXPECT_FALSE(plain.timerFiles[i].empty()) << "Save " << i << " wrote no timers file";
      EXPECT_EQ(saving.timerFiles[i], plain.timerFiles[i])
          << "seed " << seed << ": the timers file of Save " << i << " differs";
    }
  }
}

// The harness itself: the same script twice through the same engine gives the same outputs and
// the same timers files, whatever ran before (nothing of one run reaches the next).
TEST_F(WorkSavingDiffTest, TheSameScriptTwiceGivesTheSameOutputs) {
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "saving");
    const RunResult first = Run(4099, 2000, plain);
    const RunResult second = Run(4099, 2000, plain);
    ASSERT_EQ(first.byAction.size(), second.byAction.size());
    for (const auto& [action, sent] : first.byAction) {
      auto other = second.byAction.find(action);
      ASSERT_NE(other, second.byAction.end());
      ExpectSame(4099, action, sent, other->second);
    }
    EXPECT_EQ(first.timerFiles, second.timerFiles);
  }
}

// The rule for merged runs itself: what it lets pass and what it catches.
TEST(MergedRunRule, LetsInBetweenValuesGoAndCatchesTurningPointsAndPresses) {
  auto at = [](int64_t us, float v) { return Sent{us, 0, 0, 0xB0, 0, 7, 0, 0, v, v}; };
  const std::vector<Sent> plain = {at(10, 0.2f), at(20, 0.3f), at(20, 0.5f), at(20, 0.7f),
                                   at(20, 0.4f), at(20, 0.1f), at(30, 0.6f), at(30, 0.0f),
                                   at(30, 0.6f)};
  struct Case {
    const char* what;
    std::vector<Sent> saving;
    bool passes;
  };
  const Case cases[] = {
      {"everything", plain, true},
      {"values between turning points left out",
       {at(10, 0.2f), at(20, 0.7f), at(20, 0.1f), at(30, 0.6f), at(30, 0.0f), at(30, 0.6f)}, true},
      {"a turning point left out",
       {at(10, 0.2f), at(20, 0.5f), at(20, 0.1f), at(30, 0.6f), at(30, 0.0f), at(30, 0.6f)}, false},
      {"a press left out (only the release)",
       {at(10, 0.2f), at(20, 0.7f), at(20, 0.1f), at(30, 0.0f), at(30, 0.6f)}, false},
      {"the last value of a run left out",
       {at(10, 0.2f), at(20, 0.7f), at(30, 0.6f), at(30, 0.0f), at(30, 0.6f)}, false},
      {"a value sent at another time", {at(10, 0.2f), at(21, 0.7f)}, false},
      {"a value the plain engine never sent", {at(10, 0.25f)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestPartResultArray array;
    {
      testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &array);
      ExpectMergedRule(1, 0, plain, c.saving);
    }
    EXPECT_EQ(array.size() == 0, c.passes);
  }
}

}  // namespace
}  // namespace zm::test
