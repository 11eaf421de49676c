// Object extraction: connected-region labelling of a channel's filtered image, the choice of the
// tracked object and its six published values.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "tracker/tracker.h"

namespace zm {

namespace {

// The root of a region, shortening the path on the way (every visited region then points
// straight at the root).
OVComponent* FindRoot(OVComponent* c) {
  // Follows joinedTo until it reaches the region that has none.
  OVComponent* root = c;
  while (root->joinedTo) root = root->joinedTo;
  // The second walk repoints each visited region straight at the root, so later lookups take one
  // step.
  while (c != root) {
    OVComponent* next = c->joinedTo;
    c->joinedTo = root;
    c = next;
  }
  return root;
}

// Widens into's bounding box to the union of both boxes.
void GrowBox(OVComponent* into, const OVComponent* from) {
  into->xMin = std::min(into->xMin, from->xMin);
  into->xMax = std::max(into->xMax, from->xMax);
  into->yMin = std::min(into->yMin, from->yMin);
  into->yMax = std::max(into->yMax, from->yMax);
}

void SetHalfExtents(OVComponent* c) {
  // Half extents are in whole pixels, rounded down, so x 10..15 gives 2.
  c->halfWidth = static_cast<uint32_t>(c->xMax - c->xMin) / 2;
  c->halfHeight = static_cast<uint32_t>(c->yMax - c->yMin) / 2;
}

int64_t Distance(int a, int b) { return a > b ? a - b : b - a; }

}  // namespace

int OVObjectSetMinimumObjectSize(OVChannel* channel, uint32_t size) {
  if (!channel) return kOVErrBadArgument;
  channel->minObjectSize = size;
  return 0;
}

int OVObjectSetMaximumObjectSize(OVChannel* channel, uint32_t size) {
  if (!channel) return kOVErrBadArgument;
  channel->maxObjectSize = size;
  return 0;
}

int OVObjectSetMaxNumObjects(OVChannel* channel, uint8_t count) {
  if (!channel) return kOVErrBadArgument;
  channel->maxNumObjects = count;
  return 0;
}

// Sorts by pixelCount, largest first, since left stops at counts not above the pivot. It recurses
// on the left part and loops on the right one.
void quickSortComponents(OVComponent** list, int first, int last) {
  while (first < last) {
    int left = first, right = last;
    const uint32_t pivot = list[(first + last) / 2]->pixelCount;
    while (left <= right) {
      while (list[left]->pixelCount > pivot && left < last) ++left;
      while (list[right]->pixelCount < pivot && right > 0) --right;
      if (left <= right) {
        std::swap(list[left], list[right]);
        ++left;
        --right;
      }
    }
    if (first < right) quickSortComponents(list, first, right);
    first = left;
  }
}

// smallestIndex is the listed region with the fewest pixels; after the descending sort the caller
// passes the last one. Every root region no larger than it, listed or not, is folded into the
// nearest listed region (Manhattan distance between centres) whose half extents contain its centre
// on both axes. The absorbed region is not marked in any other way.
void ExpandLargeComponents(OVComponent** list, int n, OVChannel* channel, int smallestIndex) {
  for (int k = 0; k < n; ++k) SetHalfExtents(list[k]);
  const OVComponent* smallest = list[smallestIndex];
  for (int u = 1; u < channel->componentCount; ++u) {
    OVComponent* c = &channel->components[u];
    if (c->joinedTo || c->pixelCount > smallest->pixelCount) continue;
    int best = -1;
    // Distances of 0x100000 or more never match.
    int64_t bestSum = 0x100000;
    for (int k = 0; k < n; ++k) {
      const OVComponent* l = list[k];
      // Skips comparing a region with itself.
      if (l->label == c->label) continue;
      const int64_t dx = Distance(c->centerX, l->centerX), dy = Distance(c->centerY, l->centerY);
      if (dx < l->halfWidth && dy < l->halfHeight && dx + dy < bestSum) {
        bestSum = dx + dy;
        best = k;
      }
    }
    if (best >= 0) {
      list[best]->pixelCount += c->pixelCount;
      GrowBox(list[best], c);
    }
  }
}

void MergeLargeComponents(OVComponent** list, int n) {
  // Half extents are recomputed because expansion may have grown the boxes, and the merged flags
  // are reset for this frame.
  for (int k = 0; k < n; ++k) {
    SetHalfExtents(list[k]);
    list[k]->merged = 0;
  }
  // Goes from smallest to largest: each listed region joins the nearest larger one whose box,
  // measured by half extents, overlaps its own on both axes. A region that has already absorbed
  // smaller ones carries their pixels along when it merges in turn.
  for (int i = n - 1; i >= 1; --i) {
    OVComponent* c = list[i];
    if (c->joinedTo) continue;
    int best = -1;
    int64_t bestSum = 0x100000;
    for (int j = i - 1; j >= 0; --j) {
      const OVComponent* l = list[j];
      if (l->label == c->label) continue;
      const int64_t dx = Distance(c->centerX, l->centerX), dy = Distance(c->centerY, l->centerY);
      if (dx < static_cast<int64_t>(l->halfWidth) + c->halfWidth &&
          dy < static_cast<int64_t>(l->halfHeight) + c->halfHeight && dx + dy < bestSum) {
        bestSum = dx + dy;
        best = j;
      }
    }
    if (best >= 0) {
      list[best]->pixelCount += c->pixelCount;
      GrowBox(list[best], c);
      c->merged = 1;
    }
  }
}

// Takes candidates[0], the largest after the caller's sort. With no candidates, only state is set
// to 0; the rest of the object, including its centre, is left untouched.
void SetBiggestComponentAsObject(OVComponent** candidates, int n, OVChannel* channel,
                                 const OVDataHolder* /*holder*/) {
  OVTrackedObject& o = channel->object;
  if (n <= 0) {
    o.state = 0;
    return;
  }
  const OVComponent* c = candidates[0];
  o.state = 2;
  o.pixelCount = c->pixelCount;
  o.yMin = c->yMin;
  o.yMax = c->yMax;
  o.xMin = c->xMin;
  o.xMax = c->xMax;
  o.boxArea = c->boxArea;

  const int oldX = o.centerX, oldY = o.centerY;
  const int newX = c->centerX, newY = c->centerY;
  // dx is old minus new, while the y terms below use new minus old.
  const int dx = oldX - newX, dy = oldY - newY;
  int d = 0;
  // Without movement d stays 0. Otherwise the angle is asin of the y step plus pi/2, mirrored when
  // moving toward larger x, then turned into (360 minus degrees) times 6. A move straight toward
  // larger y gives a = pi and d = 1080; a move straight toward smaller y gives a = 0 and d = 0.
  if (dx != 0 || dy != 0) {
    const double len = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    double a = std::asin(std::clamp((newY - oldY) / len, -1.0, 1.0)) + std::numbers::pi / 2;
    if (dx < 0) a = 2 * std::numbers::pi - a;
    if (a != 0.0) d = static_cast<int>((360.0 - a * 180.0 / std::numbers::pi) * 6.0);
  }
  o.direction = (4 * o.direction + d) / 10;
  const int absDx = std::abs(dx), absDy = std::abs(dy);
  const int oldSmoothAbsDx = o.smoothAbsDx, oldSmoothAbsDy = o.smoothAbsDy;
  // Smoothing with 70% weight on the new step, truncated: steps of 10 starting from 0 give 7, then
  // 9.
  o.smoothAbsDx = (7 * absDx + 3 * oldSmoothAbsDx) / 10;
  o.smoothAbsDy = (7 * absDy + 3 * oldSmoothAbsDy) / 10;
  // The change of the absolute step against the old smoothed step is smoothed the same way and
  // feeds acceleration.
  o.smoothAbsDdx = (7 * std::abs(absDx - oldSmoothAbsDx) + 3 * o.smoothAbsDdx) / 10;
  o.smoothAbsDdy = (7 * std::abs(absDy - oldSmoothAbsDy) + 3 * o.smoothAbsDdy) / 10;
  o.smoothDx = (7 * dx + 3 * o.smoothDx) / 10;
  o.smoothDy = (7 * (newY - oldY) + 3 * o.smoothDy) / 10;
  o.centerX = static_cast<int16_t>(newX);
  o.centerY = static_cast<int16_t>(newY);
  // Speed and acceleration are the magnitudes of the smoothed absolute step and of its change.
  o.speed = static_cast<int32_t>(
      std::sqrt(static_cast<double>(o.smoothAbsDx) * o.smoothAbsDx + static_cast<double>(o.smoothAbsDy) * o.smoothAbsDy));
  o.acceleration = static_cast<int32_t>(std::sqrt(static_cast<double>(o.smoothAbsDdx) * o.smoothAbsDdx +
                                                  static_cast<double>(o.smoothAbsDdy) * o.smoothAbsDdy));
  o.updated = 1;
}

// Labels regions in one raster pass with union-find. Component 0 is unused, so label 0 means
// background, and each label equals its component's index.
void OVLabelRegions(OVChannel* channel, const OVDataHolder* holder) {
  channel->componentCount = 1;
  const int width = holder->width;
  const int rowWords = holder->captureRowBytes / 4;
  const uint32_t* img = channel->workImage.get();
  int32_t* labels = channel->labelBuffer.get();
  uint8_t* lum = channel->curLuminance.get();
  OVComponent* comps = channel->components;
  const size_t n = channel->imageSize / 4;
  int32_t next = 1;
  int x = 0, y = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = img[i];
    // Both kOVBlack and 0 count as background.
    if (p == kOVBlack || p == 0) {
      labels[i] = 0;
    } else {
      const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // The brightness class comes from weighted channels: white gives 4080 >> 9 = 7, so classes
      // run 0..7. It overwrites the luminance buffer.
      const uint8_t cls = static_cast<uint8_t>((5 * r + 9 * g + 2 * b) >> 9);
      lum[i] = cls;
      int32_t around[4];
      int found = 0;
      // Uses eight-connectivity with the pixels already visited: the three above and the one to
      // the left.
      if (y > 0) {
        if (x > 0 && labels[i - rowWords - 1]) around[found++] = labels[i - rowWords - 1];
        if (labels[i - rowWords]) around[found++] = labels[i - rowWords];
        // x < width - 1 guards the upper-right neighbour, but x itself runs up to rowWords, so any
        // words past width in a row are labelled too.
        if (x < width - 1 && labels[i - rowWords + 1]) around[found++] = labels[i - rowWords + 1];
      }
      if (x > 0 && labels[i - 1]) around[found++] = labels[i - 1];
      if (found == 0) {
        // Past kOVLabelLimit no new region is started and the pixel stays background, so it does
        // not link later neighbours either.
        if (next < kOVLabelLimit) {
          OVComponent& c = comps[next];
          c.label = next;
          c.brightnessClass = cls;
          c.joinedTo = nullptr;
          c.pixelCount = 1;
          c.xMin = c.xMax = static_cast<uint16_t>(x);
          c.yMin = c.yMax = static_cast<uint16_t>(y);
          c.boxArea = 0;
          c.halfWidth = c.halfHeight = 0;
          c.centerX = c.centerY = 0;
          c.merged = 0;
          labels[i] = next++;
        } else {
          labels[i] = 0;
        }
      } else {
        // Unite the regions of all labelled neighbours; the larger root takes the smaller.
        OVComponent* root = FindRoot(&comps[around[0]]);
        for (int k = 1; k < found; ++k) {
          OVComponent* other = FindRoot(&comps[around[k]]);
          if (other == root) continue;
          // Union by size: the larger root absorbs the other, and on a tie the first root is kept.
          if (root->pixelCount < other->pixelCount) std::swap(root, other);
          other->joinedTo = root;
          root->pixelCount += other->pixelCount;
          GrowBox(root, other);
        }
        labels[i] = root->label;
        ++root->pixelCount;
        // yMin is not updated because pixels arrive in raster order, so y never lies above the
        // root's top row.
        root->xMin = std::min<uint16_t>(root->xMin, static_cast<uint16_t>(x));
        root->xMax = std::max<uint16_t>(root->xMax, static_cast<uint16_t>(x));
        root->yMax = std::max<uint16_t>(root->yMax, static_cast<uint16_t>(y));
      }
    }
    // Coordinates advance by rowWords, not by width.
    if (++x == rowWords) {
      x = 0;
      ++y;
    }
  }
  // One past the highest label used.
  channel->componentCount = next;
}

int OVObjectLabelComponents(OVChannel* channel, OVDataHolder* holder, uint8_t /*shown*/) {
  // Null inputs also return kOVErrAllocation.
  if (!channel || !holder || !channel->labelBuffer) return kOVErrAllocation;
  const int width = holder->width, height = holder->height;
  const int rowWords = holder->captureRowBytes / 4;
  const uint64_t framePixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // The size bounds scale with frame area: 320 x 240 is 76800 pixels, so minT is 76 per unit of
  // minObjectSize and maxT is 384 per unit of maxObjectSize. Both bounds are exclusive.
  const uint64_t minT = (framePixels / 1000) * channel->minObjectSize;
  const uint64_t maxT = (framePixels / 200) * channel->maxObjectSize;
  OVLabelRegions(channel, holder);
  OVComponent* comps = channel->components;
  const int32_t next = channel->componentCount;

  // List the 32 largest roots of two pixels or more.
  OVComponent* list[kOVMaxListed];
  int listed = 0, smallest = 0;
  // Finds the index of the entry with the fewest pixels, so a full list knows which one to
  // replace.
  auto findSmallest = [&]() {
    smallest = 0;
    for (int k = 1; k < listed; ++k) {
      if (list[k]->pixelCount < list[smallest]->pixelCount) smallest = k;
    }
  };
  for (int u = 1; u < next; ++u) {
    OVComponent* c = &comps[u];
    if (c->joinedTo) continue;
    // A single-pixel region gets its one pixel as its centre, so the expansion step can place it,
    // but it is never listed.
    if (c->pixelCount < 2) {
      c->centerX = static_cast<int16_t>(c->xMax);
      c->centerY = static_cast<int16_t>(c->yMax);
      continue;
    }
    // The centre steps back from xMax by half the width, so x 10..15 gives 13.
    c->centerX = static_cast<int16_t>(c->xMax - (c->xMax - c->xMin) / 2);
    c->centerY = static_cast<int16_t>(c->yMax - (c->yMax - c->yMin) / 2);
    if (listed < kOVMaxListed) {
      list[listed++] = c;
      if (listed == kOVMaxListed) findSmallest();
    } else if (c->pixelCount > list[smallest]->pixelCount) {
      list[smallest] = c;
      findSmallest();
    }
  }

  int candidates = 0;
  OVComponent* chosen[kOVMaxListed];
  if (listed > 0) {
    if (listed > 1) quickSortComponents(list, 0, listed - 1);
    // Small regions are folded into large ones before overlapping large regions merge.
    ExpandLargeComponents(list, listed, channel, listed - 1);
    MergeLargeComponents(list, listed);
    for (int k = 0; k < listed; ++k) {
      OVComponent* c = list[k];
      if (c->merged) continue;
      // Regions absorbed by merging are dropped, along with those outside the size bounds and
      // those whose box spans 2 pixels or less on either axis.
      if (!(minT < c->pixelCount && c->pixelCount < maxT)) continue;
      const int w = c->xMax - c->xMin, h = c->yMax - c->yMin;
      if (w <= 2 || h <= 2) continue;
      // The centre and area come from the box as grown by expansion and merging.
      c->centerX = static_cast<int16_t>(c->xMax - w / 2);
      c->centerY = static_cast<int16_t>(c->yMax - h / 2);
      c->boxArea = static_cast<uint32_t>(w * h);
      chosen[candidates++] = c;
    }
    // Sorted largest first, so the object is the largest surviving candidate.
    if (candidates > 1) quickSortComponents(chosen, 0, candidates - 1);
  }
  SetBiggestComponentAsObject(chosen, candidates, channel, holder);

  // In the objects view the box is drawn onto the work image.
  if (channel->viewPoint == kOVViewObjects) {
    DrawBoundingBoxesOfObjects(1, channel, static_cast<uint32_t>(rowWords),
                               static_cast<uint32_t>(framePixels));
  }
  return 0;
}

void OVObjectUpdateParameters(OVChannel* channel, const OVDataHolder* holder) {
  if (!channel || !holder) return;
  OVTrackedObject& o = channel->object;
  // The detected value is always stored. The other five are stored only when an object was found,
  // so they keep their last values while none is.
  o.values[kOVElemDetected].store(static_cast<float>(o.state), std::memory_order_relaxed);
  if (o.state == 0) return;
  // A zero frame size divides by 1 instead.
  const float w = holder->width > 0 ? static_cast<float>(holder->width) : 1.0f;
  const float h = holder->height > 0 ? static_cast<float>(holder->height) : 1.0f;
  o.values[kOVElemCoverage].store(static_cast<float>(o.pixelCount), std::memory_order_relaxed);
  // Centre and extents are stored as fractions of the frame, so a centre x of 160 in a 320-pixel
  // frame stores 0.5.
  o.values[kOVElemXCenter].store(static_cast<float>(o.centerX) / w, std::memory_order_relaxed);
  o.values[kOVElemYCenter].store(static_cast<float>(o.centerY) / h, std::memory_order_relaxed);
  o.values[kOVElemWidth].store(static_cast<float>(o.xMax - o.xMin) / w, std::memory_order_relaxed);
  o.values[kOVElemHeight].store(static_cast<float>(o.yMax - o.yMin) / h, std::memory_order_relaxed);
}

float OVChannelGetElementValue(OVDataHolder* holder, int channelIndex, int element) {
  if (!holder || !holder->channels || channelIndex < 0 ||
      channelIndex >= holder->channelCount.load(std::memory_order_acquire)) {
    std::printf("Error OVChannelGetElement: chan ID too big\n");
    return 0.0f;
  }
  if (element < 0 || element >= kOVElementCount) {
    std::printf("Error OVChannelGetElement: elemID >= 6\n");
    return 0.0f;
  }
  const OVChannel& ch = holder->channels[channelIndex];
  // A channel with no filters reports 0 for every element, whatever its object holds.
  if (ch.filterCount.load(std::memory_order_relaxed) == 0) return 0.0f;
  return ch.object.values[element].load(std::memory_order_relaxed);
}

void DrawBoundingBoxesOfObjects(int objectCount, OVChannel* channel, uint32_t pixelsPerRow,
                                uint32_t pixelLimit) {
  static constexpr uint32_t kBoxColors[16] = {
      0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFFFF9933, 0xFFFF3399,
      0xFF66FF00, 0xFFFFFF66, 0xFF66FFCC, 0xFF9933FF, 0xFF3399FF, 0xFFFF6666, 0xFFCCFF66, 0xFF006633};
  if (!channel || !channel->workImage) return;
  uint32_t* img = channel->workImage.get();
  // Writes beyond either the given pixel limit or the image buffer are skipped.
  const uint64_t limit = std::min<uint64_t>(pixelLimit, channel->imageSize / 4);
  auto paint = [&](uint64_t row, uint64_t column, uint32_t color) {
    const uint64_t i = row * pixelsPerRow + column;
    if (i < limit) img[i] = color;
  };
  // A channel tracks one object.
  const int count = std::min(objectCount, 1);
  for (int k = 0; k < count; ++k) {
    const OVTrackedObject& o = channel->object;
    if (o.state == 0) continue;
    const uint32_t color = kBoxColors[k % 16];
    // Paints the top and bottom edges, then the left and right, corners included; the centre point
    // is painted red last.
    for (uint32_t x = o.xMin; x <= o.xMax; ++x) {
      paint(o.yMin, x, color);
      paint(o.yMax, x, color);
    }
    for (uint32_t y = o.yMin; y <= o.yMax; ++y) {
      paint(y, o.xMin, color);
      paint(y, o.xMax, color);
    }
    if (o.centerX >= 0 && o.centerY >= 0)
      paint(static_cast<uint64_t>(o.centerY), static_cast<uint64_t>(o.centerX), kOVRed);
  }
}

}  // namespace zm
