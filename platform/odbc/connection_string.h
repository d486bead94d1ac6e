// ODBC connection strings, built so that a value can never add an attribute of its own.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdremo::odbc {

// What a connection is opened with: a data source name, a login and a password, and driver
// options appended after them (name, value).
struct ConnectionAttributes {
  ConnectionAttributes() = default;
  ConnectionAttributes(std::string dsn_in, std::string user_in = {}, std::string password_in = {},
                       std::vector<std::pair<std::string, std::string>> options_in = {})
      : dsn(std::move(dsn_in)),
        user(std::move(user_in)),
        password(std::move(password_in)),
        options(std::move(options_in)) {}

  std::string dsn;
  std::string user;
  std::string password;
  std::vector<std::pair<std::string, std::string>> options;
};

// One attribute value as it goes into a connection string: a value holding ';', '{', '}', '='
// or a leading or trailing blank is wrapped in braces with every '}' doubled; any other value
// is returned as it is (psqlODBC keeps the braces of a quoted UID or DSN, so plain values must
// stay plain).
std::string QuoteAttributeValue(std::string_view value);

// "DSN=<dsn>;UID=<user>;PWD=<password>;" followed by "<name>=<value>;" for every option, each
// value through QuoteAttributeValue. UID and PWD are left out when empty.
std::string BuildConnectionString(const ConnectionAttributes& attributes);

}  // namespace pdremo::odbc
