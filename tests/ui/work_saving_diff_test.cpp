// The engine that saves work (the tick sleeps, waiting input is merged into one run, loops are
// paced) against the plain engine (the tick always awake, one message a run, no pacing): every
// seed draws a package and a script, runs the script through both engines on the tick's manual
// clock, and holds the saving engine to the plain engine's whole output stream, in order.
//
// The package: two to four states; every action kind (MIDI notes, note-offs, controllers at 7 and
// 14 bits, programs, pressure, pitch bend, OSC switch and control to every destination, state
// changes, next actions, nothing) sent to the virtual sources, the synthesizer and a destination;
// every behaviour mode, filters, variables read in place of the input, every change, continue,
// store and generate-output command; tables from every generator (rising and falling lines, log,
// exp, random, number lists such as a V, selections appended), stores into variables, timer
// fields and tables; several lines on one MIDI source and on one OSC address, two sources on one
// address, lines that share an action, next-action chains (loops among them), timer lines. Every
// state starts with a line that counts the "/c" messages, a line that plays the pads' notes, a
// MIDI thru line (controller 7 of one channel in, the same out), an OSC one ("/zMcontrol/7" in,
// OSC control 7 out) and a loop line (a controller of its channel in, through a table, and out on
// that channel again).
//
// The script: MIDI from the loopback system (single messages of every kind, press and release
// pairs, packet lists of 1-100 messages on every listened channel, fader sweeps that turn, bursts
// of equal values, input equal to what the program sent tens of milliseconds before), OSC through
// the receiver's decoder and callback (single messages, bundles of up to 62 elements, values out of
// range, floats, not-a-number), Timer window edits, state changes from the patch list, Solo,
// table generators run while the engine runs, engine pauses with input arriving during them (now
// and then after a flood that fills the MIDI input ring), Save into a package, and sleeps long
// enough for the tick to sleep. Besides, the program's own output heard again within
// milliseconds, as the first return of what it sent: faders swept up and back over what the thru
// lines have just sent on, and then jumping away, each message a delivery of its own, together or
// 100 to 700 us apart, over MIDI and OSC; and the loop line fed what it (and the lines beside it)
// sent for one message, once. The program's output is noted as sent, its OSC through open senders
// (to a socket of the test that nobody reads). No script makes a feedback loop, which the plain
// engine cannot bound: it never plays back output that the program made from such a return, so
// that nothing is the second time round a loop (the harness checks that none came) and nothing
// is paced; these steps come at least 6 ms apart, and no other step plays what the program sends
// but on the loop line's channel, with output long gone.
//
// The stream is what leaves the program, in order: every MIDI message to a destination or a
// virtual source (its bytes), every call into the synthesizer, every OSC packet built for a
// destination, every state change an action makes; each with the time of its run on the manual
// clock, the line and state that made it. No difference is allowed. Beside the stream, every Save
// writes the same package and finds the same variables and tables, and no message is lost: both
// engines count every "/c" message, and the plain engine plays every note message (of those that
// find the input ring full, every key's release).
//
// ZM_WORK_SAVING_STEPS and ZM_WORK_SAVING_SEEDS set the script length and the number of seeds,
// ZM_WORK_SAVING_SEED runs only that seed; ZM_WORK_SAVING_SKIP (letters a-j, one per tenth of the
// event roll) leaves kinds of events out when a failure is to be narrowed down.
#include <gtest/gtest-spi.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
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
#include "config/prefs.h"
#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "engine/table.h"
#include "engine/table_descriptor.h"
#include "engine/table_generators.h"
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
#include "sources/osc/osc_out.h"
#include "tests/sources/osc/osc_bytes.h"
#include "tests/sources/osc/osc_sources_fixture.h"
#include "tests/sources/osc/osc_test_net.h"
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

// ---- The output stream ------------------------------------------------------------------------

// One output as it leaves the program.
struct Out {
  int64_t us = 0;   // the run's time on the manual clock, from the start
  int step = 0;     // the script step during which it was made (not compared)
  int line = -1;    // the patch line and state that made it
  int state = 0;
  int action = -1;
  char where = 'm';  // 'm' MIDI to an endpoint, 's' the synthesizer, 'o' OSC, 'S' a state change
  int dest = 0;      // the endpoint, the OSC destination
  std::vector<uint8_t> bytes;  // the MIDI message, the synthesizer call as MIDI, the OSC packet
  bool Same(const Out& o) const {
    return us == o.us && line == o.line && state == o.state && action == o.action &&
           where == o.where && dest == o.dest && bytes == o.bytes;
  }
};

// An OSC packet's address and what follows its value; its value where it has one.
struct OutValue {
  bool has = false;
  std::string key;
  double value = 0;
};

uint32_t BigEndian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// An OSC packet's address and type tags, and its first argument (a float) as the value; the
// packet may be a bundle of one element.
OutValue OSCValue(const std::vector<uint8_t>& b) {
  OutValue v;
  size_t at = 0;
  if (b.size() >= 20 && b[0] == '#') at = 20;
  auto text = [&](size_t* p) {
    std::string s;
    while (*p < b.size() && b[*p] != 0) s += char(b[(*p)++]);
    *p = (*p / 4 + 1) * 4;
    return s;
  };
  const std::string address = text(&at);
  const std::string tags = text(&at);
  if (tags.size() < 2 || tags[1] != 'f' || at + 4 > b.size()) return v;
  v.has = true;
  v.value = std::bit_cast<float>(BigEndian(&b[at]));
  v.key = address + ' ' + tags + ' ' + std::string(b.begin() + long(at) + 4, b.end());
  return v;
}

std::string Describe(const Out& o) {
  std::ostringstream s;
  s << "{t " << o.us << " us (step " << o.step << "), state " << o.state << " line " << o.line
    << " action " << o.action << ", ";
  switch (o.where) {
    case 'm': s << "MIDI to " << o.dest << ":"; break;
    case 's': s << "synthesizer:"; break;
    case 'o': s << "OSC to " << o.dest << ":"; break;
    default: s << "state change to " << (o.bytes.empty() ? -1 : o.bytes[0]); break;
  }
  if (o.where == 'o') {
    const OutValue v = OSCValue(o.bytes);
    s << ' ' << v.key.substr(0, v.key.find(' ')) << ' ' << v.value;
  } else if (o.where != 'S') {
    s << std::hex;
    for (uint8_t b : o.bytes) s << ' ' << int(b);
    s << std::dec;
  }
  s << '}';
  return s.str();
}

// The saving engine's stream against the plain engine's: the same outputs in the same order, at
// the same times. A failure names the first difference.
void ExpectSameStream(uint32_t seed, const std::vector<Out>& plain,
                      const std::vector<Out>& saving) {
  auto context = [](const std::vector<Out>& s, size_t at) {
    std::ostringstream o;
    const size_t from = at > 6 ? at - 6 : 0;
    for (size_t k = from; k < s.size() && k < at + 4; ++k)
      o << (k == at ? "\n  > " : "\n    ") << Describe(s[k]);
    return o.str();
  };
  const size_t n = std::min(plain.size(), saving.size());
  for (size_t i = 0; i < n; ++i) {
    if (saving[i].Same(plain[i])) continue;
    ADD_FAILURE() << "seed " << seed << ": output " << i << " of the plain engine, "
                  << Describe(plain[i]) << ", is not that of the saving engine, "
                  << Describe(saving[i]) << "\n plain engine:" << context(plain, i)
                  << "\n saving engine:" << context(saving, i);
    return;
  }
  if (saving.size() > n)
    ADD_FAILURE() << "seed " << seed << ": the saving engine sent " << saving.size() - n
                  << " outputs more, the first " << Describe(saving[n]) << context(saving, n);
  if (plain.size() > n)
    ADD_FAILURE() << "seed " << seed << ": the saving engine sent " << plain.size() - n
                  << " outputs fewer, the first missing " << Describe(plain[n])
                  << context(plain, n);
}

class Stream : public OutputObserver {
 public:
  void OutputGenerated(int patchIndex, const _action& a) override {
    line = patchIndex;
    state = gCurrentState.load(std::memory_order_relaxed);
    action = -1;
    for (int i = 0; i < gMaxActions; ++i)
      if (ActionList[i] == &a) action = i;
    ++byAction[action];
    if (a.outEvent.outStatus == kOutStateChange) {
      int s = a.actStateValue;
      const float var = a.actStateVar != nullptr ? *a.actStateVar : 0.0f;
      if (a.actStateFixed != 0) s = TruncToInt(static_cast<double>(var * 127.0f) + 0.5) - 1;
      Add('S', 0, {uint8_t(std::clamp(s, 0, std::max(0, gMaxStates - 1)))});
    }
  }
  void Add(char where, int dest, std::vector<uint8_t> bytes) {
    Out o;
    o.us = (MonotonicNs() - kClockStartNs) / 1000;
    o.step = step;
    o.line = line;
    o.state = state;
    o.action = action;
    o.where = where;
    o.dest = dest;
    o.bytes = std::move(bytes);
    outs.push_back(std::move(o));
  }
  int step = 0;
  int line = -1;
  int state = 0;
  int action = -1;
  std::vector<Out> outs;
  std::map<int, int> byAction;
};

Stream* gStream = nullptr;

// The OSC output as the program installs it; the packet each destination's sender built is
// recorded. The senders are closed: nothing leaves the machine's loopback for another program.
void RecordOSC(int patchIndex, _action* action, int kind) {
  SendOSCData(patchIndex, action, kind);
  OSC* sender = OSCSenderFor(action->outEvent.oscAdress);
  if (sender == nullptr || gStream == nullptr || sender->packetSize() <= 0) return;
  gStream->Add('o', action->outEvent.oscAdress,
               std::vector<uint8_t>(sender->packet(), sender->packet() + sender->packetSize()));
}

// The synthesizer: every call, as the MIDI message it plays.
class RecordingSynth : public SynthBackend {
 public:
  bool Open() override { return open = true; }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  void NoteOn(int c, int k, int v) override { Add({uint8_t(0x90 | c), uint8_t(k), uint8_t(v)}); }
  void NoteOff(int c, int k) override { Add({uint8_t(0x80 | c), uint8_t(k), 0}); }
  void ControlChange(int c, int n, int v) override {
    Add({uint8_t(0xB0 | c), uint8_t(n), uint8_t(v)});
  }
  void ProgramChange(int c, int p) override { Add({uint8_t(0xC0 | c), uint8_t(p)}); }
  void ChannelPressure(int c, int v) override { Add({uint8_t(0xD0 | c), uint8_t(v)}); }
  void PitchBend(int c, int v) override {
    Add({uint8_t(0xE0 | c), uint8_t(v & 0x7F), uint8_t((v >> 7) & 0x7F)});
  }
  bool open = false;

 private:
  static void Add(std::vector<uint8_t> bytes) {
    if (gStream != nullptr) gStream->Add('s', 0, std::move(bytes));
  }
};

// ---- The Timer window and the file panel ------------------------------------------------------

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

// ---- The package ------------------------------------------------------------------------------

// The actions every package has: the first line of every state counts the "/c" messages into
// variable 0, the second plays the pads' notes, the third passes controller 7 of kChThru on as it
// is (a MIDI thru line), the fourth passes "/zMcontrol/7" on as OSC control 7 (an OSC one), the
// fifth sends the controllers of kChLoop through a table back to kChLoop (a line that listens to
// its own output); no other line shares them and no chain reaches them, so that each message they
// take makes one output.
constexpr int kCounting = 0, kPads = 1, kThru = 2, kOSCThru = 3, kLoop = 4, kFirstDrawn = 5;
// MIDI channels (0-based): the lines listen on 0-4, on kChThru and on kChLoop, where the script
// plays only what the program sent; the program sends on kChThru (the thru lines only), kChLoop
// and 10-15; the flood goes to kChNobody.
constexpr int kChNotes = 1, kChThru = 5, kChLoop = 8, kChNobody = 9;
constexpr int kThruController = 7;
constexpr char kOSCThruAddress[] = "/zMcontrol/7";
constexpr int kVariables = 6, kTimers = 4;

// What the script needs to know of the package.
struct Shape {
  int states = 1;
  int tables = 0;
  // (status, channel) some line listens to, but for kChThru and kChLoop, which only the
  // program's own output played again reaches.
  std::vector<std::pair<int, int>> midi;
  std::vector<std::string> addresses;     // the listed OSC sources' addresses
};

struct RunResult {
  std::vector<Out> stream;
  std::vector<std::string> saves;  // every Save: the files it wrote, the variables and tables
  int noteMessages = 0;            // note messages sent (each must act)
  int countMessages = 0;           // "/c" messages sent (each must act)
  std::map<int, int> byAction;
  uint64_t tickSleeps = 0;
  uint64_t pacedWaits = 0;
  uint64_t firstReturns = 0;  // messages heard that were the first return of the program's output
  uint64_t loopReturns = 0;   // and the second time round a loop (none: the script makes no loop)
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
    PrefList.PrefMaxTimers = kTimers;
    SetNodesmithBinder([](NodesmithFunctions* f, NodesmithPackageFunctions* p) {
      return BindStaticNodesmith(f, p);
    });
    SetFilePanelService(&panel);
    // The OSC output goes to a socket of the test that nobody reads (the kernel drops what it
    // cannot keep): sent, so noted as sent, and heard by no other program.
    ASSERT_NE(sink.port(), 0);
    for (int d = 0; d < kOSCDestinations; ++d)
      ASSERT_EQ(OSCSenderFor(d)->changeSocket("127.0.0.1", sink.port()), 0) << d;
    ResetTableRandom();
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
    SetOSCOutputSender(nullptr);
    gStream = nullptr;
    SetTimerEditorSurface(nullptr);
    ResetTimerEditorState();
    ResetMidiOutput();
    ResetMidiInput();
    SetSynthBackend(nullptr);
    for (int d = 0; d < kOSCDestinations; ++d) OSCSenderFor(d)->closeSocket();
    OSCSourcesTest::TearDown();
    loop = std::make_unique<LoopbackMidiSystem>();
    std::filesystem::remove_all(dir);
  }
  PatchRecord& MidiLine(int state, int status, int channel, int action) {
    PatchRecord& line = AddLine(state, kSrcMIDI, action);
    _msrc& m = *line.patchSrc.midi;
    CopyToField(m.msrcName, sizeof m.msrcName, "Pads/" + std::to_string(channel + 1));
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

  // A table generator on table `t` as the table editor runs it: on the whole table or on a
  // selection, which appends a segment.
  static void GenerateTable(int t, std::mt19937& g) {
    auto pick = [&](int n) { return int(g() % uint32_t(n)); };
    TableGeneratorView view;
    view.viewWidth = 256.0f;
    view.viewHeight = 138.0f;
    view.invert = pick(2) == 0;
    view.range = gDataRange.load();
    if (pick(3) == 0) {
      view.selectX = float(pick(200));
      view.selectWidth = float(8 + pick(56));
      view.selectY = float(pick(100));
      view.selectHeight = float(4 + pick(24));
    }
    switch (pick(6)) {
      case 0: GenerateLinearTable(t, view); break;
      case 1: GenerateLogTable(t, view); break;
      case 2: GenerateExpTable(t, view); break;
      case 3: GenerateRandomTable(t, view); break;
      case 4: GenerateScriptTable(t, view, "127;0;127;"); break;  // a V
      default: {
        std::string numbers;
        for (int k = 1 + pick(8); k > 0; --k) numbers += std::to_string(pick(128)) + ";";
        GenerateScriptTable(t, view, numbers);
        break;
      }
    }
  }

  // A variable number a field reads: a variable, a timer's value, its step length or its elapsed
  // time.
  static int ReadNumber(std::mt19937& g) {
    const int r = int(g() % 100u), t = int(g() % uint32_t(kTimers));
    if (r < 60) return int(g() % uint32_t(kVariables));
    if (r < 75) return 10 + t;
    if (r < 85) return 20 + t;
    return 210 + t;
  }
  // One a store writes.
  static int StoreNumber(std::mt19937& g) {
    const int r = int(g() % 100u), t = int(g() % uint32_t(kTimers));
    if (r < 70) return int(g() % uint32_t(kVariables));
    if (r < 85) return 10 + t;
    if (r < 90) return 20 + t;
    return 210 + t;
  }
  // One an output field takes: the action's own output or scaled output, or a variable.
  static int OutputNumber(std::mt19937& g) {
    const int r = int(g() % 100u);
    if (r < 70) return -3;
    if (r < 85) return -2;
    return int(g() % uint32_t(kVariables));
  }

  // An action of the package: more than half only send their value on (behaviour mode 0, no
  // condition, no store, no variable read in place of the input), with or without a filter or a
  // table; the others draw every setting.
  static void DrawAction(_action* a, int drawnActions, const Shape& shape, std::mt19937& g) {
    auto pick = [&](int n) { return int(g() % uint32_t(n)); };
    auto chance = [&](int percent) { return pick(100) < percent; };
    auto level = [&] { return float(pick(128)) / 127.0f; };
    static const float kFilters[] = {0.01f, 0.05f, 0.1f, 0.2f};
    const bool sends = chance(55);
    a->actFilter = chance(50) ? 0.0f : kFilters[pick(4)];
    a->actFilterTrigSelect = chance(80) ? 1 : 0;
    a->actCalibrate = chance(20) ? 1 : 0;
    if (sends) {
      if (chance(50)) {
        a->actChangeCmd = 1;
        a->actChangeTabNr = pick(shape.tables);
      }
    } else if (chance(45)) {
      // The decay of mode 5 twice as often: it keeps the tick awake while it runs.
      static const int kModes[] = {1, 2, 3, 4, 5, 5, 6, 7};
      a->actBehaveMode = kModes[pick(8)];
      a->actBehaValue = 0.1f * float(1 + pick(9));
      a->actBehaActValue = level();
      a->actBehaDeltaTime = pick(60);
    }
    if (!sends && chance(10)) {
      a->actUseVariable = 1;
      a->actBehaSelVarNr = ReadNumber(g);
    }
    switch (sends ? -1 : pick(10)) {
      case -1: break;
      case 0: case 1: case 2: case 3: a->actChangeCmd = 0; break;
      case 4: case 5: case 6: case 7:
        a->actChangeCmd = 1;
        a->actChangeTabNr = pick(shape.tables);
        break;
      default:
        a->actChangeCmd = short(2 + pick(2));
        a->actChangeValue = float(1 + pick(40)) / 127.0f;
        if (chance(30)) {
          a->actChangeFixed = 1;
          a->actChangeVarNr = ReadNumber(g);
        }
        break;
    }
    if (!sends && chance(45)) {
      a->actContCmd = short(1 + pick(15));
      a->actContValue = level();
      a->actCont2Value = std::min(1.0f, a->actContValue + float(1 + pick(64)) / 127.0f);
      if (chance(25)) {
        a->actContFixed = 1;
        a->actContVarNr = ReadNumber(g);
      }
      a->actContIfVarNr = ReadNumber(g);
    }
    if (!sends && chance(35)) {
      a->actStoreCmd = short(1 + pick(8));
      a->actStoreVarNr = StoreNumber(g);
      a->actStoreVar2Nr = StoreNumber(g);
      a->actStoreTabNr = pick(shape.tables);
      a->actStoreTabIndexVarNr = ReadNumber(g);
      a->actStoreValue = float(1 + pick(20)) / 127.0f;
      a->actStoreWrap = pick(2);
    }
    if (!sends && chance(25)) {
      a->actGenOutCmd = short(pick(9));
      a->actGenOutVarNr = ReadNumber(g);
      a->actGenOutValue = level();
      a->actGenOut2Value = std::min(1.0f, a->actGenOutValue + float(1 + pick(64)) / 127.0f);
      if (chance(20)) {
        a->actGenOutCmdFixed = 1;
        a->actGenOutValueVarNr = ReadNumber(g);
      }
    }
    a->actOutOnlyChanges = chance(30) ? 1 : 0;
    a->actOutMultiNotes = chance(30) ? 1 : 0;
    _ome& o = a->outEvent;
    static const int kKinds[] = {
        kOutMidiControl,   kOutMidiControl, kOutMidiControl, kOutMidiNote,    kOutMidiNote,
        kOutMidiNoteOff,   kOutMidiProgram, kOutMidiPressure, kOutMidiPitchBend,
        kOutMidiPitchBend, kOutOSCControl,  kOutOSCControl,   kOutOSCSwitch,   kOutStateChange,
        kOutStateChange,   kOutNextAction,  kOutNextAction,   kOutNextAction,  kOutOther};
    do {
      o.outStatus = kKinds[pick(int(std::size(kKinds)))];
    } while (sends && (o.outStatus == kOutStateChange || o.outStatus == kOutNextAction ||
                       o.outStatus == kOutOther));
    static const int kChannels[] = {kChLoop, 10, 11, 12, 13, 14, 15};
    o.midiChanMode = 0;
    o.midiChannel = kChannels[pick(int(std::size(kChannels)))];
    o.midiDat1 = pick(128);
    if (chance(15)) {
      o.midiDat1Mode = 1;
      o.midiD1VarNr = OutputNumber(g);
    }
    if (chance(15)) {
      o.midiDat2Mode = 0;
      o.midiDat2 = pick(128);
    } else {
      o.midiDat2Mode = 1;
      o.midiD2VarNr = OutputNumber(g);
    }
    static const int kPorts[] = {1, 2, kMidiPortSynth, kMidiFirstRealDest + 1};
    o.midiPortSelect = kPorts[pick(4)];
    o.midiDoubleRez = chance(25) ? 1 : 0;
    o.oscAdress = pick(6);  // 5: no destination
    o.oscDat1 = pick(128);
    if (chance(20)) {
      o.oscDat1Mode = 1;
      o.oscDat1VarNr = OutputNumber(g);
    }
    o.oscDat2Mode = 1;
    o.oscDat2VarNr = OutputNumber(g);
    a->actStateValue = pick(shape.states);
    if (chance(25)) {
      a->actStateFixed = 1;
      a->actStateVarNr = OutputNumber(g);
    }
    a->actOutNextAction = kFirstDrawn + pick(drawnActions);
  }

  // The package of `seed`: the same in both engines.
  Shape BuildPackage(uint32_t seed) {
    std::mt19937 g(seed * 2654435761u + 17u);
    auto pick = [&](int n) { return int(g() % uint32_t(n)); };
    auto chance = [&](int percent) { return pick(100) < percent; };
    Shape shape;
    shape.states = 2 + pick(3);
    shape.tables = 2 + pick(5);

    for (int t = 0; t < shape.tables; ++t) {
      _tab* table = AllocateTable();
      if (table == nullptr) {
        ADD_FAILURE() << "no memory for a table";
        return shape;
      }
      if (chance(25))
        InitFirstTable(table, gDataRange.load());
      else
        InitNewTable(table, t + 1, gDataRange.load());
      TableList[t] = table;
      gMaxTables = t + 1;
    }
    for (int t = 0; t < shape.tables; ++t) {
      if (chance(80)) GenerateTable(t, g);
      if (chance(25)) GenerateTable(t, g);
    }
    AddVariables(kVariables);
    for (int v = 0; v < kVariables; ++v) VariableList[v]->varValue = VariableList[v]->varInitValue =
        float(pick(128)) / 127.0f;
    AddTimers(kTimers);
    for (int t = 0; t < kTimers; ++t)
      CopyToField(TimerList[t]->tsrcName, sizeof TimerList[t]->tsrcName,
                  "Timer #" + std::to_string(t + 1));
    auto timer = [](int t, int repeats, int rate, int steps) {
      SetTimerRepeats(TimerList[t], repeats);
      SetTimerRate(TimerList[t], rate);
      SetTimerSteps(TimerList[t], steps);
    };
    timer(0, -1, 3, 8);
    timer(1, 3, 5, 4);
    timer(2, 2, 1, 5);
    timer(3, -1, 0, 16);

    // OSC sources: "/c" (counted) and three to five more, two of them now and then on one
    // address with other ranges or argument positions; then the OSC thru line's, which the
    // script plays only what the program sent to.
    const int sources = 4 + pick(3);
    MakeSources(sources + 1);
    SetAddress(sources, kOSCThruAddress);
    SetRange(sources, 0, 1);
    static const char* kAddresses[] = {"/p", "/q", "/f", "/x"};
    for (int s = 0; s < sources; ++s) {
      const std::string address = s == 1 ? "/c" : kAddresses[pick(4)];
      SetAddress(s, address);
      static const std::pair<int, int> kRanges[] = {{0, 127},  {0, 127},   {0, 127},
                                                    {0, 1023}, {10, 100}, {-50, 50}};
      const auto range = s == 1 ? std::pair<int, int>{0, 127} : kRanges[pick(6)];
      SetRange(s, range.first, range.second);
      if (s != 1 && chance(20)) Src(s).oscrParmIndex = 1;
      shape.addresses.push_back(address);
    }

    // Actions.
    const int drawn = 6 + pick(kMaxActions - kFirstDrawn - 5);
    for (int i = 0; i < kFirstDrawn + drawn; ++i) {
      _action* a = AddAction();
      a->actFilter = 0.0f;
      a->actFilterTrigSelect = 1;  // MIDI lines take data 2 (the controller's value, velocity)
      a->outEvent.midiChannel = 10 + i % 6;
      a->outEvent.midiPortSelect = kMidiFirstRealDest + 1;
      if (i >= kFirstDrawn) DrawAction(a, drawn, shape, g);
    }
    // Actions that read a timer's value or elapsed time in place of their line's own: on timer
    // lines they pass only changed values, so the tick may sleep while the timer they read
    // stands still and must stay awake while it runs.
    std::vector<int> readers;
    for (int i = kFirstDrawn; i < kFirstDrawn + drawn; ++i) {
      if (!chance(20) && !(readers.empty() && i + 1 == kFirstDrawn + drawn)) continue;
      _action* a = ActionList[i];
      a->actBehaveMode = 0;
      a->actStoreCmd = 0;
      a->actContCmd = 0;
      a->actGenOutCmd = 1;
      a->actUseVariable = 1;
      a->actBehaSelVarNr = (chance(70) ? 10 : 210) + pick(kTimers);
      a->actFilter = 0.001f;
      const int out = a->outEvent.outStatus;
      if (out == kOutStateChange || out == kOutNextAction || out == kOutOther)
        a->outEvent.outStatus = kOutMidiControl;
      readers.push_back(i);
    }
    _action* counting = ActionList[kCounting];
    counting->actStoreCmd = 6;
    counting->actStoreVar2Nr = 0;
    counting->actStoreValue = 0.01f;
    counting->actStoreWrap = 1;
    _action* pads = ActionList[kPads];
    pads->outEvent.outStatus = kOutMidiNote;
    pads->outEvent.midiDat1 = 60;
    pads->outEvent.midiPortSelect = 1;
    // The thru lines and the loop line, to destinations whose output is noted (not the
    // synthesizer).
    static const int kNotedPorts[] = {1, 2, kMidiFirstRealDest + 1};
    _action* thru = ActionList[kThru];
    thru->outEvent.outStatus = kOutMidiControl;
    thru->outEvent.midiChannel = kChThru;
    thru->outEvent.midiDat1 = kThruController;
    thru->outEvent.midiDat2Mode = 1;
    thru->outEvent.midiD2VarNr = -3;
    thru->outEvent.midiPortSelect = kNotedPorts[pick(3)];
    _action* oscThru = ActionList[kOSCThru];
    oscThru->outEvent.outStatus = kOutOSCControl;
    oscThru->outEvent.oscAdress = pick(kOSCDestinations);
    oscThru->outEvent.oscDat1 = kThruController;
    oscThru->outEvent.oscDat2Mode = 1;
    oscThru->outEvent.oscDat2VarNr = -3;
    _action* loop = ActionList[kLoop];
    loop->actChangeCmd = 1;
    loop->actChangeTabNr = pick(shape.tables);
    loop->outEvent.outStatus = kOutMidiControl;
    loop->outEvent.midiChannel = kChLoop;
    loop->outEvent.midiDat1 = 1 + pick(3);
    loop->outEvent.midiDat2Mode = 1;
    loop->outEvent.midiD2VarNr = -3;
    loop->outEvent.midiPortSelect = kNotedPorts[pick(3)];

    // Several lines on one MIDI source: the package's pool of sources.
    static const int kStatuses[] = {0xB0, 0xB0, 0xB0, 0x90, 0xC0, 0xD0, 0xE0};
    std::vector<std::pair<int, int>> pool;
    for (int k = 2 + pick(4); k > 0; --k)
      pool.push_back({kStatuses[pick(int(std::size(kStatuses)))], pick(5)});
    auto midiSource = [&]() -> std::pair<int, int> {
      if (chance(10)) return {0xB0, kChLoop};
      if (chance(75)) return pool[size_t(pick(int(pool.size())))];
      return {kStatuses[pick(int(std::size(kStatuses)))], pick(5)};
    };
    std::set<std::pair<int, int>> listened{{0x90, kChNotes}};
    for (int s = 0; s < shape.states; ++s) {
      OscLine(s, 1, kCounting);
      MidiLine(s, 0x90, kChNotes, kPads);
      MidiLine(s, 0xB0, kChThru, kThru);
      OscLine(s, sources, kOSCThru);
      MidiLine(s, 0xB0, kChLoop, kLoop);
      std::vector<int> used;
      for (int k = 3 + pick(12); k > 0; --k) {
        // Lines that share an action: one of this state's now and then; timer lines mostly read
        // another timer. The last state has input lines only, so that the tick may sleep there
        // while nothing decays.
        const int kind = s + 1 == shape.states ? pick(85) : pick(100);
        int action = !used.empty() && chance(30) ? used[size_t(pick(int(used.size())))]
                                                 : kFirstDrawn + pick(drawn);
        if (kind >= 85 && chance(60)) action = readers[size_t(pick(int(readers.size())))];
        used.push_back(action);
        if (kind < 45) {
          const auto [status, channel] = midiSource();
          MidiLine(s, status, channel, action);
          listened.insert({status, channel});
        } else if (kind < 85) {
          OscLine(s, pick(sources), action);
        } else {
          TimerLine(s, pick(kTimers), action);
        }
      }
    }
    for (const auto& src : listened)
      if (src.second != kChLoop && src.second != kChThru) shape.midi.push_back(src);
    ResolveValuePointers();
    UpdateMaxMidiPatches();
    return shape;
  }

  // Lines that take every message stay selected, so that Solo never leaves one out.
  static bool KeptInSolo(const PatchRecord& line) {
    const _action* a = line.patchAction;
    return a == ActionList[kCounting] || a == ActionList[kPads];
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

  // A MIDI message of `status` on `channel` with the value v (a note-on of velocity 0 is a
  // release).
  static std::vector<uint8_t> Message(int status, int channel, int v, int data1 = 1) {
    const uint8_t s = uint8_t(status | channel);
    if (status == 0xC0 || status == 0xD0) return {s, uint8_t(v)};
    if (status == 0xE0) return {s, uint8_t(v), uint8_t(v)};
    if (status == 0x90) return {s, uint8_t(data1 + 35), uint8_t(v)};
    return {s, uint8_t(data1), uint8_t(v)};
  }

  // What Save wrote, and the variables and tables it found.
  std::string Save(int n) {
    const std::filesystem::path package = dir / (std::to_string(n) + ".zxml");
    panel.path = package.string();
    EXPECT_TRUE(SaveConfigurationAsXML()) << "Save " << n;
    std::ostringstream text;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(package)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f);
      text << "== " << f.filename().string() << "\n" << in.rdbuf();
    }
    EnginePause pause;
    text << "== variables";
    for (int v = 0; v < gMaxVariables; ++v) text << ' ' << VariableList[v]->varValue;
    text << "\n== tables";
    for (int t = 0; t < gMaxTables; ++t) {
      uint64_t h = 1469598103934665603ull;
      for (float p : TableList[t]->tabValues)
        h = (h ^ std::bit_cast<uint32_t>(p)) * 1099511628211ull;
      text << ' ' << h << ' ' << TableList[t]->tabInputMin << ' ' << TableList[t]->tabInputMax;
    }
    return text.str();
  }

  // Runs the script of `seed` for `steps` steps on the package of `seed`.
  RunResult Run(uint32_t seed, int steps, bool plain) {
    TearDown();
    SetUp();
    SetEnginePlainMode(plain);
    UseManualClock(true, kClockStartNs);
    source = loop->AddSource("Pads", "Pads Out");
    loop->AddDestination("Synth", "Synth In");
    loop->SetRecording(false);
    InstallMidi(loop.get(), false);
    StartQuickSynth();
    sourceId = gMidiSourceIDs[0].load();
    const Shape shape = BuildPackage(seed);
    Stream out;
    gStream = &out;
    SetOutputObserver(&out);
    SetOSCOutputSender(&RecordOSC);
    loop->SetSendObserver([&out](MidiEndpointRef endpoint, const MidiPacketList& list) {
      std::vector<uint8_t> bytes;
      for (uint32_t k = 0; k < list.numPackets; ++k)
        bytes.insert(bytes.end(), list.packet[k].data, list.packet[k].data + list.packet[k].length);
      out.Add('m', int(endpoint), std::move(bytes));
    });
    EXPECT_TRUE(InstallEngineTickManual());

    RunResult r;
    std::mt19937 rng(seed);
    std::mt19937 floodDice(seed ^ 0x5bd1e995u);
    // Debugging aid: ZM_WORK_SAVING_SKIP lists the tenths of the event roll to leave out.
    const char* skipKinds = std::getenv("ZM_WORK_SAVING_SKIP");
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    auto listenedMidi = [&]() { return shape.midi[size_t(pick(int(shape.midi.size())))]; };
    // The last value the script played on each MIDI source, for values that stay or move a little.
    std::map<std::pair<int, int>, int> lastValue;
    auto nextValue = [&](std::pair<int, int> src) {
      int& v = lastValue.try_emplace(src, 64).first->second;
      const int how = pick(4);
      if (how == 1) v = std::clamp(v + pick(7) - 3, 0, 127);
      else if (how >= 2) v = pick(128);
      return v;
    };
    auto oscMessage = [&](const std::string& address) {
      OscBytes b;
      b.S(address);
      const int kind = pick(20);
      if (kind == 0) return b.S(",f").F(std::nanf("")).bytes;
      if (kind == 1) return b.S(",f").F(float(pick(1200)) / 9.0f).bytes;
      if (kind < 5) return b.S(",ii").I(pick(128)).I(pick(128)).bytes;
      return b.S(",i").I(pick(160) - 15).bytes;
    };
    // An address some source listens to, but for "/c", whose messages the script counts.
    auto oscAddress = [&]() -> std::string {
      if (pick(10) == 0) return "/nobody";
      const std::string& a = shape.addresses[size_t(pick(int(shape.addresses.size())))];
      return a == "/c" ? "/nobody" : a;
    };
    int64_t nowMs = 0;
    // When the script last played the program's output back.
    int64_t lastReturnsNs = 0;
    const uint64_t firstReturns = ReturnsHeard(kFirstReturn);
    const uint64_t loopReturns = ReturnsHeard(kLoopReturn);
    std::unique_ptr<EnginePause> pause;
    int pauseEnds = -1;
    int saves = 0;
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
        // One message on a listened source, now and then on any.
        const auto src = pick(4) != 0 ? listenedMidi()
                                       : std::pair<int, int>{0x90 + 0x10 * pick(6), pick(5)};
        Midi({Message(src.first, src.second, nextValue(src), 1 + pick(3))}, r);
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
        // A packet list of 1-100 messages on the listened sources, pads among them.
        std::vector<std::vector<uint8_t>> packets;
        for (int k = 1 + pick(100); k > 0; --k) {
          if (pick(6) == 0) {
            packets.push_back({uint8_t(0x90 | kChNotes), 40, uint8_t(1 + pick(127))});
            packets.push_back({uint8_t(0x80 | kChNotes), 40, 0});
            continue;
          }
          const auto src = listenedMidi();
          packets.push_back(Message(src.first, src.second, nextValue(src), 1 + pick(3)));
        }
        Midi(packets, r);
      } else if (what < 31) {
        // A burst of equal values, each a packet of its own in one list.
        const auto src = listenedMidi();
        const int v = nextValue(src);
        const std::vector<uint8_t> m = Message(src.first, src.second, v);
        Midi(std::vector<std::vector<uint8_t>>(size_t(2 + pick(9)), m), r);
      } else if (what < 36) {
        // A fader swept up and back (or down and back) in one list, now and then two faders
        // interleaved: the values turn inside the run.
        std::vector<std::vector<uint8_t>> packets;
        const auto a = listenedMidi(), b = listenedMidi();
        const bool two = pick(2) == 0;
        int va = pick(128), vb = pick(128), da = pick(2) == 0 ? 1 : -1, db = -da;
        for (int k = 4 + pick(20); k > 0; --k) {
          if (pick(5) == 0) da = -da;
          va = std::clamp(va + da * (1 + pick(12)), 0, 127);
          packets.push_back(Message(a.first, a.second, va));
          if (two) {
            if (pick(5) == 0) db = -db;
            vb = std::clamp(vb + db * (1 + pick(12)), 0, 127);
            packets.push_back(Message(b.first, b.second, vb));
          }
        }
        lastValue[a] = va;
        if (two) lastValue[b] = vb;
        Midi(packets, r);
      } else if (what < 44) {
        Osc(oscMessage(oscAddress()));
      } else if (what < 49) {
        ++r.countMessages;
        Osc(OscBytes().S("/c").S(",i").I(pick(128)).bytes);
      } else if (what < 55) {
        // A bundle of 1-62 elements (as many as a datagram of port 0 holds): now and then all of
        // them for the counting line, or a sweep that turns on one address.
        std::vector<std::vector<uint8_t>> elements;
        const int n = 1 + pick(62);
        const int all = pick(5);
        const std::string sweep = oscAddress();
        int v = pick(128), d = pick(2) == 0 ? 3 : -3;
        for (int k = 0; k < n; ++k) {
          if (all == 0) {
            ++r.countMessages;
            elements.push_back(OscBytes().S("/c").S(",i").I(pick(128)).bytes);
          } else if (all == 1) {
            if (pick(4) == 0) d = -d;
            v = std::clamp(v + d * (1 + pick(4)), 0, 127);
            elements.push_back(OscBytes().S(sweep).S(",i").I(v).bytes);
          } else {
            const std::string address = pick(4) == 0 ? std::string("/c") : oscAddress();
            if (address == "/c") {
              ++r.countMessages;
              elements.push_back(OscBytes().S("/c").S(",i").I(pick(128)).bytes);
            } else {
              elements.push_back(oscMessage(address));
            }
          }
        }
        Osc(osctest::Bundle(1, elements));
      } else if (what < 61) {
        // The Timer window: a timer shown, then one of its controls used.
        ShowSelectedTimer(pick(kTimers));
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
      } else if (what < 64) {
        if (!pause) SelectState(pick(shape.states));
      } else if (what < 67) {
        // Solo on with a choice of lines, or off.
        solo = !solo;
        for (int s = 0; s < shape.states; ++s)
          for (int l = 0; l < gMaxPatches[s]; ++l)
            PatchData[s][l].patchSelected = KeptInSolo(PatchData[s][l]) || pick(2) == 0 ? 1 : 0;
        gSoloEnabled.store(solo ? 1 : 0);
        ResumeTickForChange();
      } else if (what < 70) {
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
      } else if (what < 71) {
        if (!pause && pick(4) == 0) r.saves.push_back(Save(saves++));
      } else if (what < 72) {
        // A table reshaped in the table editor while the engine runs.
        if (!pause) GenerateTable(pick(shape.tables), rng);
      } else if (what < 75) {
        // Genuine input equal to what the program sent a while ago, on the channel some lines
        // listen to: a message it sent at least 30 ms before and not again since, then a pad on
        // the same reader. Nothing here is an echo, so nothing waits.
        nowMs += 30 + pick(50);
        const int64_t later = kClockStartNs + nowMs * kMsNs + kMsNs / 2;
        AdvanceEngineTick(later);
        const int64_t laterUs = (later - kClockStartNs) / 1000;
        // The program notes what it sends by its first three bytes, a release as a note-on of
        // velocity 0.
        std::set<std::vector<uint8_t>> recent;
        for (auto it = out.outs.rbegin(); it != out.outs.rend(); ++it) {
          if (it->where != 'm' || it->bytes.size() < 3) continue;
          if ((it->bytes[0] & 0x0F) != kChLoop) continue;
          std::vector<uint8_t> head(it->bytes.begin(), it->bytes.begin() + 3);
          if ((head[0] & 0xF0) == 0x80) head = {uint8_t(0x90 | kChLoop), head[1], 0};
          if (laterUs - it->us < 30'000) {
            recent.insert(head);
            continue;
          }
          if (recent.count(head) == 0) {
            Midi({head}, r);
            break;
          }
        }
        Midi({{uint8_t(0x90 | kChNotes), 37, 90}, {uint8_t(0x80 | kChNotes), 37, 0}}, r);
        AdvanceEngineTick(later);
        continue;
      } else if (what < 82) {
        // The program's own output heard again at once, as its first return. Never during a
        // pause nor within 6 ms of the last such step, so that nothing the program made from a
        // return is within the recent-output window when the next one comes.
        if (pause || at < lastReturnsNs + 6 * kMsNs) {
          nowMs += pick(20);
          AdvanceEngineTick(at);
          continue;
        }
        static const int kSpacingUs[] = {0, 100, 300, 700};
        const int64_t spacing = int64_t{kSpacingUs[pick(4)]} * 1000;
        int64_t t = at;
        auto deliver = [&](const auto& send) {
          AdvanceEngineTick(t);
          send();
          t += spacing;
        };
        if (const int kind = pick(10); kind < 7) {
          // A fader swept up and back over what a thru line has just sent on, then jumping away
          // (below or above every value of the sweep), each message a delivery of its own.
          std::vector<int> values;
          for (int v = pick(40), k = 3 + pick(16); k > 0; --k) values.push_back(v += 1 + pick(3));
          const int up = int(values.size());
          for (int k = up - 2, back = 1 + pick(up - 1); k >= 0 && back > 0; --k, --back)
            values.push_back(values[size_t(k)]);
          values.push_back(values.front() > 2 ? pick(values.front() - 1)
                                              : values[size_t(up - 1)] + 2 + pick(20));
          for (const int v : values)
            deliver([&] {
              if (kind < 4)
                Midi({{uint8_t(0xB0 | kChThru), uint8_t(kThruController), uint8_t(v)}}, r);
              else
                Osc(OscBytes().S(kOSCThruAddress).S(",f").F(float(v) / 100.0f).bytes);
            });
        } else {
          // The loop line (with the lines beside it on its channel) fed one message that is no
          // return itself, and everything they sent on that channel for it heard again, once,
          // as a loop hears it; not what they send for those returns.
          auto head = [](const std::vector<uint8_t>& b) {
            const int kindOf = b.empty() ? 0 : b[0] & 0xF0;
            const size_t n = kindOf == 0xC0 || kindOf == 0xD0 ? 2 : 3;
            std::vector<uint8_t> m(b.begin(), b.begin() + long(std::min(n, b.size())));
            if (kindOf == 0x80 && m.size() == 3) m = {uint8_t(0x90 | (m[0] & 0x0F)), m[1], 0};
            return m;
          };
          auto sentSince = [&](size_t from, int64_t sinceUs, const std::vector<uint8_t>& m) {
            for (size_t k = from; k < out.outs.size(); ++k)
              if (out.outs[k].where == 'm' && out.outs[k].us >= sinceUs &&
                  head(out.outs[k].bytes) == m)
                return true;
            return false;
          };
          const int64_t windowUs = (t - kClockStartNs) / 1000 - 2 * int64_t{kEchoWindowUs};
          std::vector<uint8_t> first;
          for (int tries = 0; tries < 20 && first.empty(); ++tries) {
            first = {uint8_t(0xB0 | kChLoop), uint8_t(1 + pick(3)), uint8_t(pick(128))};
            if (sentSince(0, windowUs, first)) first.clear();
          }
          if (!first.empty()) {
            const size_t fed = out.outs.size();
            deliver([&] { Midi({first}, r); });
            const size_t heard = out.outs.size();
            for (size_t k = fed; k < heard; ++k) {
              if (out.outs[k].where != 'm' || (out.outs[k].bytes[0] & 0x0F) != kChLoop) continue;
              const std::vector<uint8_t> m = head(out.outs[k].bytes);
              if (sentSince(heard, 0, m)) continue;  // the program sent it again for a return
              deliver([&] { Midi({m}, r); });
            }
          }
        }
        lastReturnsNs = t;
        nowMs = (t - kClockStartNs) / kMsNs + 1;
        AdvanceEngineTick(t);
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
    r.saves.push_back(Save(saves++));
    r.tickSleeps = EngineTickDriver().Sleeps();
    r.pacedWaits = EngineTickDriver().TimedRuns();
    r.firstReturns = ReturnsHeard(kFirstReturn) - firstReturns;
    r.loopReturns = ReturnsHeard(kLoopReturn) - loopReturns;
    r.byAction = out.byAction;
    loop->SetSendObserver(nullptr);
    SetOutputObserver(nullptr);
    SetOSCOutputSender(nullptr);
    gStream = nullptr;
    RemoveEngineTick();
    r.stream = std::move(out.outs);
    return r;
  }

  // The MIDI input ring was filled during the pause in progress: what comes until its end finds
  // it full.
  bool ringFull = false;
  std::set<int> waitingKeys;  // the keys whose release waits beside the full ring
  std::unique_ptr<LoopbackMidiSystem> loop = std::make_unique<LoopbackMidiSystem>();
  RecordingSynth synth;
  WindowControls controls;
  ChosenPath panel;
  bufParser parser;
  osctest::BoundUdpSocket sink;  // the socket every OSC destination sends to
  std::filesystem::path dir;
  MidiEndpointRef source = 0;
  int sourceId = 0;
};

TEST_F(WorkSavingDiffTest, SavingEngineSendsWhatThePlainEngineSends) {
  const int steps = EnvInt("ZM_WORK_SAVING_STEPS", 4000);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // Every run takes several times as long under the sanitizers: fewer seeds, as many steps.
  const int seeds = EnvInt("ZM_WORK_SAVING_SEEDS", 3);
#else
  const int seeds = EnvInt("ZM_WORK_SAVING_SEEDS", 10);
#endif
  const int only = EnvInt("ZM_WORK_SAVING_SEED", 0);
  uint64_t sleeps = 0;
  uint64_t returns = 0;
  for (int k = 0; k < seeds; ++k) {
    const uint32_t seed = only > 0 ? uint32_t(only) : 1009u + 7919u * uint32_t(k);
    if (only > 0 && k > 0) break;
    SCOPED_TRACE("seed " + std::to_string(seed));
    const RunResult plain = Run(seed, steps, true);
    const RunResult saving = Run(seed, steps, false);
    // The plain engine's tick never slept and paced nothing.
    EXPECT_EQ(plain.tickSleeps, 0u);
    EXPECT_EQ(plain.pacedWaits, 0u);
    sleeps += saving.tickSleeps;

    // Every message a line takes acts, in both engines: each note message on the pads' line of
    // the plain engine, each "/c" message on the counting line of both.
    auto count = [](const RunResult& r, int action) {
      auto it = r.byAction.find(action);
      return it == r.byAction.end() ? 0 : it->second;
    };
    EXPECT_EQ(count(plain, kPads), plain.noteMessages)
        << "seed " << seed << ": note messages the plain engine did not act on";
    EXPECT_EQ(count(plain, kCounting), plain.countMessages)
        << "seed " << seed << ": \"/c\" messages the plain engine did not act on";
    EXPECT_EQ(count(saving, kCounting), saving.countMessages)
        << "seed " << seed << ": \"/c\" messages the saving engine did not act on";

    ExpectSameStream(seed, plain.stream, saving.stream);
    ASSERT_EQ(plain.saves.size(), saving.saves.size());
    for (size_t i = 0; i < plain.saves.size(); ++i)
      EXPECT_EQ(saving.saves[i], plain.saves[i]) << "seed " << seed << ": Save " << i << " differs";
    // The script heard the program's output coming back, but never a second time round.
    EXPECT_EQ(plain.firstReturns, saving.firstReturns) << "seed " << seed;
    EXPECT_EQ(plain.loopReturns, 0u) << "seed " << seed << ": the script made a loop";
    EXPECT_EQ(saving.loopReturns, 0u) << "seed " << seed << ": the script made a loop";
    returns += saving.firstReturns;
    std::printf("seed %u: %d states, %d actions; %d steps, %zu outputs of the plain engine, %zu "
                "Saves; %llu messages were the program's output coming back; the saving "
                "engine's tick slept %llu times, %llu paced waits\n",
                seed, gMaxStates, gMaxActions, steps, plain.stream.size(), plain.saves.size(),
                static_cast<unsigned long long>(saving.firstReturns),
                static_cast<unsigned long long>(saving.tickSleeps),
                static_cast<unsigned long long>(saving.pacedWaits));
  }
  EXPECT_GT(sleeps, 0u) << "no script let the tick sleep";
  EXPECT_GT(returns, 0u) << "no script played the program's output back at once";
}

// The harness itself: the same package and script twice through the same engine give the same
// stream and the same Saves, whatever ran before (nothing of one run reaches the next), and the
// packages of different seeds differ.
TEST_F(WorkSavingDiffTest, TheSameScriptTwiceGivesTheSameOutputs) {
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "saving");
    const RunResult first = Run(4099, 1500, plain);
    const RunResult second = Run(4099, 1500, plain);
    EXPECT_GT(first.stream.size(), 100u);
    ExpectSameStream(4099, first.stream, second.stream);
    EXPECT_EQ(first.saves, second.saves);
  }
  const RunResult other = Run(4100, 1500, true);
  const RunResult first = Run(4099, 1500, true);
  EXPECT_NE(other.saves.back(), first.saves.back());
}

// The rule for the stream itself: it catches every change.
TEST(SameStreamRule, CatchesEveryChange) {
  auto cc = [](int64_t us, int line, int v) {
    Out o;
    o.us = us;
    o.line = line;
    o.bytes = {0xBA, 7, uint8_t(v)};
    return o;
  };
  auto note = [](int64_t us, int line, int v) {
    Out o;
    o.us = us;
    o.line = line;
    o.bytes = {0x9A, 60, uint8_t(v)};
    return o;
  };
  // Line 0 sweeps 10, 20, 30, 20, then 25; line 1 sends 50 between; a note at the end.
  const std::vector<Out> plain = {cc(10, 0, 10), cc(10, 0, 20), cc(10, 1, 50), cc(10, 0, 30),
                                  cc(20, 0, 20), cc(20, 0, 20), cc(20, 0, 25), note(20, 0, 90)};
  struct Case {
    const char* what;
    std::vector<Out> saving;
    bool passes;
  };
  const Case cases[] = {
      {"everything", plain, true},
      {"a value between its line's neighbours left out",
       {cc(10, 0, 10), cc(10, 1, 50), cc(10, 0, 30), cc(20, 0, 20), cc(20, 0, 20), cc(20, 0, 25),
        note(20, 0, 90)},
       false},
      {"a turning point left out",
       {cc(10, 0, 10), cc(10, 0, 20), cc(10, 1, 50), cc(20, 0, 20), cc(20, 0, 20), cc(20, 0, 25),
        note(20, 0, 90)},
       false},
      {"a value equal to a neighbour left out",
       {cc(10, 0, 10), cc(10, 0, 20), cc(10, 1, 50), cc(10, 0, 30), cc(20, 0, 20), cc(20, 0, 25),
        note(20, 0, 90)},
       false},
      {"a line's last value left out",
       {cc(10, 0, 10), cc(10, 0, 20), cc(10, 1, 50), cc(10, 0, 30), cc(20, 0, 20), cc(20, 0, 20),
        note(20, 0, 90)},
       false},
      {"the only value of another line left out",
       {cc(10, 0, 10), cc(10, 0, 20), cc(10, 0, 30), cc(20, 0, 20), cc(20, 0, 20), cc(20, 0, 25),
        note(20, 0, 90)},
       false},
      {"two lines in another order",
       {cc(10, 0, 10), cc(10, 0, 20), cc(10, 0, 30), cc(10, 1, 50), cc(20, 0, 20), cc(20, 0, 20),
        cc(20, 0, 25), note(20, 0, 90)},
       false},
      {"a note left out",
       {cc(10, 0, 10), cc(10, 0, 20), cc(10, 1, 50), cc(10, 0, 30), cc(20, 0, 20), cc(20, 0, 20),
        cc(20, 0, 25)},
       false},
      {"a value sent at another time",
       {cc(10, 0, 10), cc(10, 0, 20), cc(10, 1, 50), cc(11, 0, 30), cc(20, 0, 20), cc(20, 0, 20),
        cc(20, 0, 25), note(20, 0, 90)},
       false},
      {"a value the plain engine never sent",
       {cc(10, 0, 10), cc(10, 0, 23), cc(10, 1, 50), cc(10, 0, 30), cc(20, 0, 20), cc(20, 0, 20),
        cc(20, 0, 25), note(20, 0, 90)},
       false},
      {"an output more",
       {cc(10, 0, 10), cc(10, 0, 20), cc(10, 1, 50), cc(10, 0, 30), cc(20, 0, 20), cc(20, 0, 20),
        cc(20, 0, 25), note(20, 0, 90), note(20, 0, 0)},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestPartResultArray array;
    {
      testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &array);
      ExpectSameStream(1, plain, c.saving);
    }
    EXPECT_EQ(array.size() == 0, c.passes);
  }
}

}  // namespace
}  // namespace zm::test
