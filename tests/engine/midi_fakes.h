// A recording synthesizer and a MIDI fixture on the loopback backend for the MIDI engine tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "platform/midi/loopback_midi.h"
#include "tests/engine/engine_fixture.h"

namespace zm::test {

// Records every call as text, e.g. "on 0 60 100", "cc 0 7 64", "bend 0 8192".
class FakeSynth : public SynthBackend {
 public:
  bool Open() override {
    open = openResult;
    return open;
  }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  void NoteOn(int c, int k, int v) override { Log("on", c, k, v); }
  void NoteOff(int c, int k) override { Log("off", c, k); }
  void ControlChange(int c, int n, int v) override { Log("cc", c, n, v); }
  void ProgramChange(int c, int p) override { Log("pgm", c, p); }
  void ChannelPressure(int c, int v) override { Log("press", c, v); }
  void PitchBend(int c, int v) override { Log("bend", c, v); }

  bool openResult = true;
  bool open = false;
  std::vector<std::string> calls;

 private:
  void Log(const char* what, int a, int b, int c = -1) {
    std::string s = std::string(what) + " " + std::to_string(a) + " " + std::to_string(b);
    if (c >= 0) s += " " + std::to_string(c);
    calls.push_back(s);
  }
};

class MidiTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ResetMidiOutput();
    ResetMidiInput();
    SetSynthBackend(&synth);
  }
  void TearDown() override {
    SetOSCOutputSender(nullptr);
    ResetMidiOutput();
    ResetMidiInput();
    EngineTest::TearDown();
  }
  // Installs MIDI on the loopback with `destinations` destinations of another program; the tick
  // is driven by the test.
  void Install(int destinations = 2) {
    for (int i = 0; i < destinations; ++i)
      dests.push_back(loop.AddDestination("Synth", "Dest " + std::to_string(i)));
    InstallMidi(&loop, false);
  }
  void OpenSynth() { ASSERT_EQ(StartQuickSynth(), 1); }

  // Bytes of every message sent so far, one vector per packet list.
  std::vector<std::vector<uint8_t>> SentBytes() const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : loop.Sent()) out.push_back(m.bytes);
    return out;
  }
  int LogCount() const { return LastMidiOutBuffer.writeIndex.load(); }

  LoopbackMidiSystem loop;
  FakeSynth synth;
  std::vector<MidiEndpointRef> dests;
};

using Bytes = std::vector<uint8_t>;

}  // namespace zm::test
