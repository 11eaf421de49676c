#include "engine/table_descriptor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/model.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "platform/alert_table.h"

namespace zm {

// ---- Splitting -------------------------------------------------------------------------------

namespace {

inline bool IsSeparator(char c) { return c == ',' || c == ';'; }

}  // namespace

void SplitDescriptor(std::string_view descriptor, DescriptorTokens* out, int maxTokens) {
  out->text.assign(descriptor.data(), descriptor.size());
  out->tokens.clear();
  const std::string_view t = out->text;
  size_t i = 0;
  while (i < t.size() && static_cast<int>(out->tokens.size()) < maxTokens) {
    while (i < t.size() && IsSeparator(t[i])) ++i;
    if (i >= t.size()) break;
    const size_t start = i;
    while (i < t.size() && !IsSeparator(t[i])) ++i;
    const size_t len = std::min<size_t>(i - start, kMaxTokenChars);
    out->tokens.push_back(t.substr(start, len));
  }
}

int CountDescriptorTokens(std::string_view text) {
  int count = 0;
  bool inToken = false;
  for (char c : text) {
    if (IsSeparator(c)) {
      inToken = false;
    } else if (!inToken) {
      inToken = true;
      ++count;
    }
  }
  return count;
}

bool DescriptorFits(std::string_view text) {
  return text.size() < static_cast<size_t>(kTableInputSize) &&
         CountDescriptorTokens(text) <= kMaxDescriptorTokens;
}

double TokenNumber(std::string_view token) {
  size_t used = 0;
  const auto v = ParseDoublePrefix(token, &used);
  return v ? *v : 0.0;
}

int64_t TokenCount(std::string_view token) {
  size_t used = 0;
  if (const auto v = ParseIntPrefix(token, &used)) return *v;
  // An integer too long for the type saturates; anything else without digits reads as 0.
  const auto d = ParseDoublePrefix(token, &used);
  if (d && std::fabs(*d) >= 9.2e18) return *d > 0 ? std::numeric_limits<int64_t>::max()
                                                   : std::numeric_limits<int64_t>::min();
  return 0;
}

// ---- Random source -------------------------------------------------------------------------

namespace {

class BuiltInRandom : public TableRandom {
 public:
  static constexpr uint64_t kSeed = 0x2545F4914F6CDD1DULL;
  uint32_t Next31() override {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  void Reset() { state_ = kSeed; }

 private:
  uint64_t state_ = kSeed;
};

BuiltInRandom gBuiltInRandom;
TableRandom* gRandom = nullptr;

}  // namespace

void SetTableRandom(TableRandom* source) { gRandom = source; }
void ResetTableRandom() { gBuiltInRandom.Reset(); }

double NextTableRandomUnit() {
  TableRandom* r = gRandom != nullptr ? gRandom : &gBuiltInRandom;
  return static_cast<double>(r->Next31() & 0x7FFFFFFFu) * (1.0 / 2147483648.0);
}

// ---- Shapes ----------------------------------------------------------------------------------

double LogRise(float d, float k, int64_t t) {
  const float tk = static_cast<float>(t) * k;
  if (!(d > 1.0f)) return static_cast<double>(tk);
  const float x = 1.0f + tk;
  // ln(1 + d) / ln(d) is above 1: the steep end would pass the band's far level (by 0.21 units
  // for d = 127, below 0 or above the data range). The curve stops at the level instead.
  const double rise = static_cast<double>(d) * std::log(static_cast<double>(x)) /
                      std::log(static_cast<double>(d));
  return std::min(rise, static_cast<double>(d));
}

namespace {

enum class Seg { Lin, Rnd, Log, Exp, Lofs, Rofs, Gofs, Xofs, Nofs, Number };
enum class Shape { Linear, Random, Log, Exp };

Seg KeywordOf(std::string_view t) {
  if (t.size() == 3) {
    if (t == "lin") return Seg::Lin;
    if (t == "rnd") return Seg::Rnd;
    if (t == "log") return Seg::Log;
    if (t == "exp") return Seg::Exp;
  } else if (t.size() == 4 && t[1] == 'o' && t[2] == 'f' && t[3] == 's') {
    switch (t[0]) {
      case 'l': return Seg::Lofs;
      case 'r': return Seg::Rofs;
      case 'g': return Seg::Gofs;
      case 'x': return Seg::Xofs;
      case 'n': return Seg::Nofs;
      default: break;
    }
  }
  return Seg::Number;
}

bool IsRunning(Seg s) { return s == Seg::Lin || s == Seg::Rnd || s == Seg::Log || s == Seg::Exp; }
bool IsOffset(Seg s) {
  return s == Seg::Lofs || s == Seg::Rofs || s == Seg::Gofs || s == Seg::Xofs;
}

Shape ShapeOf(Seg s) {
  switch (s) {
    case Seg::Rnd:
    case Seg::Rofs: return Shape::Random;
    case Seg::Log:
    case Seg::Gofs: return Shape::Log;
    case Seg::Exp:
    case Seg::Xofs: return Shape::Exp;
    default: return Shape::Linear;
  }
}

const char* KeywordText(Seg s) {
  switch (s) {
    case Seg::Lin: return "lin";
    case Seg::Rnd: return "rnd";
    case Seg::Log: return "log";
    case Seg::Exp: return "exp";
    case Seg::Lofs: return "lofs";
    case Seg::Rofs: return "rofs";
    case Seg::Gofs: return "gofs";
    case Seg::Xofs: return "xofs";
    case Seg::Nofs: return "nofs";
    default: return "";
  }
}

// A double as a float without leaving the float range undefined: beyond it gives an infinity.
float ToFloat(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > static_cast<double>(FLT_MAX)) return std::numeric_limits<float>::infinity();
  if (v < -static_cast<double>(FLT_MAX)) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

float Level(std::string_view token, float range) {
  return CheckFRange(ToFloat(TokenNumber(token)), range);
}

// Offsets and lengths beyond this many points cannot come from a table and are not followed.
constexpr double kReach = 2147483648.0;
bool WithinReach(double points) { return std::isfinite(points) && std::fabs(points) <= kReach; }

// Fills points [start, start + n) that lie inside the table with one value.
void FillRun(float* pts, int64_t start, int64_t n, float value) {
  const int64_t from = std::max<int64_t>(start, 0);
  const int64_t to = std::min<int64_t>(start + n, kTablePoints);
  for (int64_t i = from; i < to; ++i) pts[i] = value;
}

float RandomPoint(float lo, float d, float range) {
  const double r = NextTableRandomUnit();
  return static_cast<float>(static_cast<double>(lo / range) +
                            r * static_cast<double>(d) / static_cast<double>(range));
}

// Writes the points start + j (j = 0 .. n - 1) of one segment from level A to level B that lie
// inside the table. A one-point segment gets A, or one random value when `randomSinglePoint`.
void WriteSegment(float* pts, int64_t start, int64_t n, Shape shape, float A, float B,
                  float range, bool randomSinglePoint) {
  if (n <= 0) return;
  const int64_t jFrom = start < 0 ? -start : 0;
  const int64_t jTo = std::min<int64_t>(n, kTablePoints - start);
  if (jFrom >= jTo) return;
  const float d = std::fabs(B - A);
  if (n == 1) {
    pts[start] = randomSinglePoint ? RandomPoint(std::min(A, B), d, range) : A / range;
    return;
  }
  const float nm1 = static_cast<float>(n - 1);
  const double r = static_cast<double>(range);
  switch (shape) {
    case Shape::Linear: {
      const float s = (B - A) / nm1;
      for (int64_t j = jFrom; j < jTo; ++j)
        pts[start + j] = (A + static_cast<float>(j) * s) / range;
      break;
    }
    case Shape::Random: {
      const float lo = std::min(A, B);
      for (int64_t j = jFrom; j < jTo; ++j) pts[start + j] = RandomPoint(lo, d, range);
      break;
    }
    case Shape::Log: {
      const float k = d / nm1;
      if (A < B) {
        const double a = static_cast<double>(A / range);
        for (int64_t j = jFrom; j < jTo; ++j)
          pts[start + j] = static_cast<float>(a + LogRise(d, k, j) / r);
      } else {
        const double b = static_cast<double>(B / range);
        for (int64_t j = jFrom; j < jTo; ++j)
          pts[start + j] = static_cast<float>(b + LogRise(d, k, n - 1 - j) / r);
      }
      break;
    }
    case Shape::Exp: {
      const float k = d / nm1;
      if (A <= B) {
        const double b = static_cast<double>(B / range);
        for (int64_t j = jFrom; j < jTo; ++j)
          pts[start + j] = static_cast<float>(b - LogRise(d, k, n - 1 - j) / r);
      } else {
        const double a = static_cast<double>(A / range);
        for (int64_t j = jFrom; j < jTo; ++j)
          pts[start + j] = static_cast<float>(a - LogRise(d, k, j) / r);
      }
      break;
    }
  }
}

using Tokens = std::vector<std::string_view>;

// The point count of a running segment of `units` data units. Lengths are written with four
// decimals and the single-precision ppu lies a little below its true value, so a whole-table
// length (127.0000 at range 127) comes to 65535.9998 points: the quarter point keeps such a
// segment from dropping the last point of the table, which nothing else writes on a reload.
double RunningPoints(double units, double ppu) { return std::trunc(units * ppu + 0.25); }

// Notes the points [start, start + n) that the segment at token `at` wrote, within the table.
void NoteWrites(DescriptorWrites* w, size_t at, int64_t start, int64_t n) {
  if (w == nullptr || at < w->fromToken || n <= 0) return;
  const int64_t from = std::max<int64_t>(start, 0);
  const int64_t to = std::min<int64_t>(start + n, kTablePoints);
  if (from >= to) return;
  w->first = std::min(w->first, from);
  w->end = std::max(w->end, to);
}

void RunCurve(const Tokens& tk, float* pts, float range, DescriptorWrites* w) {
  const float ppu = static_cast<float>(kTablePoints) / range;
  const double ppuD = static_cast<double>(ppu);
  const size_t count = tk.size();
  int64_t pos = 0;
  size_t i = 0;
  // A segment that begins before the traced tokens and takes some of them as its own.
  const auto straddles = [&](size_t used) {
    if (w != nullptr && i < w->fromToken && i + used > w->fromToken) w->straddled = true;
  };
  while (i < count) {
    const Seg s = KeywordOf(tk[i]);
    const size_t left = count - i - 1;  // tokens after the keyword
    if (IsRunning(s)) {
      if (left < 3) return;  // parameters cut off by the end of the descriptor
      straddles(4);
      const double L = TokenNumber(tk[i + 1]);
      const float A = Level(tk[i + 2], range);
      const float B = Level(tk[i + 3], range);
      const double n = RunningPoints(L, ppuD);
      const double end = static_cast<double>(pos) + n;
      // NaN, infinite and huge lengths fail this test too and end the interpretation.
      if (!(end > 0.0 && end <= static_cast<double>(kTablePoints))) return;
      WriteSegment(pts, pos, static_cast<int64_t>(n), ShapeOf(s), A, B, range, false);
      NoteWrites(w, i, pos, static_cast<int64_t>(n));
      pos = static_cast<int64_t>(end);
      i += 4;
    } else if (IsOffset(s)) {
      if (left < 4) return;
      straddles(5);
      const double start = std::trunc(TokenNumber(tk[i + 1]) * ppuD);
      const double n = std::trunc(TokenNumber(tk[i + 2]) * ppuD);
      const float A = Level(tk[i + 3], range);
      const float B = Level(tk[i + 4], range);
      if (WithinReach(start) && WithinReach(n)) {
        WriteSegment(pts, static_cast<int64_t>(start), static_cast<int64_t>(n), ShapeOf(s), A, B,
                     range, s == Seg::Rofs);
        NoteWrites(w, i, static_cast<int64_t>(start), static_cast<int64_t>(n));
      }
      i += 5;
    } else if (s == Seg::Nofs) {
      if (left < 3) return;
      int64_t c = TokenCount(tk[i + 1]);
      const int64_t numbersLeft = static_cast<int64_t>(left) - 3;
      if (c > numbersLeft) c = numbersLeft;
      straddles(4 + static_cast<size_t>(c > 0 ? c : 0));
      if (c > 0) {
        const double start = std::trunc(TokenNumber(tk[i + 2]) * ppuD);
        const double total = std::trunc(TokenNumber(tk[i + 3]) * ppuD);
        if (WithinReach(start) && WithinReach(total)) {
          const int64_t run = static_cast<int64_t>(total) / c;
          const int64_t first = static_cast<int64_t>(start);
          for (int64_t m = 0; run > 0 && m < c; ++m)
            FillRun(pts, first + m * run, run,
                    Level(tk[i + 4 + static_cast<size_t>(m)], range) / range);
          if (run > 0) NoteWrites(w, i, first, run * c);
        }
        i += 4 + static_cast<size_t>(c);
      } else {
        i += 4;
      }
    } else {
      const double n = std::trunc(ppuD + 0.25);
      if (static_cast<double>(pos) + n < static_cast<double>(kTablePoints)) {
        const int64_t k = static_cast<int64_t>(n);
        FillRun(pts, pos, k, Level(tk[i], range) / range);
        NoteWrites(w, i, pos, k);
        pos += k;
      }
      i += 1;
    }
  }
}

void RunNumberList(const Tokens& tk, float* pts, float range) {
  const int64_t c = static_cast<int64_t>(tk.size());
  if (c == 0) {
    std::fill(pts, pts + kTablePoints, 0.0f);
    return;
  }
  const int64_t run = kTablePoints / c;
  float v = 0.0f;
  for (int64_t m = 0; m < c; ++m) {
    v = Level(tk[static_cast<size_t>(m)], range) / range;
    FillRun(pts, m * run, run, v);
  }
  FillRun(pts, c * run, kTablePoints - c * run, v);
}

std::string F4(double v) { return FormatFixed(v, 4); }
std::string F2(double v) { return FormatFixed(v, 2); }

// The text of `value` with the fewest decimals, from `minDecimals` on, whose number `accepts`
// takes; 12 decimals when none of fewer does.
template <class Accepts>
std::string ExactText(double value, int minDecimals, Accepts accepts) {
  for (int d = minDecimals; d < 12; ++d) {
    std::string text = FormatFixed(value, d);
    if (accepts(TokenNumber(text))) return text;
  }
  return FormatFixed(value, 12);
}

// Replaces the final "," of a rewritten descriptor by ";".
void CloseDescriptor(std::string* out) {
  if (!out->empty() && out->back() == ',') out->back() = ';';
}

bool StoreIfFits(_tab* tab, const std::string& text) {
  if (!DescriptorFits(text)) {
    WarnAlert(kAlertTableSettings);
    return false;
  }
  CopyToField(tab->tabInput, sizeof tab->tabInput, text);
  return true;
}

std::string_view InputText(const _tab* tab) {
  return FieldText(tab->tabInput, sizeof tab->tabInput);
}

float CurrentRange() { return UsableRange(gDataRange.load(std::memory_order_relaxed)); }

}  // namespace

float DescriptorLevel(std::string_view token, float range) { return Level(token, range); }

std::string FirstBadDescriptorNumber(std::string_view descriptor) {
  DescriptorTokens t;
  SplitDescriptor(descriptor, &t);
  const Tokens& tk = t.tokens;
  const auto bad = [](std::string_view token) {
    size_t used = 0;
    const auto v = ParseDoublePrefix(token, &used);
    return !v || !std::isfinite(*v);
  };
  size_t i = 0;
  while (i < tk.size()) {
    const Seg s = KeywordOf(tk[i]);
    size_t params = 0;
    size_t skip = 0;
    if (IsRunning(s)) {
      params = 3;
    } else if (IsOffset(s)) {
      params = 4;
    } else if (s == Seg::Nofs) {
      params = 3;
      if (i + 1 < tk.size() && !bad(tk[i + 1])) {
        const int64_t c = TokenCount(tk[i + 1]);
        skip = c > 0 ? static_cast<size_t>(std::min<int64_t>(c, kMaxDescriptorTokens)) : 0;
      }
    } else {
      if (bad(tk[i])) return std::string(tk[i]);
      ++i;
      continue;
    }
    for (size_t k = 1; k <= params && i + k < tk.size(); ++k)
      if (bad(tk[i + k])) return std::string(tk[i + k]);
    i += 1 + params + skip;
  }
  return {};
}

void RunDescriptor(std::string_view text, int type, float* points, float range) {
  RunDescriptor(text, type, points, range, nullptr);
}

void RunDescriptor(std::string_view text, int type, float* points, float range,
                   DescriptorWrites* writes) {
  if (points == nullptr) return;
  const float r = UsableRange(range);
  DescriptorTokens t;
  SplitDescriptor(text, &t);
  if (type == 1) {
    RunNumberList(t.tokens, points, r);
    if (writes != nullptr) {
      writes->first = 0;
      writes->end = kTablePoints;
    }
  } else {
    RunCurve(t.tokens, points, r, writes);
  }
}

void RegenerateTable(_tab* tab, float range) {
  if (tab == nullptr) return;
  RunDescriptor(InputText(tab), tab->tabType, tab->tabValues, range);
}

std::string NumberListAsCurve(std::string_view list, float range) {
  const float r = UsableRange(range);
  DescriptorTokens t;
  SplitDescriptor(list, &t);
  if (t.tokens.empty()) return {};
  // The list gives each number kTablePoints / c points and the last number the remainder too.
  // Each segment's length is written so that the curve reader takes exactly those points: the
  // plain range / c when it does, else the nearest text that does; the levels likewise read back
  // as the same values.
  const int64_t c = static_cast<int64_t>(t.tokens.size());
  const int64_t run = kTablePoints / c;
  const double ppu = static_cast<double>(static_cast<float>(kTablePoints) / r);
  const double plain = static_cast<double>(r / static_cast<float>(c));
  const std::string plainText = F4(plain);
  auto lengthText = [&](int64_t points) {
    const auto takes = [&](double units) {
      return std::trunc(units * ppu + 0.25) == static_cast<double>(points);
    };
    if (takes(TokenNumber(plainText))) return plainText;
    return ExactText((static_cast<double>(points) + 0.25) / ppu, 4, takes);
  };
  const std::string length = lengthText(run);
  std::string out;
  out.reserve(t.tokens.size() * 24);
  for (int64_t m = 0; m < c; ++m) {
    const std::string_view tok = t.tokens[static_cast<size_t>(m)];
    const float level = Level(tok, r);
    std::string n = F2(TokenNumber(tok));
    if (Level(n, r) != level) {
      n = ExactText(static_cast<double>(level), 2,
                    [&](double v) { return CheckFRange(ToFloat(v), r) == level; });
    }
    out += "lin,";
    out += m + 1 < c ? length : lengthText(kTablePoints - (c - 1) * run);
    out += ',';
    out += n;
    out += ',';
    out += n;
    out += ',';
  }
  CloseDescriptor(&out);
  return out;
}

std::string AppendDescriptorSegment(std::string_view descriptor, std::string_view segment) {
  std::string s(descriptor);
  const size_t p = s.find(';');
  if (p != std::string::npos)
    s[p] = ',';
  else if (!s.empty())
    s += ',';
  s += segment;
  return s;
}

bool RegenerateNumberDescriptor(_tab* tab) {
  return RegenerateNumberDescriptor(tab, CurrentRange());
}

bool RegenerateNumberDescriptor(_tab* tab, float range) {
  if (tab == nullptr) return false;
  if (tab->tabType != 1) return true;  // already a curve descriptor
  if (!StoreIfFits(tab, NumberListAsCurve(InputText(tab), range))) return false;
  tab->tabType = 0;
  return true;
}

namespace {

// The text of a length or offset of `units` old units, in new units, that counts as many points
// in the new units as it did in the old: trunc(x * ppu + bias) points (bias 0.25 for the
// running segments, 0 for offsets). The plain rescaled text with four decimals when it does,
// else the shortest text that does.
std::string SamePointsText(double units, double f, double ppuOld, double ppuNew, double bias,
                           bool exact) {
  const std::string plain = F4(units * f);
  const double n = std::trunc(units * ppuOld + bias);
  if (!exact || !WithinReach(n)) return plain;
  const auto takes = [&](double x) { return std::trunc(x * ppuNew + bias) == n; };
  if (takes(TokenNumber(plain))) return plain;
  // The middle of the values of x * ppuNew + bias that truncate to n.
  const double middle = n > 0.0 ? n + 0.5 : (n < 0.0 ? n - 0.5 : 0.0);
  return ExactText((middle - bias) / ppuNew, 4, takes);
}

// The text of a level in new units whose point value (the level clamped to the range, divided by
// it) is the old level's: `value` rescaled with two decimals when it is, else the shortest text
// that is. `oldLevel` is the level as the old range read it.
std::string SameLevelText(double value, float oldLevel, float oldR, float newR, double f,
                          bool exact) {
  const std::string plain = F2(value);
  if (!exact) return plain;
  const float target = oldLevel / oldR;
  const auto takes = [&](double v) { return CheckFRange(ToFloat(v), newR) / newR == target; };
  if (takes(TokenNumber(plain))) return plain;
  const double rescaled = static_cast<double>(oldLevel) * f;
  for (int d = 3; d < 12; ++d) {
    std::string text = FormatFixed(rescaled, d);
    if (takes(TokenNumber(text))) return text;
  }
  // No level in the new units gives exactly that value: the one nearest the rescaled level,
  // whose value lies within a step of the float arithmetic of it.
  const float nearest = ToFloat(rescaled);
  return ExactText(rescaled, 2, [&](double v) { return ToFloat(v) == nearest; });
}

// A random source that always gives 0: runs made only to compare points draw nothing from the
// real one.
class ZeroRandom : public TableRandom {
 public:
  uint32_t Next31() override { return 0; }
};

// Runs a descriptor from all-zero points, as reading a package does, with the zero random
// source.
void RunAsRead(std::string_view text, int type, float range, std::vector<float>* points) {
  points->assign(kTablePoints, 0.0f);
  ZeroRandom zero;
  TableRandom* const saved = gRandom;
  gRandom = &zero;
  RunDescriptor(text, type, points->data(), range);
  gRandom = saved;
}

}  // namespace

std::string RescaleDescriptor(std::string_view descriptor, int type, float oldRange,
                              float newRange, bool exact) {
  const float oldR = UsableRange(oldRange);
  const float newR = UsableRange(newRange);
  const double f = static_cast<double>(newR) / static_cast<double>(oldR);
  DescriptorTokens t;
  SplitDescriptor(descriptor, &t);
  const Tokens& tk = t.tokens;
  std::string out;
  out.reserve(descriptor.size() * 2 + 16);
  const double ppuOld = static_cast<double>(static_cast<float>(kTablePoints) / oldR);
  const double ppuNew = static_cast<double>(static_cast<float>(kTablePoints) / newR);
  auto level = [&](std::string_view tok) {
    const float old = Level(tok, oldR);
    out += SameLevelText(static_cast<double>(old) * f, old, oldR, newR, f, exact);
    out += ',';
  };
  // A running length (bias 0.25) or an offset or offset length (bias 0).
  auto length = [&](std::string_view tok, double bias) {
    out += SamePointsText(TokenNumber(tok), f, ppuOld, ppuNew, bias, exact);
    out += ',';
  };
  if (type == 1) {
    for (std::string_view tok : tk) {
      out += SameLevelText(TokenNumber(tok) * f, Level(tok, oldR), oldR, newR, f, exact);
      out += ',';
    }
    CloseDescriptor(&out);
    return out;
  }
  // The running position of the old descriptor is followed, so that a bare number, which covers
  // one data unit, becomes a "lin" segment over the same points in the new units; a bare number
  // that did not fit wrote nothing and is left out.
  const double bareOld = std::trunc(ppuOld + 0.25);
  double pos = 0.0;
  bool stopped = false;
  size_t i = 0;
  while (i < tk.size()) {
    const Seg s = KeywordOf(tk[i]);
    const size_t left = tk.size() - i - 1;
    if (IsRunning(s)) {
      if (left < 3) break;
      out += KeywordText(s);
      out += ',';
      length(tk[i + 1], 0.25);
      level(tk[i + 2]);
      level(tk[i + 3]);
      if (!stopped) {
        const double n = RunningPoints(TokenNumber(tk[i + 1]), ppuOld);
        const double end = pos + n;
        if (end > 0.0 && end <= static_cast<double>(kTablePoints))
          pos = end;
        else
          stopped = true;
      }
      i += 4;
    } else if (IsOffset(s)) {
      if (left < 4) break;
      out += KeywordText(s);
      out += ',';
      length(tk[i + 1], 0.0);
      length(tk[i + 2], 0.0);
      level(tk[i + 3]);
      level(tk[i + 4]);
      i += 5;
    } else if (s == Seg::Nofs) {
      if (left < 3) break;
      int64_t c = TokenCount(tk[i + 1]);
      const int64_t numbersLeft = static_cast<int64_t>(left) - 3;
      if (c > numbersLeft) c = numbersLeft;
      out += "nofs,";
      out += FormatInt(c);
      out += ',';
      length(tk[i + 2], 0.0);
      length(tk[i + 3], 0.0);
      for (int64_t m = 0; m < c; ++m) level(tk[i + 4 + static_cast<size_t>(m)]);
      i += 4 + static_cast<size_t>(c > 0 ? c : 0);
    } else {
      i += 1;
      if (!stopped) {
        if (!(pos + bareOld < static_cast<double>(kTablePoints))) continue;
        pos += bareOld;
      }
      out += "lin,";
      out += SamePointsText(1.0, f, ppuOld, ppuNew, 0.25, true);
      out += ',';
      level(tk[i - 1]);
      level(tk[i - 1]);
    }
  }
  CloseDescriptor(&out);
  return out;
}

namespace {
// The descriptor of a table rewritten for a new data range: exactly when that fits, else plain.
std::string RangeRewrite(std::string_view old, int type, float oldRange, float newRange) {
  std::string text = RescaleDescriptor(old, type, oldRange, newRange, true);
  if (!DescriptorFits(text)) text = RescaleDescriptor(old, type, oldRange, newRange, false);
  return text;
}
}  // namespace

bool RangeChangeReshapes(const _tab* tab, float oldRange, float newRange) {
  if (tab == nullptr) return false;
  const int type = tab->tabType == 1 ? 1 : 0;
  const std::string old(InputText(tab));
  const std::string text = RangeRewrite(old, type, oldRange, newRange);
  // A rewrite that does not fit is refused: the table stays as it is.
  if (!DescriptorFits(text)) return false;
  std::vector<float> before, after;
  RunAsRead(old, type, oldRange, &before);
  RunAsRead(text, type, newRange, &after);
  for (size_t i = 0; i < before.size(); ++i) {
    const float a = before[i], b = after[i];
    if (a == b || (std::isnan(a) && std::isnan(b))) continue;
    if (!(std::fabs(static_cast<double>(a) - b) <= kTableShapeTolerance)) return true;
  }
  return false;
}

bool ChangeTableDescriptor2NewRange(_tab* tab, float oldRange) {
  if (tab == nullptr) return false;
  const int type = tab->tabType == 1 ? 1 : 0;
  const float newRange = CurrentRange();
  const std::string old(InputText(tab));
  const std::string text = RangeRewrite(old, type, oldRange, newRange);
  // Points that are exactly what reading the package gives (all the ways a table gets its points
  // in the editor) are rebuilt from the new text, so that they stay what a read gives. Points a
  // read would not give (stored by actions while running, random ones) stay as they are.
  std::vector<float> points;
  RunAsRead(old, type, oldRange, &points);
  const bool asRead = std::memcmp(points.data(), tab->tabValues, sizeof tab->tabValues) == 0;
  if (!StoreIfFits(tab, text)) return false;
  if (asRead) {
    RunAsRead(text, type, newRange, &points);
    std::memcpy(tab->tabValues, points.data(), sizeof tab->tabValues);
  }
  return true;
}

bool UpdateTableToVersion3(_tab* tab, float range) {
  if (tab == nullptr) return false;
  const int P = tab->tabPoints;
  if (P < 1 || P > 4096) return false;
  const float r = UsableRange(range);
  const double scale = static_cast<double>(kTablePoints) / P;
  float* pts = tab->tabValues;
  if (tab->tabType == 1) {
    // Old point i is repeated scale times (rounded up) from point trunc(i * scale) on.
    std::vector<float> old(pts, pts + P);
    const int64_t repeat = static_cast<int64_t>(std::ceil(scale));
    for (int i = 0; i < P; ++i)
      FillRun(pts, static_cast<int64_t>(std::trunc(i * scale)), repeat,
              old[static_cast<size_t>(i)]);
  } else {
    DescriptorTokens t;
    SplitDescriptor(InputText(tab), &t);
    const Tokens& tk = t.tokens;
    const int64_t onePoint = static_cast<int64_t>(std::trunc(scale));
    double oldPos = 0.0;  // sum of the old lengths
    int64_t pos = 0;
    size_t i = 0;
    while (i < tk.size()) {
      const Seg s = KeywordOf(tk[i]);
      if (IsRunning(s)) {
        if (tk.size() - i - 1 < 3) break;
        const double L = TokenNumber(tk[i + 1]);
        const float A = Level(tk[i + 2], r);
        const float B = Level(tk[i + 3], r);
        const double oldEnd = oldPos + L;
        if (!(oldEnd >= 1.0 && oldEnd * scale <= static_cast<double>(kTablePoints))) break;
        int64_t n;
        if (std::trunc(L) == 1.0) {
          n = onePoint;
          FillRun(pts, pos, n, A / r);
        } else {
          n = static_cast<int64_t>(std::trunc(L * scale));
          WriteSegment(pts, pos, n, ShapeOf(s), A, B, r, false);
        }
        pos = std::clamp<int64_t>(pos + n, 0, kTablePoints);
        oldPos = oldEnd;
        i += 4;
      } else {
        // Earlier versions knew only the four running segments and bare numbers.
        if (pos + onePoint < kTablePoints) {
          FillRun(pts, pos, onePoint, Level(tk[i], r) / r);
          pos += onePoint;
          oldPos += 1.0;
        }
        i += 1;
      }
    }
  }
  tab->tabPoints = kTablePoints;
  UpdateTableDescriptor(tab, P, range);
  return true;
}

bool UpdateTableDescriptor(_tab* tab, int oldPoints, float range) {
  if (tab == nullptr || oldPoints < 1) return false;
  const float r = UsableRange(range);
  const float newR = CurrentRange();
  const double f = static_cast<double>(newR) / static_cast<double>(r);
  DescriptorTokens t;
  SplitDescriptor(InputText(tab), &t);
  const Tokens& tk = t.tokens;
  std::string out;
  if (tab->tabType == 1) {
    for (std::string_view tok : tk) {
      out += F2(TokenNumber(tok) * f);
      out += ',';
    }
  } else {
    size_t i = 0;
    while (i < tk.size()) {
      const Seg s = KeywordOf(tk[i]);
      if (IsRunning(s)) {
        if (tk.size() - i - 1 < 3) break;
        out += KeywordText(s);
        out += ',';
        out += F4(TokenNumber(tk[i + 1]) / oldPoints * newR);
        out += ',';
        for (int k = 2; k <= 3; ++k) {
          out += F2(static_cast<double>(Level(tk[i + k], r)) * f);
          out += ',';
        }
        i += 4;
      } else {
        const std::string v = F2(static_cast<double>(Level(tk[i], r)) * f);
        out += "lin,";
        out += F4(static_cast<double>(newR) / oldPoints);
        out += ',';
        out += v;
        out += ',';
        out += v;
        out += ',';
        i += 1;
      }
    }
  }
  CloseDescriptor(&out);
  return StoreIfFits(tab, out);
}

}  // namespace zm
