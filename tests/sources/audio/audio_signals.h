// Synthetic test signals.
#pragma once

#include <cmath>
#include <vector>

namespace zm::test {

inline std::vector<float> Sine(double hz, double amplitude, int n, double rate = 44100.0) {
  std::vector<float> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    x[static_cast<size_t>(i)] =
        static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
  }
  return x;
}

// A square wave with `period` samples per cycle, high for the first half.
inline std::vector<float> Square(int period, float amplitude, int n) {
  std::vector<float> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    x[static_cast<size_t>(i)] = (i % period) < period / 2 ? amplitude : -amplitude;
  return x;
}

// Channels interleaved frame by frame.
inline std::vector<float> Interleave(const std::vector<std::vector<float>>& channels) {
  const size_t m = channels.size();
  const size_t n = channels.empty() ? 0 : channels[0].size();
  std::vector<float> out(m * n);
  for (size_t s = 0; s < n; ++s) {
    for (size_t c = 0; c < m; ++c) out[s * m + c] = channels[c][s];
  }
  return out;
}

}  // namespace zm::test
