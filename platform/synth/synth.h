// The software synthesizer layer: 16 MIDI channels, drums on channel index 9.
//
// Backends: FluidSynth (fluid_synth.h) and test fakes. A backend is not required to be safe for
// calls from several threads; its user serialises them.
#pragma once

#include <string>

namespace zm {

class SynthBackend {
 public:
  virtual ~SynthBackend() = default;
  // Opens the synthesizer with its 16 channels (instrument 1, drum kit on channel index 9); false
  // when it cannot be opened.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Channels 0..15, data 0..127. Velocity 0 ends the note.
  virtual void NoteOn(int channel, int key, int velocity) = 0;
  virtual void NoteOff(int channel, int key) = 0;
  virtual void ControlChange(int channel, int controller, int value) = 0;
  virtual void ProgramChange(int channel, int program) = 0;
  virtual void ChannelPressure(int channel, int value) = 0;
  // The standard 14-bit value, 0..16383, centre 8192.
  virtual void PitchBend(int channel, int value) = 0;
  // Why the last Open failed, in words for the user ("" when unknown).
  virtual std::string FailureReason() const { return {}; }
};

// The reason the software synthesizer last failed to open, kept by its opener for the alert.
inline std::string& LastSynthFailure() {
  static std::string reason;
  return reason;
}

// The alert's detail: the reason, and what the user can do about it.
inline std::string SynthFailureDetail() {
  std::string text;
  if (!LastSynthFailure().empty()) text = "Reason: " + LastSynthFailure() + ".\n\n";
  text +=
      "Without a sound card or sound server the software synthesizer stays off. Connect a "
      "playback device (or start the sound server) and switch it on again in Preferences; "
      "until then choose another MIDI destination there.";
  return text;
}

}  // namespace zm
