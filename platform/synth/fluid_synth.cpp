/*
 * Drives a FluidSynth synthesizer. Open builds the settings, the synth and the SoundFont, sets up
 * sixteen channels and, when asked, attaches an audio driver. Close frees whatever exists, so it
 * also undoes a half-finished Open. The note and controller calls clamp their arguments to MIDI
 * ranges and do nothing until Open has succeeded. Without a driver the caller pulls samples
 * through Render; with one, Render refuses. FluidSynth's log goes to QuietLog, which keeps only
 * the latest panic or error message for Open to add to its report.
 */
#include "platform/synth/fluid_synth.h"

#include <fluidsynth.h>

#include <mutex>
#include <string>
#include <utility>

namespace zm {

namespace {

constexpr int kChannels = 16;
constexpr int kDrumChannel = 9;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// FluidSynth prints its warnings and errors itself; the caller reports failures instead, with
// the last error FluidSynth gave (why an audio device would not open, say).
std::mutex gFluidErrorLock;
std::string gFluidError;

// Warnings, info and debug messages are dropped, and each error overwrites the one before it.
void QuietLog(int level, const char* message, void*) {
  if ((level != FLUID_PANIC && level != FLUID_ERR) || message == nullptr) return;
  std::lock_guard<std::mutex> lock(gFluidErrorLock);
  gFluidError = message;
}

// Moving the message out and clearing it leaves the store empty for the next failure.
std::string TakeFluidError() {
  std::lock_guard<std::mutex> lock(gFluidErrorLock);
  std::string e = std::move(gFluidError);
  gFluidError.clear();
  return e;
}

void SilenceFluidLog() {
  static std::once_flag once;
  // call_once installs the handlers once per process, however many backends open.
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, QuietLog, nullptr);
  });
}

}  // namespace

FluidSynthBackend::FluidSynthBackend(std::string soundFont, bool withAudioDriver)
    : soundFont_(std::move(soundFont)), withAudioDriver_(withAudioDriver) {}

FluidSynthBackend::~FluidSynthBackend() { Close(); }

bool FluidSynthBackend::Open() {
  // A second Open on an open backend succeeds without rebuilding anything.
  if (synth_ != nullptr) return true;
  SilenceFluidLog();
  lastError_.clear();
  // An error left by an earlier attempt is discarded so it is not reported for this one.
  TakeFluidError();
  settings_ = new_fluid_settings();
  if (settings_ == nullptr) {
    lastError_ = "no memory for the synthesizer settings";
    return false;
  }
  fluid_settings_setint(settings_, "synth.midi-channels", kChannels);
  // Sixteen voices per channel, 256 in all.
  fluid_settings_setint(settings_, "synth.polyphony", kChannels * 16);
  synth_ = new_fluid_synth(settings_);
  if (synth_ == nullptr) {
    lastError_ = "the synthesizer cannot be created";
    Close();
    return false;
  }
  if (fluid_synth_sfload(synth_, soundFont_.c_str(), 1) == FLUID_FAILED) {
    lastError_ = "the SoundFont " + soundFont_ + " cannot be loaded";
    Close();
    return false;
  }
  for (int c = 0; c < kChannels; ++c) {
    // Channel 9 (channel 10 counting from 1) is the General MIDI percussion channel and gets bank
    // 128. Every other channel gets bank 0, and each channel starts at program 0.
    if (c == kDrumChannel) {
      fluid_synth_set_channel_type(synth_, c, CHANNEL_TYPE_DRUM);
      fluid_synth_bank_select(synth_, c, 128);
    } else {
      fluid_synth_set_channel_type(synth_, c, CHANNEL_TYPE_MELODIC);
      fluid_synth_bank_select(synth_, c, 0);
    }
    fluid_synth_program_change(synth_, c, 0);
  }
  if (withAudioDriver_) {
    driver_ = new_fluid_audio_driver(settings_, synth_);
    if (driver_ == nullptr) {
      lastError_ = "no audio playback device can be opened";
      // Only the audio-driver failure adds FluidSynth's own message, such as why a device would
      // not open.
      const std::string fluid = TakeFluidError();
      if (!fluid.empty()) lastError_ += " (FluidSynth: " + fluid + ")";
      Close();
      return false;
    }
  }
  return true;
}

void FluidSynthBackend::Close() {
  // The driver is deleted before the synth it draws from, and the synth before its settings.
  if (driver_ != nullptr) delete_fluid_audio_driver(driver_);
  if (synth_ != nullptr) delete_fluid_synth(synth_);
  if (settings_ != nullptr) delete_fluid_settings(settings_);
  driver_ = nullptr;
  synth_ = nullptr;
  settings_ = nullptr;
}

void FluidSynthBackend::NoteOn(int channel, int key, int velocity) {
  if (synth_ == nullptr) return;
  channel = Clamp(channel, 0, kChannels - 1);
  key = Clamp(key, 0, 127);
  velocity = Clamp(velocity, 0, 127);
  // A note-on with velocity 0 means note-off in MIDI, so it is sent as one.
  if (velocity == 0) {
    fluid_synth_noteoff(synth_, channel, key);
  } else {
    fluid_synth_noteon(synth_, channel, key, velocity);
  }
}

void FluidSynthBackend::NoteOff(int channel, int key) {
  if (synth_ == nullptr) return;
  fluid_synth_noteoff(synth_, Clamp(channel, 0, kChannels - 1), Clamp(key, 0, 127));
}

void FluidSynthBackend::ControlChange(int channel, int controller, int value) {
  if (synth_ == nullptr) return;
  fluid_synth_cc(synth_, Clamp(channel, 0, kChannels - 1), Clamp(controller, 0, 127),
                 Clamp(value, 0, 127));
}

void FluidSynthBackend::ProgramChange(int channel, int program) {
  if (synth_ == nullptr) return;
  fluid_synth_program_change(synth_, Clamp(channel, 0, kChannels - 1), Clamp(program, 0, 127));
}

void FluidSynthBackend::ChannelPressure(int channel, int value) {
  if (synth_ == nullptr) return;
  fluid_synth_channel_pressure(synth_, Clamp(channel, 0, kChannels - 1), Clamp(value, 0, 127));
}

void FluidSynthBackend::PitchBend(int channel, int value) {
  if (synth_ == nullptr) return;
  // Pitch bend is a 14-bit value, 0..16383, with 8192 at the centre.
  fluid_synth_pitch_bend(synth_, Clamp(channel, 0, kChannels - 1), Clamp(value, 0, 16383));
}

bool FluidSynthBackend::Render(float* left, float* right, int frames) {
  // With an audio driver attached the driver renders, so Render refuses.
  if (synth_ == nullptr || driver_ != nullptr || frames <= 0) return false;
  // Offset 0 and stride 1 write each side into its own contiguous buffer of frames samples.
  return fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1) == FLUID_OK;
}

}  // namespace zm
