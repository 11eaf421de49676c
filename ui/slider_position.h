// Slider positions of values stored as floats, and how a slider's moves change such a value.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "engine/model.h"

namespace zm {

// The integer part of a stored float times `scale`, where a product a few float steps below an
// integer counts as that integer: a position p stored as p / scale comes back as p (64 / 127.0f
// times 127 is 63.99999... in double).
inline int TruncScaledToInt(float v, double scale) {
  const double x = static_cast<double>(v) * scale;
  const double nearest = std::nearbyint(x);
  return TruncToInt(std::fabs(x - nearest) <= std::fabs(x) * 4.0 * FLT_EPSILON ? nearest : x);
}

// How the user moved a slider. A drag (or a position set from outside) ends on a position; a key,
// the wheel or a click in the groove moves it by whole steps, or to one of its ends.
struct SliderGesture {
  enum Kind { kPosition, kSteps, kToMinimum, kToMaximum };
  Kind kind = kPosition;
  int steps = 0;  // kSteps: the positions to move, negative towards the minimum
};

// The positions 0 .. max of a slider with the value each one stores. The values never fall as the
// position rises; neighbouring positions may store the same value. A stored value need not be one
// of them: a number fine-tuned by hand, read from an older package or kept through a change of
// the data range may lie between two positions.
class SliderScale {
 public:
  SliderScale() : values_(1, 0.0f) {}
  template <class ValueOf>
  SliderScale(int max, ValueOf valueOf) {
    values_.resize(static_cast<size_t>(std::max(max, 0)) + 1);
    for (int p = 0; p <= Max(); ++p) values_[static_cast<size_t>(p)] = valueOf(p);
  }

  int Max() const { return static_cast<int>(values_.size()) - 1; }
  float ValueAt(int p) const { return values_[static_cast<size_t>(std::clamp(p, 0, Max()))]; }

  // The position that shows `v`: one that stores v when there is one (of several, the one nearest
  // to v's place on a linear scale of the positions), else the position whose value lies nearest
  // to v (the lower one when both neighbours are as near).
  int PositionOf(float v) const {
    const double x = static_cast<double>(v) * Max();
    const int guess = !(x > 0) ? 0 : (x >= Max() ? Max() : TruncToInt(x + 0.5));
    int best = -1;
    for (int p = 0; p <= Max(); ++p)
      if (ValueAt(p) == v && (best < 0 || std::abs(p - guess) < std::abs(best - guess))) best = p;
    if (best >= 0) return best;
    const int above = NearestBeyond(v, +1);
    const int below = NearestBeyond(v, -1);
    if (above < 0) return below < 0 ? guess : below;
    if (below < 0) return above;
    return static_cast<double>(ValueAt(above)) - v < static_cast<double>(v) - ValueAt(below) ? above : below;
  }

  // The position nearest to `v` whose value lies beyond it in direction `dir` (+1 up, -1 down);
  // -1 when there is none.
  int NearestBeyond(float v, int dir) const {
    if (dir > 0) {
      for (int p = 0; p <= Max(); ++p)
        if (ValueAt(p) > v) return p;
    } else if (dir < 0) {
      for (int p = Max(); p >= 0; --p)
        if (ValueAt(p) < v) return p;
    }
    return -1;
  }

  // The value a gesture stores when the slider showed the stored value `old` at position `shown`
  // (`to`: where a drag ended). Every step counts from the value stored: the first one goes to
  // the nearest position beyond it in its direction, each further one a position on; the ends go
  // to the end positions. A drag stores the value of the position it ended on when that lies
  // beyond `old` in the drag's direction, else the nearest value beyond. `old` when no position
  // lies beyond it that way.
  float Moved(float old, int shown, int to, SliderGesture g) const {
    switch (g.kind) {
      case SliderGesture::kToMinimum: return ValueAt(0) < old ? ValueAt(0) : old;
      case SliderGesture::kToMaximum: return ValueAt(Max()) > old ? ValueAt(Max()) : old;
      case SliderGesture::kSteps: {
        if (g.steps == 0) return old;
        const int dir = g.steps > 0 ? 1 : -1;
        const int first = NearestBeyond(old, dir);
        if (first < 0) return old;
        const int further = g.steps > 0 ? g.steps - 1 : g.steps + 1;
        return ValueAt(std::clamp(first + further, 0, Max()));
      }
      case SliderGesture::kPosition:
      default: {
        to = std::clamp(to, 0, Max());
        const int dir = to > shown ? 1 : (to < shown ? -1 : 0);
        if (dir == 0) return old;
        const float v = ValueAt(to);
        if (dir > 0 ? v > old : v < old) return v;
        const int first = NearestBeyond(old, dir);
        return first < 0 ? old : ValueAt(first);
      }
    }
  }

 private:
  std::vector<float> values_;
};

}  // namespace zm
