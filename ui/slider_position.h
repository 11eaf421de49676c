// Slider positions of values stored as floats.
#pragma once

#include <cfloat>
#include <cmath>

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

}  // namespace zm
