// Shared set-up of the tracker tests: a clean holder with a small padded frame.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pause.h"
#include "tracker/tracker.h"

namespace zm::testing {

inline std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}

inline void CaptureReport(const char* message) { Reports().emplace_back(message); }

// An opaque grey pixel of level v (its luminance is v).
inline uint32_t Grey(uint32_t v) { return 0xFF000000u | (v << 16) | (v << 8) | v; }

inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

class TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OVResetTracker();
    ResetPauseState();
    Reports().clear();
    OVSetReportHook(&CaptureReport);
    ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
  }
  void TearDown() override { OVResetTracker(); }

  // Frame of width x height pixels with `pad` extra words per row.
  void Geometry(int width, int height, int pad = 3) {
    ASSERT_EQ(OVSetFrameGeometry(&gOcuvel, width, height, (width + pad) * 4), 0);
    rowWords_ = width + pad;
  }

  OVChannel* AddChannel() {
    OVChannel* ch = &gOcuvel.channels[gOcuvel.channelCount.load()];
    EXPECT_EQ(OVChannelAdd(&gOcuvel, ch), 0);
    return ch;
  }

  uint32_t& Px(OVChannel* ch, int x, int y) { return ch->workImage[static_cast<size_t>(y) * rowWords_ + x]; }

  // Fills the picture part of the work image (padding stays as it is).
  void Fill(OVChannel* ch, uint32_t color) {
    for (int y = 0; y < gOcuvel.height; ++y)
      for (int x = 0; x < gOcuvel.width; ++x) Px(ch, x, y) = color;
  }

  void Rect(OVChannel* ch, int x0, int y0, int w, int h, uint32_t color = kOVWhite) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) Px(ch, x, y) = color;
  }

  int rowWords_ = 0;
};

}  // namespace zm::testing
