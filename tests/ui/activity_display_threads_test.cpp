// The displays read the output records while another thread sends, as the tick does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "config/prefs.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "platform/text.h"
#include "ui/activity_display.h"
#include "ui/startup_sequence.h"

namespace zm {
namespace {

// Every line counts as visible, so each fresh record is written. lastOnRow keeps the newest text
// on row 0 (the MIDI line) and row 1 (the OSC line).
struct CountingHooks : ActivityHooks {
  std::vector<std::string> lineTexts;
  std::string lastOnRow[2];
  std::vector<std::string> outputs;
  bool LineVisible(int) override { return true; }
  void SetLineDataText(int row, const std::string& t) override {
    lineTexts.push_back(t);
    if (row == 0 || row == 1) lastOnRow[row] = t;
  }
  void DrawStatusOutput(const std::string& t, StatusColour) override { outputs.push_back(t); }
};

// The main thread keeps running both displays while the sender thread stores 5000 MIDI and OSC
// pairs, as the tick would.
TEST(ActivityDisplayThreads, ReadsWhileTheSenderWrites) {
  ResetMidiOutput();
  ResetEngineModel();
  ResetPrefsState();
  ResetActivityDisplay();
  CopyToField(midin_arr[1], sizeof midin_arr[1], "NON");
  CopyToField(PrefList.PrefOSCLocalName, kPrefOSCFieldBytes, "Local");
  gCurrentState.store(0);
  gMaxPatches[0] = 2;
  gLastTabSelect = kPatchesTab;
  CountingHooks hooks;
  SetActivityHooks(&hooks);

  // Static storage keeps both actions alive for as long as the display records may point at them.
  static _action midiAction{};
  static _action oscAction{};
  oscAction.outEvent.oscAdress = 0;
  oscAction.outEvent.outStatus = kOSCControlKind;
  constexpr int kMessages = 5000;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    MidiPacket p{};
    p.length = 3;
    for (int i = 0; i < kMessages; ++i) {
      p.data[0] = 0x90;
      p.data[1] = static_cast<uint8_t>(i % 128);
      p.data[2] = 64;
      StoreMidiData(&midiAction, 0, 0, &p);
      StoreOSCData(&oscAction, 1, i, 0.5f);
    }
    done.store(true);
  });
  // The tick count rises on every pass, so each ShowLastOutData call sees a new time.
  std::int64_t now = 1;
  while (!done.load()) {
    ShowSendOutData();
    ShowLastOutData(++now);
  }
  // One pass after the join picks up whatever the sender wrote after the loop's last pass.
  sender.join();
  ShowSendOutData();
  ShowLastOutData(++now);

  // Every text must be a complete MIDI or OSC line; a text mixing two records would match neither
  // prefix.
  for (const std::string& t : hooks.lineTexts) {
    const bool midi = t.rfind("QT/   1 NON ", 0) == 0;
    const bool osc = t.rfind("Loc/zMcontrol ", 0) == 0;
    EXPECT_TRUE(midi || osc) << t;
  }
  // The last messages are shown once the sender has stopped.
  EXPECT_EQ(hooks.lastOnRow[0], "QT/   1 NON   7  64");
  // The last MIDI note is 4999 % 128 = 7, and the last OSC number is 4999; both must be the final
  // texts on their rows.
  EXPECT_EQ(hooks.lastOnRow[1], "Loc/zMcontrol 4999 0.500");
  auto drawn = [&](const std::string& t) {
    return std::find(hooks.outputs.begin(), hooks.outputs.end(), t) != hooks.outputs.end();
  };
  // The status must at some point have drawn the newest output of each kind.
  EXPECT_TRUE(drawn("QuickTime:    1 NON   7  64"));
  EXPECT_TRUE(drawn("Local: /zMcontrol/4999/0.500"));
  ResetActivityDisplay();
}

}  // namespace
}  // namespace zm
