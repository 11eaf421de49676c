/*
 * Converts and trims text between UTF-8, fixed-size C-string fields and 8-bit Mac OS Roman.
 * SequenceLength is the one decoder every function steps through: it gives the byte length and
 * code point of a valid sequence, or 0. Each caller then treats an invalid byte as one unit,
 * replacing it with '?' or U+FFFD or counting it alone. AppendUtf8 encodes the code points that
 * MacRomanToUtf8 reads from the table, which is indexed by byte minus 0x80. No function keeps
 * state between calls.
 */
#include "platform/text.h"

#include <cstdint>
#include <cstring>

namespace zm {

namespace {

// Unicode code points of Mac OS Roman 0x80..0xFF.
constexpr uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
size_t SequenceLength(std::string_view s, size_t i, uint32_t* cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t n;
  uint32_t c;
  // The lead byte's high bits give the length and its low bits the first payload bits; a
  // continuation byte (10xxxxxx) or a byte from 0xF8 up falls to the else and is invalid. Example:
  // C3 A9 gives n 2, c 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    c = b0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, so callers step over its lead byte
  // alone.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid.
  if ((n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || c > 0x10FFFF ||
      (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  *cp = c;
  return n;
}

// Picks 1 to 4 bytes by range; e.g. 0x2020 is under 0x10000, so it becomes E2 80 A0.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
  // A text that already fits comes back whole without a scan.
  if (text.size() <= maxBytes) return text;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp;
    size_t n = SequenceLength(text, i, &cp);
    if (n == 0) n = 1;
    // Stops before a character that would cross the limit: "aé" (3 bytes) with maxBytes 2 gives
    // "a", never half of the é.
    if (i + n > maxBytes) break;
    i += n;
  }
  return text.substr(0, i);
}

std::string_view CutUtf8Chars(std::string_view text, size_t maxChars) {
  size_t i = 0;
  // maxChars 0 gives an empty prefix; an invalid byte advances by one and counts as one character.
  for (size_t chars = 0; i < text.size() && chars < maxChars; ++chars) {
    uint32_t cp;
    const size_t n = SequenceLength(text, i, &cp);
    i += n ? n : 1;
  }
  return text.substr(0, i);
}

size_t CopyToField(char* field, size_t fieldSize, std::string_view text) {
  // A zero-size field has no room even for the terminator, so nothing is written.
  if (fieldSize == 0) return 0;
  // A NUL inside the text ends it, as it would end the C string.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // One byte is kept back for the terminator; the memset writes it and zero-fills the rest, e.g.
  // "abc" into 8 bytes stores 3 bytes and 5 zeros.
  const std::string_view cut = CutUtf8(text, fieldSize - 1);
  std::memcpy(field, cut.data(), cut.size());
  std::memset(field + cut.size(), 0, fieldSize - cut.size());
  return cut.size();
}

std::string_view FieldText(const char* field, size_t fieldSize) {
  // A field with no NUL is read to its full size, so a text filling every byte still comes back
  // whole.
  const void* end = std::memchr(field, 0, fieldSize);
  return std::string_view(field, end ? static_cast<const char*>(end) - field : fieldSize);
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    uint32_t cp;
    const size_t n = SequenceLength(text, i, &cp);
    i += n ? n : 1;
  }
  return count;
}

std::string MacRomanToUtf8(std::string_view roman) {
  std::string out;
  out.reserve(roman.size() * 2);
  for (char ch : roman) {
    const auto b = static_cast<unsigned char>(ch);
    AppendUtf8(out, b < 0x80 ? b : kMacRomanHigh[b - 0x80]);
  }
  return out;
}

std::string Utf8ToMacRoman(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp;
    size_t n = SequenceLength(utf8, i, &cp);
    // An invalid byte becomes one '?' and the scan moves on by one byte, so a broken sequence
    // gives one '?' per byte.
    if (n == 0) {
      out += '?';
      ++i;
      continue;
    }
    i += n;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    // Reverse lookup by linear search of the same table; the index k found maps back to byte 0x80
    // + k.
    for (int k = 0; k < 128; ++k) {
      if (kMacRomanHigh[k] == cp) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

std::string XmlSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t n = SequenceLength(text, i, &cp);
    // Invalid bytes are replaced rather than dropped, one U+FFFD per byte.
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    // Allowed characters are copied from the input bytes as they stand, so valid text keeps its
    // exact bytes; controls below 0x20 other than tab, line feed and carriage return are left out.
    const bool allowed = cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
    if (allowed) out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace zm
