// The filter chain operations and the four filters.
#include <algorithm>
#include <cstring>
#include <new>

#include "tracker/tracker.h"

namespace zm {

namespace {

// Pixel words in the channel's image: imageSize counts bytes, four per pixel, so a 64 x 48 image
// of 12288 bytes has 3072 words.
size_t PixelWords(const OVChannel* ch) { return ch->imageSize / 4; }

bool IsBlack(uint32_t p) { return p == kOVBlack; }

bool SameColor(const OVColorValue& a, const OVColorValue& b) { return a.colorRGB == b.colorRGB; }

// Closes the gap at `at` by moving later entries down one, which keeps list order; order matters
// because the table is rebuilt in list order. The caller must pass at < colorValueCount.
void DeleteColorEntry(OVChannel* ch, uint32_t at) {
  for (uint32_t i = at + 1; i < ch->colorValueCount; ++i) ch->colorValues[i - 1] = ch->colorValues[i];
  --ch->colorValueCount;
}

// Sets or clears every index of the colours within `radius` (exclusive) of (r, g, b).
void MarkSphere(uint8_t* table, int r, int g, int b, int radius, bool set) {
  // A radius of zero or less marks nothing, so a colour radius of 0 leaves the table empty.
  if (radius <= 0) return;
  const int r2 = radius * radius;
  for (int dr = -radius + 1; dr < radius; ++dr) {
    const int rr = r + dr;
    if (rr < 0 || rr > 255) continue;
    for (int dg = -radius + 1; dg < radius; ++dg) {
      const int gg = g + dg;
      if (gg < 0 || gg > 255) continue;
      // rest is what remains of the squared radius after the red and green offsets; when nothing
      // remains, this (red, green) pair lies outside the sphere.
      const int rest = r2 - dr * dr - dg * dg;
      if (rest <= 0) continue;
      // Largest k with k * k < rest: the blue offsets -k..k are inside the sphere.
      int k = 0;
      while ((k + 1) * (k + 1) < rest) ++k;
      // With radius 3 at dr = dg = 0, rest is 9 and k ends at 2, so blue spans b-2..b+2, which is
      // then clipped to 0..255.
      const int bLow = std::max(0, b - k), bHigh = std::min(255, b + k);
      // Blue is walked in steps of 16 (bIndex << 4), from bLow rounded down to a multiple of 16 up
      // to bHigh. Each (red, green) pair therefore touches at most 16 blue entries; for example,
      // 241..255 gives bIndex 15 only.
      for (int bIndex = bLow >> 4; bIndex <= (bHigh >> 4); ++bIndex) {
        const uint32_t i = OVColorIndex(static_cast<uint32_t>(rr), static_cast<uint32_t>(gg),
                                        static_cast<uint32_t>(bIndex << 4));
        if (set) {
          // The bit for index i is bit i & 7 of byte i >> 3, so index 19 is bit 3 of byte 2.
          table[i >> 3] = static_cast<uint8_t>(table[i >> 3] | (1u << (i & 7)));
        } else {
          table[i >> 3] = static_cast<uint8_t>(table[i >> 3] & ~(1u << (i & 7)));
        }
      }
    }
  }
}

// Non-premultiplied "over" of top on bottom.
uint32_t BlendOver(uint32_t top, uint32_t bottom) {
  const uint32_t ta = top >> 24, ba = bottom >> 24;
  // Output alpha is kept scaled by 255 for integer precision: ta 127 over an opaque bottom gives
  // 127*255 + 255*128 = 65025, which is alpha 255.
  const uint32_t outA255 = ta * 255 + ba * (255 - ta);
  // When both pixels are fully transparent the result is zero, and returning here avoids dividing
  // by zero below.
  if (outA255 == 0) return 0;
  uint32_t out = (outA255 / 255) << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t tc = (top >> shift) & 0xFF, bc = (bottom >> shift) & 0xFF;
    // Each channel is weighted by its alpha share. With ta 127 over an opaque bottom the weights
    // reduce to (tc*127 + bc*128)/255, so a top value of 255 over a bottom of 0 gives 127.
    const uint32_t c = (tc * ta * 255 + bc * ba * (255 - ta)) / outA255;
    out |= std::min<uint32_t>(c, 255) << shift;
  }
  return out;
}

// Red, green and blue of a pixel word in three 16-bit lanes, so that the sums of up to nine
// pixels add without carrying into each other.
inline uint64_t SpreadRgb(uint32_t p) {
  // Red goes to bits 32..47, green to 16..31 and blue to 0..15; nine values of 255 sum to 2295,
  // which stays below 65536.
  return (static_cast<uint64_t>((p >> 16) & 0xFF) << 32) | (static_cast<uint64_t>((p >> 8) & 0xFF) << 16) |
         (p & 0xFF);
}

// n / d for n <= 9 * 255 and d in 1..9 by a multiplication: ceil(2^20 / d) is exact in that range.
constexpr uint32_t kDespeckleReciprocal[10] = {0,           1u << 20,        (1u << 20) / 2 + 1,
                                               (1u << 20) / 3 + 1, (1u << 20) / 4, (1u << 20) / 5 + 1,
                                               (1u << 20) / 6 + 1, (1u << 20) / 7 + 1, (1u << 20) / 8,
                                               (1u << 20) / 9 + 1};

// For example, n = 2295 and d = 9 multiplies by 116509 and shifts right by 20, giving 255.
constexpr uint32_t DivideSmall(uint32_t n, int d) {
  return static_cast<uint32_t>((static_cast<uint64_t>(n) * kDespeckleReciprocal[d]) >> 20);
}

// Checks at compile time every n and d the despeckle filter can pass, so a wrong table entry stops
// the build.
constexpr bool ReciprocalsAreExact() {
  for (int d = 1; d <= 9; ++d)
    for (uint32_t n = 0; n <= 9 * 255; ++n)
      if (DivideSmall(n, d) != n / static_cast<uint32_t>(d)) return false;
  return true;
}
static_assert(ReciprocalsAreExact());

}  // namespace

// ---- Chain -----------------------------------------------------------------------------------------

int OVFilterAdd(OVChannel* channel, int16_t type) {
  // Types outside kOVFilterThreshold..kOVFilterDespeckle are rejected, and so is a chain that
  // already holds kOVMaxFilters.
  if (!channel || type < kOVFilterThreshold || type > kOVFilterDespeckle) return kOVErrBadArgument;
  const int count = channel->filterCount.load(std::memory_order_relaxed);
  if (count >= kOVMaxFilters) return kOVErrBadArgument;
  // The type is written before the raised count is stored with release order, so the new slot
  // already holds its type when it is counted.
  channel->filterTypes[count] = type;
  channel->filterCount.store(static_cast<uint8_t>(count + 1), std::memory_order_release);
  return 0;
}

// position here is zero-based, unlike in OVGetFilterType.
int OVFilterRemove(OVChannel* channel, int16_t position) {
  if (!channel) return kOVErrBadArgument;
  const int count = channel->filterCount.load(std::memory_order_relaxed);
  if (position < 0 || position >= count) return kOVErrBadArgument;
  // Later filters move down one to keep chain order, and the freed last slot is zeroed.
  for (int i = position + 1; i < count; ++i) channel->filterTypes[i - 1] = channel->filterTypes[i];
  channel->filterTypes[count - 1] = 0;
  channel->filterCount.store(static_cast<uint8_t>(count - 1), std::memory_order_release);
  return 0;
}

int OVGetFilterCount(const OVChannel* channel) {
  return channel ? channel->filterCount.load(std::memory_order_relaxed) : 0;
}

// position is one-based: 1 is the first filter, and 0 or a position past the count returns 0.
int OVGetFilterType(const OVChannel* channel, int16_t position) {
  if (!channel || position < 1 || position > OVGetFilterCount(channel)) return 0;
  return channel->filterTypes[position - 1];
}

// Returns the zero-based slot of the first filter of this type, or -1. A null channel has count 0,
// so it is never dereferenced.
int OVGetFilterTypeIndex(const OVChannel* channel, int16_t type) {
  const int count = OVGetFilterCount(channel);
  for (int i = 0; i < count; ++i) {
    if (channel->filterTypes[i] == type) return i;
  }
  return -1;
}

// Unknown types give nullptr, so callers must check the result before using the name.
const char* OVFilterGetName(int16_t type) {
  switch (type) {
    case kOVFilterThreshold: return "Threshold";
    case kOVFilterDifference: return "Difference";
    case kOVFilterColorTable: return "Color Table";
    case kOVFilterDespeckle: return "Despeckle";
    default: return nullptr;
  }
}

// Uses the same mapping as OVFilterGetName, except that three of the names end in a newline;
// unknown types give nullptr.
const char* OVGetFiltername(int16_t type) {
  switch (type) {
    case kOVFilterThreshold: return "Threshold\n";
    case kOVFilterDifference: return "Difference";
    case kOVFilterColorTable: return "Color Table\n";
    case kOVFilterDespeckle: return "Despeckle\n";
    default: return nullptr;
  }
}

// ---- Settings ----------------------------------------------------------------------------------

int OVFilterThresholdSetBW(OVChannel* channel, uint8_t on) {
  if (!channel) return kOVErrBadArgument;
  channel->thresholdBW = on;
  return 0;
}

int OVFilterDifferenceSetSnapshot(OVChannel* channel, uint8_t on) {
  if (!channel) return kOVErrBadArgument;
  // The snapshot buffer is made only once, one zeroed byte per pixel, and is kept when the
  // snapshot is switched off; turning it on again reuses its old contents.
  if (!channel->snapshotAllocated) {
    channel->snapshotLuminance.reset(new (std::nothrow) uint8_t[PixelWords(channel)]());
    if (!channel->snapshotLuminance) return kOVErrAllocation;
    channel->snapshotAllocated = 1;
  }
  channel->difSSUse = on;
  return 0;
}

int OVFilterDifferenceSetAutoSnapshot(OVChannel* channel, uint8_t on) {
  // Needs the snapshot to be enabled first through OVFilterDifferenceSetSnapshot. The counter
  // restarts, so the interval is counted from this call.
  if (!channel || !channel->snapshotAllocated || !channel->difSSUse) return kOVErrPrecondition;
  channel->difSSAuto = on;
  channel->autoSnapshotCounter = 0;
  return 0;
}

int OVFilterDifferenceMakeSnapshot(OVChannel* channel) {
  if (!channel || !channel->snapshotAllocated || !channel->difSSUse) return kOVErrPrecondition;
  // This is only a request: the next OVFilterDifference run copies the frame and clears the flag.
  channel->takeSnapshot = 1;
  return 0;
}

int OVFilterCreateColorTable(OVChannel* channel) {
  if (!channel) return kOVErrPrecondition;
  // If the table already exists, the table and its colour list stay as they are.
  if (channel->colorTableAllocated) return 0;
  channel->colorTable.reset(new (std::nothrow) uint8_t[kOVColorTableBytes]());
  // An allocation failure is reported here as a precondition error, not as kOVErrAllocation.
  if (!channel->colorTable) return kOVErrPrecondition;
  channel->colorTableAllocated = 1;
  channel->colorValueCount = 0;
  return 0;
}

// Empties the colour list and every bit, but keeps the table allocated.
int OVFilterClearColorTable(OVChannel* channel) {
  if (!channel || !channel->colorTableAllocated) return kOVErrPrecondition;
  channel->colorValueCount = 0;
  std::memset(channel->colorTable.get(), 0, kOVColorTableBytes);
  return 0;
}

int OVFilterFillColorTable(OVChannel* channel) {
  if (!channel || !channel->colorTableAllocated) return kOVErrPrecondition;
  uint8_t* table = channel->colorTable.get();
  // The table is rebuilt from nothing in list order, so a later entry overrides whatever bits an
  // earlier one set or cleared.
  std::memset(table, 0, kOVColorTableBytes);
  if (channel->colorValueCount > kOVMaxColorValues) {
    OVReportProblem("colour list longer than 128 entries; cut to 128");
    channel->colorValueCount = kOVMaxColorValues;
  }
  // For example, a radius of 10 sets the colours within 10 of an added entry and clears those
  // within 5 of a removed one.
  const int radius = std::clamp<int>(channel->filterVars[kOVVarColorRadius], 0, kOVMaxColorRadius);
  for (uint32_t n = 0; n < channel->colorValueCount; ++n) {
    const OVColorValue& c = channel->colorValues[n];
    const int r = (c.colorRGB >> 16) & 0xFF, g = (c.colorRGB >> 8) & 0xFF, b = c.colorRGB & 0xFF;
    const bool add = c.colorAdd != 0;
    MarkSphere(table, r, g, b, add ? radius : radius / 2, add);
  }
  return 0;
}

bool OVColorTableHas(const OVChannel* channel, uint32_t pixel) {
  if (!channel || !channel->colorTableAllocated) return false;
  const uint32_t i = OVColorIndex((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
  return (channel->colorTable[i >> 3] >> (i & 7)) & 1u;
}

int OVFilterAddColorTableValue(OVChannel* channel, OVColorValue color) {
  if (!channel || !channel->colorTableAllocated) return kOVErrPrecondition;
  // A full list ignores the new colour and still returns 0.
  if (channel->colorValueCount >= kOVMaxColorValues) return 0;
  for (uint32_t i = 0; i < channel->colorValueCount; ++i) {
    // If an add entry for this colour already exists, there is nothing to do. A remove entry is
    // dropped instead and the add is appended last, so it wins over all earlier entries when the
    // table is rebuilt.
    if (SameColor(channel->colorValues[i], color)) {
      if (channel->colorValues[i].colorAdd) return 0;
      DeleteColorEntry(channel, i);
      break;
    }
  }
  OVColorValue entry = color;
  entry.colorAdd = 1;
  channel->colorValues[channel->colorValueCount++] = entry;
  return OVFilterFillColorTable(channel);
}

int OVFilterRemoveColorTableValue(OVChannel* channel, OVColorValue color) {
  if (!channel || !channel->colorTableAllocated) return kOVErrPrecondition;
  // A colour the table does not hold, or a full list, returns 0 with nothing changed.
  if (!OVColorTableHas(channel, color.colorRGB) || channel->colorValueCount >= kOVMaxColorValues) return 0;
  for (uint32_t i = 0; i < channel->colorValueCount; ++i) {
    if (SameColor(channel->colorValues[i], color)) {
      if (!channel->colorValues[i].colorAdd) return 0;
      DeleteColorEntry(channel, i);
      break;
    }
  }
  OVColorValue entry = color;
  entry.colorAdd = 0;
  channel->colorValues[channel->colorValueCount++] = entry;
  return OVFilterFillColorTable(channel);
}

int OVFilterSetColorValues(OVChannel* channel, const OVColorValue* values, uint32_t count) {
  // A null list is allowed only with a count of zero, which empties the colour list.
  if (!channel || (!values && count > 0)) return kOVErrBadArgument;
  if (count > kOVMaxColorValues) {
    OVReportProblem("stored colour list longer than 128 entries; cut to 128");
    count = kOVMaxColorValues;
  }
  // Makes the table if it is missing, reusing an existing one, and then fills it from the copied
  // list.
  const int r = OVFilterCreateColorTable(channel);
  if (r != 0) return r;
  for (uint32_t i = 0; i < count; ++i) channel->colorValues[i] = values[i];
  channel->colorValueCount = count;
  return OVFilterFillColorTable(channel);
}

int OVFilterSetColorTableBlend(OVChannel* channel, uint8_t on) {
  if (!channel) return kOVErrBadArgument;
  channel->colorTableBlend = on;
  return 0;
}

int OVFilterGetColor(OVColorValue* out, const OVDataHolder* holder, int16_t x, int16_t y) {
  if (!out) return kOVErrBadArgument;
  *out = OVColorValue{};
  // out is already zeroed, so every early return leaves an empty colour.
  if (!holder || !holder->workFrame) return kOVErrPrecondition;
  // Points left of or above the view are outside the frame.
  if (x < 0 || y < 0) return 0;
  int px = x, py = y;
  const int resolution = gVideoInResolution.load(std::memory_order_relaxed);
  // View coordinates are scaled down to frame pixels: resolution 2 halves them and 3 quarters
  // them, so (100, 40) at resolution 3 reads (25, 10). Any other value uses the coordinates as
  // they are.
  if (resolution == 2) {
    px /= 2;
    py /= 2;
  } else if (resolution == 3) {
    px /= 4;
    py /= 4;
  }
  if (px >= holder->width || py >= holder->height) return 0;
  // Rows are stepped by captureRowBytes / 4 words rather than by width.
  const size_t rowWords = static_cast<size_t>(holder->captureRowBytes) / 4;
  out->colorRGB = holder->workFrame[static_cast<size_t>(py) * rowWords + static_cast<size_t>(px)];
  return 0;
}

// ---- Filters -----------------------------------------------------------------------------------

void OVFilterThreshold(OVChannel* channel) {
  uint32_t* img = channel->workImage.get();
  uint8_t* lum = channel->curLuminance.get();
  const int low = channel->filterVars[kOVVarThresholdLow];
  const int high = channel->filterVars[kOVVarThresholdHigh];
  const bool bw = channel->thresholdBW != 0;
  const size_t n = PixelWords(channel);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = img[i];
    // A pixel that is already black stays black, and its luminance entry is not refreshed.
    if (IsBlack(p)) continue;
    const int l = OVLuminance(p);
    lum[i] = static_cast<uint8_t>(l);
    // Luminance outside the inclusive range low..high is blackened. Inside it, the pixel turns
    // white in BW mode or keeps its colour otherwise.
    if (l < low || l > high) {
      img[i] = kOVBlack;
    } else if (bw) {
      img[i] = kOVWhite;
    }
  }
}

bool OVFilterDifference(OVChannel* channel) {
  // The counter value is compared before the increment: with an interval of 5 the counter passes
  // 0..5, and the seventh call takes a snapshot and restarts the count.
  if (channel->difSSUse && channel->difSSAuto && channel->snapshotAllocated) {
    const uint32_t taken = channel->autoSnapshotCounter++;
    if (static_cast<int64_t>(taken) > channel->filterVars[kOVVarAutoSnapshotInterval]) {
      channel->takeSnapshot = 1;
      channel->autoSnapshotCounter = 0;
    }
  }
  uint32_t* img = channel->workImage.get();
  uint8_t* cur = channel->curLuminance.get();
  uint8_t* prev = channel->prevLuminance.get();
  uint8_t* snap = channel->snapshotAllocated ? channel->snapshotLuminance.get() : nullptr;
  // When enabled, the snapshot is the reference; otherwise the reference is the previous frame's
  // luminance, which is updated as the loop goes.
  const bool useSnapshot = channel->difSSUse && snap;
  const bool take = channel->takeSnapshot && snap;
  const int sensitivity = channel->filterVars[kOVVarDifSensitivity];
  const size_t n = PixelWords(channel);
  size_t unchanged = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = img[i];
    // A black pixel counts as unchanged and leaves both cur and prev as they were.
    if (IsBlack(p)) {
      ++unchanged;
    } else {
      const int l = OVLuminance(p);
      cur[i] = static_cast<uint8_t>(l);
      const int reference = useSnapshot ? snap[i] : prev[i];
      const int diff = l > reference ? l - reference : reference - l;
      // For example, with sensitivity 20, a luminance of 120 against a reference of 95 differs by
      // 25 and turns white, while 110 would turn black.
      img[i] = diff > sensitivity ? kOVWhite : kOVBlack;
      // With the snapshot in use only black pixels count as unchanged, so the result is true only
      // for an all-black image.
      if (!useSnapshot) {
        if (l == prev[i]) {
          ++unchanged;
        } else {
          prev[i] = static_cast<uint8_t>(l);
        }
      }
    }
    // The copy happens after the comparison, so this frame is still measured against the old
    // snapshot; for black pixels it copies whatever cur already held.
    if (take) snap[i] = cur[i];
  }
  channel->takeSnapshot = 0;
  return unchanged == n;
}

void OVFilterColorTable(OVChannel* channel) {
  // Without a table the image passes through unchanged and aux is not written.
  if (!channel->colorTableAllocated) return;
  uint32_t* img = channel->workImage.get();
  uint32_t* aux = channel->auxImage.get();
  const uint8_t* table = channel->colorTable.get();
  const bool blend = channel->colorTableBlend != 0;
  const size_t n = PixelWords(channel);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = img[i];
    if (!IsBlack(p)) {
      const uint32_t idx = OVColorIndex((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      // A clear bit for the pixel's colour index blackens the pixel.
      if (!((table[idx >> 3] >> (idx & 7)) & 1u)) img[i] = kOVBlack;
    }
    // The original colour at alpha 0x7F is laid over the filtered pixel, black ones included, so
    // aux mixes the source colour with the filtered result.
    if (blend) aux[i] = BlendOver((p & 0x00FFFFFFu) | 0x7F000000u, img[i]);
  }
}

void OVFilterDespeckle(OVDataHolder* holder, OVChannel* channel) {
  uint32_t* img = channel->workImage.get();
  uint32_t* aux = channel->auxImage.get();
  uint8_t* lum = channel->curLuminance.get();
  const size_t n = PixelWords(channel);
  // The luminance of every pixel, black ones included, feeds the dark test below.
  for (size_t i = 0; i < n; ++i) lum[i] = OVLuminance(img[i]);

  const int rowWords = holder->captureRowBytes / 4;
  const int height = holder->height;
  // A frame whose rows do not fit the channel's buffer is left unfiltered, although its luminance
  // was still refreshed above.
  if (static_cast<size_t>(rowWords) * static_cast<size_t>(height) > n) return;
  const int sensitivity = channel->filterVars[kOVVarDespeckleSensitivity];
  const int depth = channel->filterVars[kOVVarDespeckleDepth];

  // The border the window does not reach stays black.
  if (height > 0) {
    // Top and bottom rows.
    std::fill(aux, aux + rowWords, kOVBlack);
    std::fill(aux + static_cast<size_t>(height - 1) * rowWords, aux + static_cast<size_t>(height) * rowWords,
              kOVBlack);
  }
  for (int y = 1; y < height - 1; ++y) {
    const size_t above = static_cast<size_t>(y - 1) * rowWords;
    const uint8_t* lumA = lum + above;
    const uint8_t* lumB = lumA + rowWords;
    const uint8_t* lumC = lumB + rowWords;
    const uint32_t* imgA = img + above;
    const uint32_t* imgB = imgA + rowWords;
    const uint32_t* imgC = imgB + rowWords;
    uint32_t* outRow = aux + static_cast<size_t>(y) * rowWords;
    outRow[0] = kOVBlack;
    if (rowWords > 1) outRow[rowWords - 1] = kOVBlack;
    // Three column records: packed colour sums of the pixels that are not dark, and dark counts.
    uint64_t sum0 = 0, sum1 = 0, sum2 = 0;
    int dark0 = 0, dark1 = 0, dark2 = 0;
    // Column c is the window's right column. Each step shifts the three column records left and
    // fills the new one, and the result goes to the centre column c - 1.
    for (int c = 2; c < rowWords; ++c) {
      sum0 = sum1;
      dark0 = dark1;
      sum1 = sum2;
      dark1 = dark2;
      sum2 = 0;
      dark2 = 0;
      // A pixel is dark when its luminance is below depth; dark pixels are counted rather than
      // summed.
      if (lumA[c] < depth) ++dark2; else sum2 += SpreadRgb(imgA[c]);
      if (lumB[c] < depth) ++dark2; else sum2 += SpreadRgb(imgB[c]);
      if (lumC[c] < depth) ++dark2; else sum2 += SpreadRgb(imgC[c]);
      const int dark = dark0 + dark1 + dark2;
      uint32_t out = kOVBlack;
      // A pixel is kept only when the right column is not all dark and fewer than sensitivity of
      // the nine pixels are dark. dark2 < 3 caps dark at 8, so div stays within 1..9 as
      // DivideSmall requires. For example, with 2 dark pixels and sensitivity 3, the other 7 are
      // averaged per channel.
      if (dark2 < 3 && dark < sensitivity) {
        const uint64_t sum = sum0 + sum1 + sum2;
        const int div = 9 - dark;
        out = 0xFF000000u | (DivideSmall(static_cast<uint32_t>(sum >> 32) & 0xFFFF, div) << 16) |
              (DivideSmall(static_cast<uint32_t>(sum >> 16) & 0xFFFF, div) << 8) |
              DivideSmall(static_cast<uint32_t>(sum) & 0xFFFF, div);
      }
      outRow[c - 1] = out;
    }
  }
  // The filtered copy replaces the work image, and aux keeps a copy as well.
  std::memcpy(img, aux, static_cast<size_t>(rowWords) * static_cast<size_t>(height) * 4);
}

}  // namespace zm
