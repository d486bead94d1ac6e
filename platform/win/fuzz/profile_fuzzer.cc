// Input: section, key and value separated by NUL bytes, then the file's bytes. Checks that
// reading and writing take any bytes, and for texts that can be written as they are, that a
// write makes the value read back, changes no other key, and that writing again changes
// nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/fuzz/check.h"
#include "platform/win/profile_file.h"
#include "platform/win/text.h"

namespace pw = pdremo::win;

namespace {

std::string_view Take(std::string_view* input) {
  const std::size_t end = input->find('\0');
  const std::string_view part = input->substr(0, end);
  input->remove_prefix(end == std::string_view::npos ? input->size() : end + 1);
  return part;
}

bool IsBlank(char c) { return std::string_view(" \t\r\n\v\f").find(c) != std::string_view::npos; }

// A text that reads back as it was written: no line break, no blank at either end, and no
// first byte of a two-byte character at its end that could take the next byte.
bool Plain(std::string_view text) {
  if (text.empty()) return true;
  if (text.find_first_of("\r\n") != std::string_view::npos) return false;
  if (IsBlank(text.front()) || IsBlank(text.back())) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t length = pw::ProfileCharLength(text, pos);
    if (pos + length == text.size() && length == 1 &&
        static_cast<unsigned char>(text[pos]) >= 0x81) {
      return false;
    }
    pos += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view section = Take(&input);
  const std::string_view key = Take(&input);
  const std::string_view value = Take(&input);
  const std::string_view file = input;

  pw::FindProfileValue(file, section, key);
  const std::optional<std::string> other_before = pw::FindProfileValue(file, section, "other");
  pw::LimitProfileValue(file, 2047);
  const std::string written = pw::SetProfileValue(file, section, key, value);

  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  if (Plain(section) && Plain(key) && Plain(value) && !key.empty() && !quoted &&
      key.front() != '[' && key.find('=') == std::string_view::npos) {
    FUZZ_CHECK(pw::FindProfileValue(written, section, key) == std::string(value));
    FUZZ_CHECK(pw::SetProfileValue(written, section, key, value) == written);
    if (!pw::EqualsIgnoringAsciiCase(key, "other")) {
      FUZZ_CHECK(pw::FindProfileValue(written, section, "other") == other_before);
    }
  }
  return 0;
}
