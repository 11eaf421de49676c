/*
 * Implements what every package file shares: the file and element names, the text encoding of
 * numbers and flags in value lists, tolerant decoding of the value lists a reader gets back, the
 * padded lines of a file's comment block, and the reports for values that were replaced. The
 * encoders and decoders pair up, so a number written by intToCFStr or fractionToCFStr reads back
 * through arrayValueToInt. Two kinds of state are shared: the installed ConfigFileHooks pointer,
 * and the two action counts that ResetConfigFileState restores. GetConfigFileHooks falls back to a
 * default object until SetConfigFileHooks installs one.
 */
#include "config/package_layout.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/numbers.h"
#include "platform/text.h"
#include "platform/hook_families.h"

namespace zm {

int gMaxActionsCreate = 0;
int gMaxActionsFile = kDefaultActionsPerFile;

namespace {

// Answers GetConfigFileHooks while no hooks are installed, so every call gets the base class
// defaults.
ConfigFileHooks gDefaultHooks;
ConfigFileHooks* gHooks = nullptr;
// Registers the hook family under its name, with a check that is true only while a program has set
// gHooks.
const HookFamilyRegistration kConfigFileHooksFamily{"ConfigFileHooks", [] { return gHooks != nullptr; }};

// Pads with blanks on the right up to `width`. A longer text is kept whole and is never cut.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Appends " _" while the text plus one more pair stays within width - 1, then pads to width. Width
// 9 gives four pairs (8 characters) plus one blank, and width 61 gives 30 pairs plus one blank. A
// negative width gives an empty string.
std::string Underscores(int width) {
  std::string s;
  while (static_cast<int>(s.size()) + 2 <= width - 1) s += " _";
  return Padded(std::move(s), static_cast<size_t>(width < 0 ? 0 : width));
}

}  // namespace

std::string ActionsFileName(int number) { return "zalMActionsFile" + FormatInt(number) + ".xml"; }
std::string PatchesStateFileName(int number) { return "zalMPatchesState" + FormatInt(number) + ".xml"; }

std::string RootPath(std::string_view root) { return ".//" + std::string(root) + "/"; }
std::string ItemName(std::string_view prefix, int number) { return std::string(prefix) + FormatInt(number); }

std::string intToCFStr(long value) { return FormatInt(value); }
std::string longToCFStr(long value) { return FormatInt(value); }
std::string boolToCFStr(unsigned char value) { return value != 0 ? "true" : "false"; }

// NaN gives 0, and a product outside the int range saturates at INT_MIN or INT_MAX before the
// cast, which would otherwise be undefined for such values.
std::string fractionToCFStr(float value, double factor) {
  const double x = static_cast<double>(value) * factor;
  long n = 0;
  if (x != x)
    n = 0;
  else if (x >= 2147483647.0)
    n = INT_MAX;
  else if (x <= -2147483648.0)
    n = INT_MIN;
  else
    n = static_cast<long>(x);
  // A value read back from a file is n / factor in float precision: times the factor it lands a
  // hair below or above n. Such a value is n again, so that reading and saving never changes it.
  if (x == x && x > -2147483648.0 && x < 2147483647.0) {
    // Example: 0.29f times 100 is about 28.9999992. Truncation gives 28, but the nearest integer,
    // 29, lies within 29 * 2^-20 (about 0.0000277), so 29 is written.
    const double nearest = std::nearbyint(x);
    if (nearest != static_cast<double>(n) && std::fabs(x - nearest) <= std::fabs(nearest) * 0x1p-20)
      n = static_cast<long>(nearest);
  }
  return FormatInt(n);
}

// Capping v at 2147483648 inside the loop keeps long long from overflowing on any number of
// digits. The final clamp turns +2147483648 into INT_MAX and leaves -2147483648 as INT_MIN. Text
// after the digits is ignored, so "12abc" gives 12 and "abc" gives 0.
int arrayValueToInt(const ValueList& values, size_t index) {
  if (index >= values.size()) return 0;
  std::string_view t = values[index];
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  long long v = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    v = v * 10 + (t[i] - '0');
    if (v > 2147483648LL) v = 2147483648LL;  // saturate, the sign decides the limit
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

// A missing value counts as an integer, because arrayValueToInt gives it 0. A lone sign is
// refused. More than ten digits are refused before the loop, so v stays below 10^10 and cannot
// overflow.
bool arrayValueIsInt(const ValueList& values, size_t index) {
  if (index >= values.size()) return true;
  std::string_view t = values[index];
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
  if (t.empty() || t.size() > 10) return false;
  long long v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v <= 2147483648LL;  // the sign decides the limit; arrayValueToInt clamps that one
}

long arrayValueToLong(const ValueList& values, size_t index) { return arrayValueToInt(values, index); }

// Only a four-character value can match, so " true", "1" and "yes" all give false.
bool arrayValueToBool(const ValueList& values, size_t index) {
  if (index >= values.size()) return false;
  const std::string& t = values[index];
  if (t.size() != 4) return false;
  static constexpr char kTrue[] = "true";
  for (size_t i = 0; i < 4; ++i) {
    char c = t[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTrue[i]) return false;
  }
  return true;
}

std::string arrayValueToCStr(const ValueList& values, size_t index) {
  return index < values.size() ? values[index] : std::string();
}

// Past the end of the list, the field is filled from an empty text.
void arrayValueToField(const ValueList& values, size_t index, char* field, size_t fieldSize) {
  CopyToField(field, fieldSize, index < values.size() ? std::string_view(values[index]) : std::string_view());
}

std::string CommentBanner(int width) { return std::string(static_cast<size_t>(width), '*'); }
std::string CommentSeparator(int width) { return Underscores(width); }
std::string CommentBlank(int width) { return std::string(static_cast<size_t>(width), ' '); }
std::string CommentIndexHeading(int indexWidth) {
  return Padded("  INDEX :", static_cast<size_t>(indexWidth));
}

std::string CommentIndexLine(std::string_view id, std::string_view name, std::string_view type, int nameWidth,
                             int typeWidth) {
  std::string line = " " + Padded(std::string(id), 3) + ":  ";
  line += Padded(std::string(name), static_cast<size_t>(nameWidth));
  line += Padded("(" + std::string(type) + ")", static_cast<size_t>(typeWidth));
  return line;
}

std::string CommentPadded(std::string_view text, int width) {
  return Padded(std::string(text), static_cast<size_t>(width));
}

// Enters a new COMMENT child of the current node, which is assumed to be the root. A failed return
// to the parent is only printed; the caller is not told.
void WriteCommentBlock(const std::vector<std::string>& lines) {
  XmlCollChild(std::string(kCommentElement));
  for (const std::string& line : lines) XmlComment(line);
  if (!XmlParent()) std::printf("Error XML: Couldn't go to parent node!\n");
}

void ReportValueProblem(const std::string& query, const std::string& problem) {
  XmlValueWarning(query, problem);
  std::printf("zalMora: %s %s\n", query.c_str(), problem.c_str());
}

void ReportValueProblem(const std::string& query, const std::string& problem, const std::string& outcome) {
  XmlValueWarning(query, problem, outcome);
  std::printf("zalMora: %s %s %s\n", query.c_str(), problem.c_str(), outcome.c_str());
}

// Both bounds are inclusive. With lo 0 and hi 22, the value 22 passes, while 23 is reported and
// replaced by `fallback`.
int CheckedValue(int value, int lo, int hi, int fallback, const std::string& query, std::string_view what) {
  if (value >= lo && value <= hi) return value;
  ReportValueProblem(query, std::string(what) + " " + FormatInt(value) + " is out of range");
  return fallback;
}

void SetConfigFileHooks(ConfigFileHooks* hooks) { gHooks = hooks; }
// Installed hooks take precedence; otherwise the file-local default object answers, so a caller
// never gets a null reference.
ConfigFileHooks& GetConfigFileHooks() { return gHooks ? *gHooks : gDefaultHooks; }

void ResetConfigFileState() {
  gMaxActionsCreate = 0;
  gMaxActionsFile = kDefaultActionsPerFile;
}

}  // namespace zm
