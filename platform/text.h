// Text helpers. Texts are UTF-8 in memory; fixed-size fields are cut at character boundaries.
// The binary preferences file keeps 8-bit Mac OS Roman strings, converted at the file boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zm {

// The longest prefix of `text` of at most `maxBytes` bytes that ends on a character boundary.
// Invalid sequences count as single bytes.
std::string_view CutUtf8(std::string_view text, size_t maxBytes);

// The longest prefix of `text` holding at most `maxChars` characters (code points; invalid bytes
// count one each).
std::string_view CutUtf8Chars(std::string_view text, size_t maxChars);

// Copies `text` into a C-string field of `fieldSize` bytes (terminator included), cut at a
// character boundary, and zero-fills the rest. Returns the number of bytes stored.
size_t CopyToField(char* field, size_t fieldSize, std::string_view text);

// The text of a C-string field: up to the first NUL or the field's end.
std::string_view FieldText(const char* field, size_t fieldSize);

// Number of characters (code points) of a UTF-8 text; invalid bytes count one each.
size_t Utf8Length(std::string_view text);

// Mac OS Roman <-> UTF-8. Characters with no Mac OS Roman form become '?'.
std::string MacRomanToUtf8(std::string_view roman);
std::string Utf8ToMacRoman(std::string_view utf8);

// `text` as an XML 1.0 document may hold it: every byte that does not start a valid UTF-8
// sequence becomes U+FFFD, and characters XML forbids (controls other than tab, line feed and
// carriage return; U+FFFE, U+FFFF) are left out. Valid text comes back unchanged.
std::string XmlSafeText(std::string_view text);

}  // namespace zm
