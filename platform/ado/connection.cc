/*
 * Connects an ADO-style connection to an ODBC session. The setters refuse to run while a session
 * exists. Open parses the stored string again on each connect, and Session and Query::ExecSQL open
 * the connection on demand before using it.
 */
#include "platform/ado/connection.h"

#include <cctype>

#include "platform/ado/connection_string.h"

namespace pdremo::ado {

namespace {

bool IsOdbcProvider(const std::string& provider) {
  std::string lower;
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  for (char c : provider) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "msdasql" || lower == "msdasql.1";
}

}  // namespace

void Connection::SetConnectionString(std::string text) {
  if (Connected()) throw Error("Operation is not allowed when the connection is open");
  connection_string_ = std::move(text);
}

void Connection::SetProvider(std::string provider) {
  if (Connected()) throw Error("Operation is not allowed when the connection is open");
  provider_ = std::move(provider);
}

void Connection::Open() {
  if (Connected()) return;
  auto pairs = ParseConnectionString(connection_string_);
  // A Provider named in the string wins over provider_, which is used only as the fallback.
  std::string provider = ConnectionStringValue(pairs, "Provider").value_or(provider_);
  if (!IsOdbcProvider(provider)) {
    throw Error("Provider '" + provider + "' is not supported; only the provider for ODBC " +
                "(MSDASQL) is");
  }
  // A missing key is passed on as an empty string, not as an error.
  session_ = driver_.Connect({ConnectionStringValue(pairs, "Data Source").value_or(""),
                              ConnectionStringValue(pairs, "User ID").value_or(""),
                              ConnectionStringValue(pairs, "Password").value_or("")});
}

odbc::Session& Connection::Session() {
  Open();
  return *session_;
}

void Query::ExecSQL() {
  if (!connection_) throw Error("Query has no connection");
  connection_->Session().Execute(SQL.Text());
}

}  // namespace pdremo::ado
