// The ADO-style connection and query: an OLE DB connection string for the provider for ODBC,
// opened as the ODBC data source it names.
#pragma once

#include <memory>
#include <string>

#include "platform/base/strings.h"
#include "platform/odbc/session.h"

namespace pdremo::ado {

class Connection {
 public:
  // The driver must outlive the connection.
  explicit Connection(odbc::Driver& driver) : driver_(driver) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Throws Error when connected.
  void SetConnectionString(std::string text);
  const std::string& ConnectionString() const { return connection_string_; }
  // The provider used when the connection string names none. Throws Error when connected.
  void SetProvider(std::string provider);
  const std::string& Provider() const { return provider_; }
  // Kept as a setting; no login dialog is ever shown.
  void SetLoginPrompt(bool prompt) { login_prompt_ = prompt; }
  bool LoginPrompt() const { return login_prompt_; }

  // Connects to the ODBC data source of "Data Source" with "User ID" and "Password"; other
  // keys are not passed on. Nothing happens when connected. Throws Error when the string
  // cannot be parsed or the provider is not "MSDASQL" or "MSDASQL.1" (letter case ignored),
  // odbc::DatabaseError when the connection fails (naming the data source and the user, never
  // the password).
  void Open();
  // Nothing happens when closed.
  void Close() { session_.reset(); }
  bool Connected() const { return session_ != nullptr; }

  // The open connection, opening it first when closed.
  odbc::Session& Session();

 private:
  odbc::Driver& driver_;
  std::string connection_string_;
  std::string provider_ = "MSDASQL.1";
  bool login_prompt_ = true;
  std::unique_ptr<odbc::Session> session_;
};

class Query {
 public:
  void SetConnection(Connection* connection) { connection_ = connection; }
  Connection* GetConnection() const { return connection_; }

  // The statement's lines; the text sent is every line followed by CR LF, the last one too.
  Strings SQL;

  // ExecSQL keeps no result open, so there is nothing to release.
  void Close() {}
  // Runs the statement on the connection, opening the connection when closed. Throws Error
  // when no connection is set, and what the connection and the engine throw.
  void ExecSQL();

 private:
  Connection* connection_ = nullptr;
};

}  // namespace pdremo::ado
