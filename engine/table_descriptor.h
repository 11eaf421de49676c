// The table descriptor language: the text from which a table's 65536 points are rebuilt when a
// configuration is read, its rewrites, and the shapes shared with the table generators.
//
// A descriptor is a list of tokens separated by "," and ";" (runs of separators count as one).
// In a curve descriptor (tabType 0) the tokens form segments:
//   lin|rnd|log|exp, L, A, B          from the running position, L data units long
//   lofs|rofs|gofs|xofs, O, L, A, B   from offset O, leaving the running position alone
//   nofs, C, O, L, N1 .. NC           C runs of equal length from offset O
//   N                                 a bare number: one data unit at level N
// A number list (tabType 1) is a list of levels that share the table equally. Lengths, offsets
// and levels are in units of the data range; levels are clamped to 0..range.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table.h"

namespace zm {

// ---- Splitting -------------------------------------------------------------------------------
// The tokens of a descriptor, as views into `text` (a copy of the descriptor). No token is empty;
// each is cut to kMaxTokenChars characters; at most `maxTokens` are taken.
struct DescriptorTokens {
  std::string text;
  std::vector<std::string_view> tokens;
};
void SplitDescriptor(std::string_view descriptor, DescriptorTokens* out,
                     int maxTokens = kMaxDescriptorTokens);
// Tokens of a text, without any limit.
int CountDescriptorTokens(std::string_view text);
// Whether a text can be stored as a descriptor and read back whole: it fits the descriptor field
// with its terminator and has at most kMaxDescriptorTokens tokens.
bool DescriptorFits(std::string_view text);

// A token's number: the longest valid prefix after leading blanks, 0 when there is none.
double TokenNumber(std::string_view token);
// A token's integer (the count of "nofs"), read the same way; values beyond the integer range
// saturate.
int64_t TokenCount(std::string_view token);

// A token read as a level: its number clamped to 0..range (not a number gives 0).
float DescriptorLevel(std::string_view token, float range);

// ---- The random source of the random shapes ------------------------------------------------
// A 31-bit pseudo-random source. The built-in one starts from a fixed seed, so the same
// descriptor gives the same curve in every run of the program.
class TableRandom {
 public:
  virtual ~TableRandom() = default;
  // 0 .. 2^31 - 1.
  virtual uint32_t Next31() = 0;
};
// Installs a source (not owned); null restores the built-in one.
void SetTableRandom(TableRandom* source);
// Restarts the built-in source from its fixed seed (tests).
void ResetTableRandom();
// A fresh r in [0, 1): the next 31-bit value times 2^-31.
double NextTableRandomUnit();

// ---- Shapes shared by the descriptor language and the generators ----------------------------
// The rise of the logarithmic and exponential shapes t steps from their flat end:
// d * ln(1 + t * k) / ln(d). For d <= 1, where ln(d) gives no finite rising curve, the rise is
// linear (t * k), so such a band gives a straight line between its levels.
double LogRise(float d, float k, int64_t t);

// ---- Operations on tables ------------------------------------------------------------------
// Rebuilds tabValues from tabInput as tabType says; `range` is the data range the descriptor's
// numbers are written in (a range <= 0 or not finite uses gDataRange, or 127). Points that the
// descriptor does not write keep their values. No other field changes.
void RegenerateTable(_tab* tab, float range);
// Runs descriptor `text` of type `type` (1 number list, else curve) over `points` (kTablePoints),
// as RegenerateTable runs a table's own descriptor.
void RunDescriptor(std::string_view text, int type, float* points, float range);
// The points that the segments from token `fromToken` on wrote in a run: [first, end), empty
// when they wrote none (or the interpretation stopped before them). `straddled` when a segment
// that begins before that token took some of the tokens from it on as its parameters. A number
// list writes the whole table.
struct DescriptorWrites {
  size_t fromToken = 0;
  int64_t first = kTablePoints;
  int64_t end = 0;
  bool straddled = false;
};
void RunDescriptor(std::string_view text, int type, float* points, float range,
                   DescriptorWrites* writes);
// The first parameter of a curve descriptor (type 0) that is not a finite number (no number at
// its start, NaN, or beyond the double range), which the interpreter reads as 0 or cannot use;
// empty when there is none. The numbers a "nofs" segment carries are the user's typed text and
// are not looked at.
std::string FirstBadDescriptorNumber(std::string_view descriptor);

// A number list rewritten as a curve descriptor of one flat "lin" segment per number, each
// range / c long. Empty for an empty list.
std::string NumberListAsCurve(std::string_view list, float range);
// The descriptor with `segment` (which ends with ";") appended: the first ";" of the descriptor
// becomes "," (a descriptor without ";" gets a "," before the segment).
std::string AppendDescriptorSegment(std::string_view descriptor, std::string_view segment);

// Rewrites a number list as a curve descriptor in gDataRange units and sets tabType to 0; the
// points do not change. A curve descriptor is left as it is. A result that would not fit is refused with alert 7: nothing changes
// and false is returned.
bool RegenerateNumberDescriptor(_tab* tab);
bool RegenerateNumberDescriptor(_tab* tab, float range);

// The descriptor rewritten from `oldRange` units into `newRange` units (both made usable as for
// RegenerateTable); a number list stays a number list. `exact`: every length and offset is
// written so that it counts the same points in the new units, and every level so that its point
// value stays the same (with more decimals where the plain ones would not); otherwise lengths
// and offsets have four decimals and levels two. A bare number becomes a "lin" segment over the
// points it wrote; one that wrote nothing is left out.
std::string RescaleDescriptor(std::string_view descriptor, int type, float oldRange,
                              float newRange, bool exact = true);
// Rewrites tabInput from oldRange units into gDataRange units (already set to the new range),
// exactly when the result fits, else in the plain form. When the points are exactly those that
// reading the table from a package gives (in the old range), they are rebuilt from the new text
// as reading gives them, so that the table still equals what a reload gives; other points (stored
// by actions at run time, drawn at random) stay. Writes points: the engine must be paused for a
// table in the list. A result that would not fit is refused with alert 7 and the old text and
// points kept; false is returned then.
bool ChangeTableDescriptor2NewRange(_tab* tab, float oldRange);
// How far a point may move for a table's curve to keep its shape: the float arithmetic of a
// rewritten straight segment stays far below it.
inline constexpr double kTableShapeTolerance = 1.0 / 65536.0;
// Whether the data range changing from oldRange to newRange reshapes the curve of the table's
// descriptor: read at the new range, its rewrite gives a point more than kTableShapeTolerance away
// from the one the descriptor gives read at the old range (random segments compared at their
// lower level). The logarithmic and exponential shapes do, since their curvature follows their
// band in data units; straight, random, offset and number segments keep their shape. A rewrite
// that does not fit, and so is refused, reshapes nothing.
bool RangeChangeReshapes(const _tab* tab, float oldRange, float newRange);

// Upgrades a table of an earlier version, which has tabPoints = P old points (1 <= P <= 4096)
// and a descriptor with integer point counts of the old table, to 65536 points, then rewrites
// its descriptor with UpdateTableDescriptor. Returns false and changes nothing when P is out of
// range.
bool UpdateTableToVersion3(_tab* tab, float range);
// Rewrites the descriptor of a table of P old points into the current form, in gDataRange units.
// Returns false (alert 7 when the result would not fit) and keeps the old text on failure.
bool UpdateTableDescriptor(_tab* tab, int oldPoints, float range);

}  // namespace zm
