/*
 * Parses Wine's text registry format into a map of keys by case-folded path and appends new key
 * blocks to the kept text, so the parsed bytes stay unchanged. Parse walks the text through one
 * Lines reader. Key headers and value names are decoded by ParseEscaped, and value data by
 * ParseData, which may take further lines from the same reader for continued hex data. Lookups
 * fold the requested path in the same way, and FindAtOrBelow relies on the map's ordering to find
 * keys below a path. AddKey records the new key in the map as well, so lookups see it without a
 * second parse.
 */
#include "platform/win/hive.h"

#include <cinttypes>
#include <cstdio>

#include "platform/base/error.h"
#include "platform/win/text.h"

namespace pdremo::win {
namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";
// Seconds between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 11644473600;
// The letter of each control character that has a one-letter escape, by its code ('.': none).
constexpr std::string_view kEscapeLetters = ".......abtnvfr.............e....";
constexpr std::size_t npos = std::string_view::npos;

// The lines of a text, each without its LF and a CR before it.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  // A text ending in "\n" yields no empty last line, because pos_ then equals the size. A last
  // line without LF sets pos_ past the end, so the next call returns false.
  bool Next(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    *line = text_.substr(pos_, end - pos_);
    // Only one CR is removed, so "a\r\r\n" yields "a\r".
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    pos_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
unsigned HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Called only after IsHex. OR-ing 0x20 lowercases a letter, so 'B' becomes 'b' and gives 11.
  return (c | 0x20) - 'a' + 10;
}
void SkipBlanks(std::string_view s, std::size_t* pos) {
  while (*pos < s.size() && IsBlank(s[*pos])) ++*pos;
}

// Reads up to `max_digits` hex digits; false when there is none.
bool ParseHexNumber(std::string_view s, std::size_t* pos, int max_digits, std::uint32_t* value) {
  *value = 0;
  int digits = 0;
  // The cap makes "\x00e9z" read exactly four digits. Eight digits still fit in 32 bits.
  while (digits < max_digits && *pos < s.size() && IsHex(s[*pos])) {
    *value = *value * 16 + HexValue(s[(*pos)++]);
    ++digits;
  }
  return digits > 0;
}

// Reads an escaped text from s[*pos] up to the unescaped `end` character, which it passes.
// Characters outside escapes are UTF-8.
bool ParseEscaped(std::string_view s, std::size_t* pos, char end, std::u16string* out) {
  std::string run;
  // Plain bytes collect in run, so a multi-byte UTF-8 sequence is converted as a whole. Each
  // escape flushes first, which keeps output in text order.
  const auto flush = [&] {
    out->append(Utf8ToUtf16(run));
    run.clear();
  };
  while (*pos < s.size()) {
    const char c = s[(*pos)++];
    if (c == end) {
      flush();
      return true;
    }
    if (c != '\\') {
      run.push_back(c);
      continue;
    }
    // A backslash as the last byte has nothing to escape, and the line fails.
    if (*pos >= s.size()) return false;
    const char e = s[(*pos)++];
    // A backslash before a non-ASCII byte is dropped, and the byte stays part of the UTF-8 run.
    if (static_cast<unsigned char>(e) >= 0x80) {
      run.push_back(e);
      continue;
    }
    flush();
    // The e != '.' test is needed because find('.') would hit index 0 and turn "\." into NUL.
    if (const std::size_t unit = kEscapeLetters.find(e); e != '.' && unit != npos) {
      out->push_back(static_cast<char16_t>(unit));
    } else if (e == 'x') {
      std::uint32_t unit = 0;
      // "\x41" gives 'A'. A bare "\x" followed by no hex digit gives the letter x itself.
      out->push_back(ParseHexNumber(s, pos, 4, &unit) ? static_cast<char16_t>(unit) : u'x');
    } else if (e >= '0' && e <= '7') {
      unsigned unit = e - '0';
      // Up to three octal digits are read, so "\101" gives 65. "\777" gives 511, which still fits
      // one unit.
      for (int i = 1; i < 3 && *pos < s.size() && s[*pos] >= '0' && s[*pos] <= '7'; ++i) {
        unit = unit * 8 + (s[(*pos)++] - '0');
      }
      out->push_back(static_cast<char16_t>(unit));
    } else {
      // Any other escaped character stands for itself, so "\"" gives a quote and a doubled
      // backslash gives one backslash.
      out->push_back(static_cast<char16_t>(e));
    }
  }
  // Running off the line without the closing character fails, and Parse then skips the line.
  return false;
}

std::string Utf16LeBytes(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    // Low byte first, so U+4E2D becomes 2D 4E.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Hex bytes "aa,bb,..."; a backslash ends the line and the bytes go on in the next one.
bool ParseHexBytes(std::string_view line, std::size_t pos, Lines* lines, std::string* out) {
  for (;;) {
    SkipBlanks(line, &pos);
    if (pos >= line.size()) return true;
    if (line[pos] == '\\') {
      // A backslash on the last line ends the data successfully with the bytes read so far.
      if (!lines->Next(&line)) return true;
      pos = 0;
      continue;
    }
    std::uint32_t byte = 0;
    // At most two digits form one byte, so "abc" yields 0xAB and then fails on the 'c'.
    if (!ParseHexNumber(line, &pos, 2, &byte)) return false;
    out->push_back(static_cast<char>(byte));
    SkipBlanks(line, &pos);
    if (pos < line.size() && line[pos] == ',') {
      ++pos;
    } else if (pos < line.size() && line[pos] != '\\') {
      return false;
    }
  }
}

bool StartsWith(std::string_view s, std::size_t pos, std::string_view prefix) {
  return s.substr(pos, prefix.size()) == prefix;
}

// The data after "=": a string form, dword or hex form.
bool ParseData(std::string_view line, std::size_t pos, Lines* lines, HiveValue* value) {
  // A plain quoted string and "str:" both default to REG_SZ. "str(2):" gives type 2 with string
  // data.
  std::uint32_t type = kRegSz;
  bool is_string = true;
  if (StartsWith(line, pos, "\"")) {
    pos += 1;
  } else if (StartsWith(line, pos, "str:\"")) {
    pos += 5;
  } else if (StartsWith(line, pos, "str(")) {
    pos += 4;
    if (!ParseHexNumber(line, &pos, 8, &type) || !StartsWith(line, pos, "):\"")) return false;
    pos += 3;
  } else if (StartsWith(line, pos, "dword:")) {
    pos += 6;
    std::uint32_t dword = 0;
    if (!ParseHexNumber(line, &pos, 8, &dword)) return false;
    value->type = kRegDword;
    value->data.clear();
    // Stored little-endian, so dword:00000102 becomes 02 01 00 00. Anything after the digits is
    // ignored.
    for (int i = 0; i < 4; ++i) value->data.push_back(static_cast<char>((dword >> (8 * i)) & 0xFF));
    return true;
  } else if (StartsWith(line, pos, "hex:")) {
    pos += 4;
    type = kRegBinary;
    is_string = false;
  } else if (StartsWith(line, pos, "hex(")) {
    pos += 4;
    if (!ParseHexNumber(line, &pos, 8, &type) || !StartsWith(line, pos, "):")) return false;
    pos += 2;
    is_string = false;
  } else {
    return false;
  }
  value->type = type;
  value->data.clear();
  if (!is_string) return ParseHexBytes(line, pos, lines, &value->data);
  std::u16string text;
  if (!ParseEscaped(line, &pos, '"', &text)) return false;
  // The terminating NUL is stored as part of the data, so "ab" becomes 61 00 62 00 00 00.
  text.push_back(u'\0');
  value->data = Utf16LeBytes(text);
  return true;
}

std::vector<std::string> SplitKey(std::string_view key) { return SplitNonEmpty(key, '\\'); }

// `count` lets a caller fold only a prefix of the path. For example, {"Software","Wine"} with
// count 1 gives the folded form of "Software" alone.
std::string Folded(const std::vector<std::string>& parts, std::size_t count) {
  std::string folded;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) folded += '\\';
    folded += AsciiUpper(parts[i]);
  }
  return folded;
}

// Escapes a name as Wine writes it: every unit above 127 as \x, control characters as their
// letter or octal, backslash and the `specials` with a backslash.
void AppendEscaped(std::string_view name, std::string_view specials, std::string* out) {
  // "\x%04x" needs at most seven characters plus NUL, because units never exceed 0xFFFF.
  char buffer[16];
  for (char16_t unit : Utf8ToUtf16(name)) {
    if (unit > 127) {
      // A character outside the BMP is written as two \x escapes, one per surrogate unit.
      std::snprintf(buffer, sizeof buffer, "\\x%04x", static_cast<unsigned>(unit));
      *out += buffer;
    } else if (unit < 32) {
      // For example, unit 10 becomes "\n" and unit 1 becomes "\001".
      if (kEscapeLetters[unit] != '.') {
        *out += '\\';
        *out += kEscapeLetters[unit];
      } else {
        std::snprintf(buffer, sizeof buffer, "\\%03o", static_cast<unsigned>(unit));
        *out += buffer;
      }
    } else {
      const char c = static_cast<char>(unit);
      if (c == '\\' || specials.find(c) != std::string_view::npos) *out += '\\';
      *out += c;
    }
  }
}

}  // namespace

Hive Hive::Parse(std::string text, const std::string& file_name) {
  Hive hive;
  hive.text_ = std::move(text);
  Lines lines(hive.text_);
  std::string_view line;
  // The header must be the exact first line; only a trailing CR is tolerated.
  if (!lines.Next(&line) || line != kHeader) {
    throw FileFormatError(
        file_name, "not a registry hive (first line must be \"" + std::string(kHeader) + "\")");
  }
  Key* key = nullptr;
  bool before_first_key = true;
  while (lines.Next(&line)) {
    std::size_t pos = 0;
    SkipBlanks(line, &pos);
    if (pos >= line.size()) continue;
    const char first = line[pos];
    if (first == '[') {
      ++pos;
      before_first_key = false;
      // Cleared before decoding, so values after a malformed header are dropped instead of going
      // to the previous key.
      key = nullptr;
      std::u16string path;
      if (!ParseEscaped(line, &pos, ']', &path)) continue;
      std::vector<std::string> parts = SplitKey(Utf16ToUtf8(path));
      const std::string folded = Folded(parts, parts.size());
      // try_emplace keeps the spelling of the first block. A later block with the same folded path
      // adds its values to the same entry.
      key = &hive.keys_.try_emplace(folded, Key{std::move(parts), {}}).first->second;
    } else if (first == '#') {
      // Only lines before the first key header count, and the last such line wins.
      if (before_first_key && line.substr(pos) == "#arch=win64") hive.win64_ = true;
      if (before_first_key && line.substr(pos) == "#arch=win32") hive.win64_ = false;
    } else if ((first == '"' || first == '@') && key != nullptr) {
      std::u16string name;
      // For '@' the name stays empty, which names the default value.
      ++pos;
      if (first == '"' && !ParseEscaped(line, &pos, '"', &name)) continue;
      SkipBlanks(line, &pos);
      if (pos >= line.size() || line[pos] != '=') continue;
      ++pos;
      SkipBlanks(line, &pos);
      HiveValue value;
      // ParseData may consume continuation lines, so the loop resumes after them.
      if (!ParseData(line, pos, &lines, &value)) continue;
      std::string utf8_name = Utf16ToUtf8(name);
      bool replaced = false;
      // A repeated name, compared without ASCII case, replaces the value but keeps the first
      // spelling and its position.
      for (Value& old : key->values) {
        if (EqualsIgnoringAsciiCase(old.name, utf8_name)) {
          old.value = std::move(value);
          replaced = true;
          break;
        }
      }
      if (!replaced) key->values.push_back(Value{std::move(utf8_name), std::move(value)});
    }
  }
  return hive;
}

const Hive::Key* Hive::FindAtOrBelow(const std::string& folded) const {
  if (auto it = keys_.find(folded); it != keys_.end()) return &it->second;
  // The keys below form one run in the order of folded paths: those that start with
  // "<folded>\" and a component.
  const std::string below = folded.empty() ? folded : folded + '\\';
  auto it = keys_.lower_bound(below);
  if (it != keys_.end() && it->first.compare(0, below.size(), below) == 0) return &it->second;
  return nullptr;
}

bool Hive::HasKey(std::string_view key) const {
  const std::vector<std::string> parts = SplitKey(key);
  // The empty path is the root and always exists.
  return parts.empty() || FindAtOrBelow(Folded(parts, parts.size())) != nullptr;
}

std::optional<HiveValue> Hive::FindValue(std::string_view key, std::string_view name) const {
  const std::vector<std::string> parts = SplitKey(key);
  // Unlike HasKey, only a key with its own block is found here, not a parent of one.
  auto it = keys_.find(Folded(parts, parts.size()));
  if (it == keys_.end()) return std::nullopt;
  for (const Value& value : it->second.values) {
    if (EqualsIgnoringAsciiCase(value.name, name)) return value.value;
  }
  return std::nullopt;
}

void Hive::AddKey(std::string_view key, std::int64_t unix_time) {
  std::vector<std::string> parts = SplitKey(key);
  // Takes the spelling of the longest part of the path that the hive has already.
  for (std::size_t count = parts.size(); count > 0; --count) {
    if (const Key* known = FindAtOrBelow(Folded(parts, count))) {
      for (std::size_t i = 0; i < count; ++i) parts[i] = known->parts[i];
      break;
    }
  }
  std::string block = "\n[";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Components are joined by an escaped backslash, which ParseEscaped decodes back to one.
    if (i > 0) block += "\\\\";
    // Brackets are escaped so a name cannot close the header early.
    AppendEscaped(parts[i], "[]", &block);
  }
  // FILETIME counts 100 ns ticks. For example, 1700000000 + 11644473600 gives 13344473600 s, times
  // 10^7 gives 133444736000000000.
  const std::uint64_t file_time =
      static_cast<std::uint64_t>(unix_time + kFileTimeEpochOffset) * 10000000u;
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "] %" PRId64 "\n#time=%" PRIx64 "\n", unix_time, file_time);
  block += stamp;
  // The block's leading "\n" then leaves one blank line before the header, even when the text
  // lacked a final newline.
  if (!text_.empty() && text_.back() != '\n') text_ += '\n';
  text_ += block;
  const std::string folded = Folded(parts, parts.size());
  // A key already in the map keeps its entry. The appended block adds no values.
  keys_.try_emplace(folded, Key{std::move(parts), {}});
}

std::vector<std::string> Hive::Keys() const {
  std::vector<std::string> keys;
  for (const auto& [folded, key] : keys_) {
    std::string path;
    // Paths come out in the order of their folded form, joined by single backslashes.
    for (const std::string& part : key.parts) path += (path.empty() ? "" : "\\") + part;
    keys.push_back(std::move(path));
  }
  return keys;
}

std::vector<std::string> Hive::ValueNames(std::string_view key) const {
  std::vector<std::string> names;
  const std::vector<std::string> parts = SplitKey(key);
  if (auto it = keys_.find(Folded(parts, parts.size())); it != keys_.end()) {
    for (const Value& value : it->second.values) names.push_back(value.name);
  }
  return names;
}

std::string TextOfStringData(std::string_view data) {
  std::u16string units;
  // The i + 1 bound drops an odd last byte, and the loop stops at the first NUL unit.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                                (static_cast<unsigned char>(data[i + 1]) << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return Utf16ToUtf8(units);
}

}  // namespace pdremo::win
