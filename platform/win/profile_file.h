// The text of a private-profile (INI) file as bytes of a double-byte code page such as GBK: a
// byte from 0x81 to 0xFE followed by one from 0x40 to 0xFE (not 0x7F) is one character, so a
// second byte is never taken for "[", "]" or a letter. Sections are "[name]" lines; entries
// are "name=value" lines (a line without "=" is a name with an empty value). Lines end with
// LF or CR LF. Entries before the first section line belong to a section with the empty name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pdremo::win {

// The value of `key` in the first section named `section`, trimmed of blanks and with one pair
// of surrounding quotes (" or ') removed; nullopt when that section has no such key. Names
// compare after trimming blanks, ASCII letter case ignored.
std::optional<std::string> FindProfileValue(std::string_view file, std::string_view section,
                                            std::string_view key);

// The file with `key` of `section` set to `value`: the key's line becomes "key=value" (the key
// as the file spells it), or the line is added after the last line of the section that is not
// blank, or the section is added at the end of the file. Every other byte stays. New line ends
// are those of the file's first line (CR LF when it has none). Names are written trimmed.
std::string SetProfileValue(std::string_view file, std::string_view section, std::string_view key,
                            std::string_view value);

// Bytes of the character at text[pos]: 2 for a first byte followed by a second byte, else 1.
std::size_t ProfileCharLength(std::string_view text, std::size_t pos);

// The longest beginning of `value` of whole characters that has at most `max_bytes` bytes.
std::string_view LimitProfileValue(std::string_view value, std::size_t max_bytes);

}  // namespace pdremo::win
