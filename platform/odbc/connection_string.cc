/*
 * Builds an ODBC connection string of DSN, UID, PWD and options, passing each value through
 * QuoteAttributeValue so that a value's ';' or '=' cannot start an attribute of its own.
 */
#include "platform/odbc/connection_string.h"

namespace pdremo::odbc {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void Append(std::string& out, std::string_view name, std::string_view value) {
  out.append(name);
  out += '=';
  out += QuoteAttributeValue(value);
  out += ';';
}

}  // namespace

std::string QuoteAttributeValue(std::string_view value) {
  bool needs_quotes = value.find_first_of(";{}=") != std::string_view::npos ||
                      (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())));
  if (!needs_quotes) return std::string(value);
  std::string quoted = "{";
  for (char c : value) {
    quoted += c;
    // A '}' is doubled so it cannot close the braces early: "a}b;" becomes "{a}}b;}".
    if (c == '}') quoted += '}';
  }
  quoted += '}';
  return quoted;
}

std::string BuildConnectionString(const ConnectionAttributes& attributes) {
  std::string out;
  // DSN is written even when empty; UID and PWD are written only when set.
  Append(out, "DSN", attributes.dsn);
  if (!attributes.user.empty()) Append(out, "UID", attributes.user);
  if (!attributes.password.empty()) Append(out, "PWD", attributes.password);
  for (const auto& [name, value] : attributes.options) Append(out, name, value);
  return out;
}

}  // namespace pdremo::odbc
