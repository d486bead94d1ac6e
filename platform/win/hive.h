// A registry hive file as Wine keeps it: text, one block per key. Parsed for lookups, and
// extended only by appending key blocks, so every byte read stays as it was.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdremo::win {

// Registry value types as Windows numbers them.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

struct HiveValue {
  std::uint32_t type = 0;
  // The bytes as the registry holds them: strings as UTF-16LE with their final NUL.
  std::string data;
};

// Key paths are UTF-8 texts of components joined by backslashes, relative to the hive's root
// (the empty path); empty components are ignored. Key and value names match without ASCII
// letter case.
class Hive {
 public:
  // Parses the text of a hive file. Throws FileFormatError naming `file_name` when the first
  // line is not "WINE REGISTRY Version 2"; lines it cannot make sense of are skipped, as
  // Wine skips them.
  static Hive Parse(std::string text, const std::string& file_name);

  // True when the hive says "#arch=win64" before its first key.
  bool win64() const { return win64_; }

  // True for the root, for every key that has a block and for every parent of one.
  bool HasKey(std::string_view key) const;

  // The value as the last line that sets it in the key's blocks states it; nullopt when the
  // key or the value is missing. The default value is named by the empty text.
  std::optional<HiveValue> FindValue(std::string_view key, std::string_view name) const;

  // Appends an empty block for `key` in Wine's format, stamped with `unix_time`. Components
  // that exist keep the spelling the hive has for them.
  void AddKey(std::string_view key, std::int64_t unix_time);

  // Every key that has a block, in the spelling of its first block, and its value names.
  std::vector<std::string> Keys() const;
  std::vector<std::string> ValueNames(std::string_view key) const;

  // The hive's text: what was parsed, followed by what was appended.
  const std::string& text() const { return text_; }

 private:
  struct Value {
    std::string name;
    HiveValue value;
  };
  struct Key {
    std::vector<std::string> parts;
    std::vector<Value> values;
  };

  // The key whose folded path equals `folded` or lies below it, or nullptr.
  const Key* FindAtOrBelow(const std::string& folded) const;

  std::string text_;
  bool win64_ = false;
  std::map<std::string, Key> keys_;  // by folded path
};

// The text of string data (REG_SZ, REG_EXPAND_SZ): the UTF-16LE units up to the first NUL,
// as UTF-8; an odd last byte is ignored.
std::string TextOfStringData(std::string_view data);

}  // namespace pdremo::win
