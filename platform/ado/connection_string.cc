/*
 * Parses connection strings into key and value pairs, looks up a key, and quotes values so that
 * they parse back unchanged. The parser walks the text once by index. For each pair it reads a key
 * up to a single '=', and then either a quoted value or everything up to the next ';'.
 */
#include "platform/ado/connection_string.h"

#include <cctype>

#include "platform/base/error.h"

namespace pdremo::ado {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

[[noreturn]] void Invalid(std::string_view why) {
  throw Error("Invalid connection string: " + std::string(why));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseConnectionString(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // Blanks and semicolons between pairs are skipped, so ";;" or a trailing ';' adds no pair.
    if (IsSpace(text[i]) || text[i] == ';') {
      ++i;
      continue;
    }
    // Key, up to the first single '='.
    std::string key;
    for (;;) {
      if (i >= n || text[i] == ';') Invalid("a key without '='");
      if (text[i] == '=') {
        // A doubled '=' is part of the key, so "a==b=c" gives the key "a=b" and the value "c".
        if (i + 1 < n && text[i + 1] == '=') {
          key += '=';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      key += text[i++];
    }
    while (i < n && IsSpace(text[i]) && text[i] != ';') ++i;
    std::string value;
    if (i < n && (text[i] == '"' || text[i] == '\'')) {
      const char quote = text[i++];
      for (;;) {
        if (i >= n) Invalid("a quote that is not closed");
        if (text[i] == quote) {
          // A doubled quote inside a quoted value stands for one quote, so 'it''s' reads as it's.
          if (i + 1 < n && text[i + 1] == quote) {
            value += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += text[i++];
      }
      while (i < n && IsSpace(text[i])) ++i;
      // After the closing quote only blanks may follow before a ';' or the end of the text.
      if (i < n && text[i] != ';') Invalid("text after a closing quote");
    } else {
      std::size_t end = text.find(';', i);
      if (end == std::string_view::npos) end = n;
      // An unquoted value may hold '=' or quote characters, so "k=a=b" gives the value "a=b".
      value = std::string(Trim(text.substr(i, end - i)));
      i = end;
    }
    pairs.emplace_back(std::string(Trim(key)), std::move(value));
  }
  return pairs;
}

std::optional<std::string> ConnectionStringValue(
    const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view key) {
  std::optional<std::string> found;
  for (const auto& [k, v] : pairs) {
    if (!SameKey(k, key)) continue;
    found = v;
    // For any other key the loop keeps overwriting the result, so the last occurrence wins.
    if (SameKey(key, "Provider")) break;
  }
  return found;
}

std::string QuoteConnectionStringValue(std::string_view value) {
  bool needs_quotes = value.find_first_of(";=\"'") != std::string_view::npos ||
                      (!value.empty() && (IsSpace(value.front()) || IsSpace(value.back())));
  if (!needs_quotes) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    quoted += c;
    // Doubling each double quote matches how the parser reads a doubled quote.
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

}  // namespace pdremo::ado
