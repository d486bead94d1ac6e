// The database component: one connection to an account set, opened as the ODBC data source
// named by its alias, with the login and password of its parameter lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/strings.h"
#include "platform/bde/session.h"
#include "platform/odbc/session.h"

namespace pdremo::bde {

// A component that holds a result open on a Database (a query, a table); the database closes
// it when the database closes.
class DataSet {
 public:
  virtual ~DataSet() = default;
  // Releases the result; never throws.
  virtual void Close() = 0;
};

class Database {
 public:
  // Registers with the session, which must outlive it.
  explicit Database(Session& session);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The name that queries and tables use to reach this database. Throws Error when connected.
  void SetDatabaseName(std::string name);
  const std::string& DatabaseName() const { return database_name_; }
  // The ODBC data source to open. Throws Error when connected.
  void SetAliasName(std::string alias);
  const std::string& AliasName() const { return alias_name_; }
  // Kept as a setting; no login dialog is ever shown.
  void SetLoginPrompt(bool prompt) { login_prompt_ = prompt; }
  bool LoginPrompt() const { return login_prompt_; }

  // "USER NAME=<login>" and "Password=<password>" lines (names without letter case); read
  // when the database opens.
  Strings Params;

  // Connects; nothing happens when connected. Throws odbc::DatabaseError (naming the alias and
  // the login, never the password).
  void Open();
  // Closes every data set open on it, then the connection; nothing happens when closed.
  void Close();
  bool Connected() const { return connection_ != nullptr; }

  // An explicit transaction on the open connection (the database is opened first when closed):
  // statements run through it are kept by Commit and undone by Rollback; each ends the
  // transaction. One rule on every engine: a statement run inside the transaction (a query's
  // ExecSQL or Open, a table copy) that fails undoes only itself, whatever the reason, and the
  // transaction stays open with everything before it. Commit ends the transaction also when it
  // fails: then nothing of it is kept and the engine's error is thrown, so there is nothing
  // left to roll back. StartTransaction inside a transaction starts a nested one, which Commit
  // and Rollback end first: its Commit keeps what it did for the enclosing transaction to keep
  // or undo, its Rollback undoes only what it did, and either leaves the enclosing one open.
  // Throws odbc::DatabaseError, and Error for Commit or Rollback without a transaction.
  // Closing the database ends every open transaction without keeping it.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const { return transactions_ > 0; }

  // The open connection, opening the database first with its current settings when closed.
  odbc::Session& Connection();

  // Data sets open on this database register here so that Close closes them.
  void AttachDataSet(DataSet* data_set);
  void DetachDataSet(DataSet* data_set);

 private:
  void RequireClosed() const;

  Session& session_;
  std::string database_name_;
  std::string alias_name_;
  bool login_prompt_ = true;
  std::unique_ptr<odbc::Session> connection_;
  int transactions_ = 0;  // open transactions, nested ones included
  std::vector<DataSet*> data_sets_;
};

}  // namespace pdremo::bde
