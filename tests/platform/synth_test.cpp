// The FluidSynth synthesizer, rendered without an audio driver.
#include <unistd.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "platform/synth/fluid_synth.h"

namespace zm {
namespace {

// Renders the given number of frames on both channels and returns the largest absolute sample in
// either. The buffers start zeroed, so a failed Render counts as a test failure and yields 0.
float Peak(FluidSynthBackend& s, int frames) {
  std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
  EXPECT_TRUE(s.Render(l.data(), r.data(), frames));
  float peak = 0;
  for (int i = 0; i < frames; ++i) peak = std::fmax(peak, std::fmax(std::fabs(l[i]), std::fabs(r[i])));
  return peak;
}

TEST(FluidSynth, NoteOnRendersSound) {
  // Skips the test rather than failing it when the default SoundFont file cannot be read.
  if (access(kDefaultSoundFont, R_OK) != 0) GTEST_SKIP() << "SoundFont missing: " << kDefaultSoundFont;
  FluidSynthBackend synth(kDefaultSoundFont, false);
  ASSERT_TRUE(synth.Open()) << synth.FailureReason();
  EXPECT_LT(Peak(synth, 1024), 1e-4f);  // silence before any note
  synth.NoteOn(0, 60, 110);
  EXPECT_GT(Peak(synth, 4096), 0.001f);
  // Drums on channel index 9, with pitch bend and controllers on the way.
  synth.NoteOff(0, 60);
  synth.PitchBend(0, 16383);
  synth.ControlChange(0, 7, 127);
  synth.ProgramChange(9, 0);
  synth.NoteOn(9, 38, 120);
  EXPECT_GT(Peak(synth, 4096), 0.001f);
  synth.Close();
  EXPECT_FALSE(synth.IsOpen());
  std::vector<float> l(16), r(16);
  // Once closed, Render refuses to fill the buffers and returns false.
  EXPECT_FALSE(synth.Render(l.data(), r.data(), 16));
  synth.NoteOn(0, 60, 100);  // closed: ignored
}

TEST(FluidSynth, MissingSoundFontFailsCleanly) {
  // A path that does not exist must make Open fail, leave the backend closed and give a reason
  // that mentions the SoundFont.
  FluidSynthBackend synth("/nonexistent/none.sf2", false);
  EXPECT_FALSE(synth.Open());
  EXPECT_FALSE(synth.IsOpen());
  EXPECT_NE(synth.FailureReason().find("SoundFont"), std::string::npos);
}

}  // namespace
}  // namespace zm
