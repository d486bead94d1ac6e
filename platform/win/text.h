// Small text helpers of the Windows layer: ASCII-only letter case, as Windows matches names
// here, and UTF-8/UTF-16 conversion for the registry's code units.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pdremo::win {

// Upper-cases the bytes "a" to "z"; every other byte is kept.
std::string AsciiUpper(std::string_view text);

// True when both texts are equal once "a" to "z" are taken as "A" to "Z".
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The parts of `text` between the separators `separator`, empty parts left out: the
// components of a registry key or of a host path.
std::vector<std::string> SplitNonEmpty(std::string_view text, char separator);

// UTF-16 code units of UTF-8 text; a byte that does not start a valid sequence becomes
// U+FFFD. Characters beyond U+FFFF become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-8 text of UTF-16 code units; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

}  // namespace pdremo::win
