// The replace window: the list of ports in use, the window's commands, and moving the MIDI lines
// of one port to a connected source.
#include <cstring>
#include <string>
#include <vector>

#include "tests/sources/midi/midi_browser_fixture.h"
#include "platform/command_code.h"

namespace zm::test {
namespace {

constexpr int kGoneID = 0x5A5A01;  // a port of another MIDI set-up
constexpr int kOtherID = 0x5A5A02;

std::vector<std::string> Names(const std::vector<ReplacePopupItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.name);
  return out;
}

ReplaceWindowEvent Command(const char* code) {
  ReplaceWindowEvent e;
  e.kind = ReplaceWindowEventKind::kCommand;
  e.command = FourCC(code);
  return e;
}

TEST_F(MidiBrowserTest, ShowReplaceListsEachPortInUseOnce) {
  MidiLine(0, kGoneID, 0xB0, 0, "Studio Synth/1/Cont. Ctrl.", 1);
  MidiLine(0, keysID, 0x90, 4, "Keys Out/5/Note");
  AddLine(0, kSrcTimer, 0);                            // other kinds are left out
  MidiLine(2, kGoneID, 0x90, 1, "renamed/2/Note", 1);  // the first line of a port names it
  MidiLine(2, kOtherID, 0xE0, 0, "LongNameWithoutSlash", 1);
  MidiLine(3, keysID, 0xB0, 0, "Keys Out/1/Cont. Ctrl.");
  mpNew = mpOld = 7;

  ShowReplace();
  EXPECT_TRUE(window.shown);
  EXPECT_EQ(mpNew, 0);
  EXPECT_EQ(mpOld, 0);
  const auto& fresh = window.popups[kReplaceNewPortPopup];
  EXPECT_EQ(Names(fresh.items), (std::vector<std::string>{"Keys Out", "Druds In"}));
  EXPECT_EQ(fresh.value, 1);
  const auto& used = window.popups[kReplaceUsedPortPopup];
  EXPECT_EQ(Names(used.items),
            (std::vector<std::string>{"Studio Synth", "Keys Out", "LongNameWi"}));
  ASSERT_EQ(used.items.size(), 3u);
  EXPECT_TRUE(used.items[0].italic);
  EXPECT_FALSE(used.items[1].italic);
  EXPECT_TRUE(used.items[2].italic);
  EXPECT_EQ(used.value, 1);
  ASSERT_EQ(gAssignedMidiPorts, 3);
  EXPECT_EQ(gUsedPortsList[0].portID, kGoneID);
  EXPECT_EQ(gUsedPortsList[1].portID, keysID);
  EXPECT_EQ(gUsedPortsList[2].portID, kOtherID);
  EXPECT_EQ(gUsedPortsList[2].missing, 1);

  // A name read from a file fills its whole field; it is cut at a character boundary.
  PatchRecord& raw = MidiLine(4, 77, 0x90, 0, "");
  std::memset(raw.patchSrc.midi->msrcName, 'A', sizeof raw.patchSrc.midi->msrcName);
  std::memcpy(raw.patchSrc.midi->msrcName + 8, "\xC3\xA9", 2);
  BuildUsedPortsList();
  ASSERT_EQ(gAssignedMidiPorts, 4);
  EXPECT_STREQ(gUsedPortsList[3].name,
               "AAAAAAAA\xC3\xA9"
               "A");
}

TEST_F(MidiBrowserTest, AtMostNineteenPortsAreListed) {
  for (int i = 0; i < 12; ++i)
    MidiLine(0, 100 + i, 0xB0, 0, ("Port" + std::to_string(i) + "/1/x").c_str());
  for (int i = 0; i < 12; ++i)
    MidiLine(1, 200 + i, 0xB0, 0, ("More" + std::to_string(i) + "/1/x").c_str());
  ShowReplace();
  EXPECT_EQ(gAssignedMidiPorts, kMaxUsedMidiPorts);
  EXPECT_EQ(window.popups[kReplaceUsedPortPopup].items.size(), size_t(kMaxUsedMidiPorts));
  EXPECT_EQ(gUsedPortsList[18].portID, 206);
}

TEST_F(MidiBrowserTest, ReplacingAMissingPortRenamesAndFindsItsLines) {
  AddAction();
  AddAction();
  struct Line {
    int state, status, channel;
    std::string renamed;  // "" : not a line of the replaced port
  };
  const Line lines[] = {
      {0, 0xB0, 0, "Keys Out/1/Cont. Ctrl."}, {0, 0x90, 15, "Keys Out/16/Note"},
      {0, 0xC0, 3, "Keys Out/4/Prg. change"}, {1, 0xD0, 9, "Keys Out/10/Aftertouch"},
      {1, 0xE0, 1, "Keys Out/2/Pitch Bend"},  {2, 0x70, 0, "Keys Out/1/Note"},
  };
  std::vector<PatchRecord*> replaced;
  for (const auto& l : lines)
    replaced.push_back(&MidiLine(l.state, kGoneID, l.status, l.channel, "Studio Synth/x/y", 1));
  PatchRecord& other = MidiLine(0, kOtherID, 0xB0, 0, "Other/1/Cont. Ctrl.", 1);
  PatchRecord& keysLine = MidiLine(1, keysID, 0xB0, 0, "Keys Out/1/Cont. Ctrl.");
  gConfigChanged = 0;

  ShowReplace();
  ASSERT_EQ(gUsedPortsList[0].portID, kGoneID);
  EXPECT_TRUE(window.popups[kReplaceUsedPortPopup].items[0].italic);
  window.popups[kReplaceNewPortPopup].value = 1;   // Keys Out
  window.popups[kReplaceUsedPortPopup].value = 1;  // Studio Synth
  replaceWindowEventHandler(Command("Cmpf"));
  replaceWindowEventHandler(Command("Cmpa"));
  EXPECT_EQ(replaceWindowEventHandler(Command("ok  ")), kReplaceEventNotHandled);
  EXPECT_FALSE(window.shown);

  for (size_t i = 0; i < replaced.size(); ++i) {
    const _msrc* m = replaced[i]->patchSrc.midi;
    EXPECT_EQ(m->msrcPortID, keysID) << i;
    EXPECT_EQ(m->msrcNotFound, 0) << i;
    EXPECT_EQ(FieldText(m->msrcName, sizeof m->msrcName), lines[i].renamed) << i;
    EXPECT_EQ(m->msrcStatus, lines[i].status) << i;  // what the line matches stays
    EXPECT_EQ(m->msrcChannel, lines[i].channel) << i;
  }
  EXPECT_EQ(other.patchSrc.midi->msrcPortID, kOtherID);
  EXPECT_EQ(other.patchSrc.midi->msrcNotFound, 1);
  EXPECT_STREQ(other.patchSrc.midi->msrcName, "Other/1/Cont. Ctrl.");
  EXPECT_STREQ(keysLine.patchSrc.midi->msrcName, "Keys Out/1/Cont. Ctrl.");
  // Only the changed lines of the current state are redrawn; the change is to be saved.
  EXPECT_EQ(redraws.redrawn, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(gConfigChanged, 1);
  EXPECT_FALSE(gDontRun.load());

  // The tick now hands the new source's controller to the first line.
  ASSERT_TRUE(loop.InjectBytes(keys, {0xB0, 7, 100}));
  Ticks(2);
  EXPECT_FLOAT_EQ(replaced[0]->patchSrc.midi->msrcValue2, 100.0f / 127.0f);
}

TEST_F(MidiBrowserTest, ReplaceToTheSecondSourceWithALongName) {
  // The new name is cut to its field.
  const std::string source = "A very long MIDI source name from another set-up, caf\xC3\xA9";
  CopyToField(gMidiSourceStrings[1], sizeof gMidiSourceStrings[1], source);
  PatchRecord& line = MidiLine(0, kGoneID, 0xB0, 11, "Gone/12/Cont. Ctrl.", 1);
  ShowReplace();
  EXPECT_EQ(ReplaceMidiPort(0, 1), 1);
  const _msrc* m = line.patchSrc.midi;
  EXPECT_EQ(m->msrcPortID, padsID);
  EXPECT_EQ(FieldText(m->msrcName, sizeof m->msrcName),
            (source + "/12/Cont. Ctrl.").substr(0, sizeof m->msrcName - 1));
}

TEST_F(MidiBrowserTest, CommandsOfTheWindow) {
  MidiLine(0, kGoneID, 0xB0, 0, "Gone/1/Cont. Ctrl.", 1);
  ShowReplace();
  window.popups[kReplaceNewPortPopup].value = 2;
  window.popups[kReplaceUsedPortPopup].value = 1;
  ReplaceWindowEvent other;
  EXPECT_EQ(replaceWindowEventHandler(other), kReplaceEventNotHandled);
  EXPECT_EQ(mpNew, 0);
  EXPECT_EQ(replaceWindowEventHandler(Command("Cmpf")), kReplaceEventNotHandled);
  EXPECT_EQ(mpNew, 1);
  EXPECT_EQ(replaceWindowEventHandler(Command("Cmpa")), kReplaceEventNotHandled);
  EXPECT_EQ(mpOld, 0);

  // Cancel only hides.
  EXPECT_EQ(replaceWindowEventHandler(Command("not!")), kReplaceEventNotHandled);
  EXPECT_FALSE(window.shown);
  EXPECT_EQ(PatchData[0][0].patchSrc.midi->msrcPortID, kGoneID);
  EXPECT_EQ(gConfigChanged, 0);
}

TEST_F(MidiBrowserTest, NothingToReplaceOnlyClosesTheWindow) {
  // No MIDI line: OK only closes the window.
  AddAction();
  AddLine(0, kSrcTimer, 0);
  ShowReplace();
  EXPECT_EQ(gAssignedMidiPorts, 0);
  EXPECT_TRUE(window.popups[kReplaceUsedPortPopup].items.empty());
  replaceWindowEventHandler(Command("ok  "));
  EXPECT_EQ(window.hides, 1);
  EXPECT_EQ(gConfigChanged, 0);

  // Choices that name nothing change nothing: no connected source, or indexes out of range.
  PatchRecord& line = MidiLine(0, kGoneID, 0xB0, 0, "Gone/1/Cont. Ctrl.", 1);
  ShowReplace();
  struct Case {
    int oldIndex, newIndex;
  };
  for (const Case c : {Case{0, -1}, Case{0, 2}, Case{-1, 0}, Case{1, 0}, Case{19, 0}}) {
    EXPECT_EQ(ReplaceMidiPort(c.oldIndex, c.newIndex), -1) << c.oldIndex << " " << c.newIndex;
  }
  gMaxMidinPorts = 0;
  ShowReplace();
  EXPECT_TRUE(window.popups[kReplaceNewPortPopup].items.empty());
  window.popups[kReplaceNewPortPopup].value = 0;  // an empty popup shows no item
  replaceWindowEventHandler(Command("Cmpf"));
  replaceWindowEventHandler(Command("ok  "));
  EXPECT_EQ(line.patchSrc.midi->msrcPortID, kGoneID);
  EXPECT_EQ(line.patchSrc.midi->msrcNotFound, 1);
  EXPECT_STREQ(line.patchSrc.midi->msrcName, "Gone/1/Cont. Ctrl.");
  EXPECT_EQ(gConfigChanged, 0);
  EXPECT_TRUE(redraws.redrawn.empty());
}

}  // namespace
}  // namespace zm::test
