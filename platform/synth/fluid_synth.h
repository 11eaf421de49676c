// The software synthesizer on FluidSynth 2 with the General MIDI SoundFont.
#pragma once

#include <string>

#include "platform/synth/synth.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_audio_driver_t fluid_audio_driver_t;

namespace zm {

inline constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class FluidSynthBackend final : public SynthBackend {
 public:
  // withAudioDriver false: nothing is played; the samples are taken with Render (tests).
  explicit FluidSynthBackend(std::string soundFont = kDefaultSoundFont, bool withAudioDriver = true);
  ~FluidSynthBackend() override;
  FluidSynthBackend(const FluidSynthBackend&) = delete;
  FluidSynthBackend& operator=(const FluidSynthBackend&) = delete;

  // Fails when the SoundFont cannot be loaded or, with an audio driver, no audio output opens.
  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return synth_ != nullptr; }

  void NoteOn(int channel, int key, int velocity) override;
  void NoteOff(int channel, int key) override;
  void ControlChange(int channel, int controller, int value) override;
  void ProgramChange(int channel, int program) override;
  void ChannelPressure(int channel, int value) override;
  void PitchBend(int channel, int value) override;

  // Renders frames of stereo samples (no audio driver only); false when closed.
  bool Render(float* left, float* right, int frames);
  // Why the last Open failed.
  std::string FailureReason() const override { return lastError_; }

 private:
  std::string soundFont_;
  bool withAudioDriver_;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_audio_driver_t* driver_ = nullptr;
  std::string lastError_;
};

}  // namespace zm
