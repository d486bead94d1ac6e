// The Driver and Session over unixODBC (api.h).
#include <memory>
#include <utility>

#include "platform/odbc/api.h"
#include "platform/odbc/batch.h"
#include "platform/odbc/session.h"

namespace pdremo::odbc {

namespace {

class OdbcCursor : public Cursor {
 public:
  OdbcCursor(api::Statement statement, SQLSMALLINT columns) : statement_(std::move(statement)) {
    names_.reserve(columns);
    for (SQLSMALLINT i = 1; i <= columns; ++i) {
      names_.push_back(statement_.ColumnName(static_cast<SQLUSMALLINT>(i)));
    }
  }
  ~OdbcCursor() override {
    // Closing first lets psqlODBC end the cursor's own transaction before the handle goes.
    Guarded([&] { statement_.CloseCursor(); });
  }

  const std::vector<std::string>& ColumnNames() const override { return names_; }

  bool Fetch() override {
    if (done_) return false;
    if (!statement_.Fetch()) {
      done_ = true;
      row_.clear();
      return false;
    }
    row_.clear();
    for (std::size_t i = 1; i <= names_.size(); ++i) {
      row_.push_back(statement_.GetText(static_cast<SQLUSMALLINT>(i)));
    }
    return true;
  }

  const std::vector<Field>& Row() const override { return row_; }

 private:
  api::Statement statement_;
  std::vector<std::string> names_;
  std::vector<Field> row_;
  bool done_ = false;
};

class OdbcSession : public Session {
 public:
  OdbcSession(std::shared_ptr<api::Environment> environment, api::Connection connection)
      : environment_(std::move(environment)), connection_(std::move(connection)) {}

  ~OdbcSession() override {
    // A connection in a transaction refuses to disconnect.
    if (in_transaction_) Guarded([&] { Rollback(); });
  }

  void Execute(std::string_view statement) override {
    inserter_.Reset();
    api::Statement handle(connection_);
    handle.ExecDirect(statement);
  }

  std::unique_ptr<Cursor> OpenCursor(std::string_view statement) override {
    inserter_.Reset();
    api::Statement handle(connection_);
    handle.ExecDirect(statement);
    SQLSMALLINT columns = handle.NumResultCols();
    if (columns == 0) throw Error("the statement returned no result set");
    return std::make_unique<OdbcCursor>(std::move(handle), columns);
  }

  void InsertBatch(std::string_view statement, std::span<const ValueType> types,
                   std::span<const ValueRow> rows) override {
    CheckBatch(types, rows);
    if (rows.empty()) return;
    if (dbms_name_.empty()) dbms_name_ = connection_.InfoString(SQL_DBMS_NAME);
    if (in_transaction_) {
      inserter_.Run(connection_, dbms_name_, statement, types, rows);
      return;
    }
    Begin();
    try {
      inserter_.Run(connection_, dbms_name_, statement, types, rows);
      Commit();
    } catch (...) {
      Guarded([&] { Rollback(); });
      throw;
    }
  }

  void Begin() override {
    inserter_.Reset();
    connection_.SetAutocommit(false);
    in_transaction_ = true;
  }

  void Commit() override { EndTransaction(true); }
  void Rollback() override { EndTransaction(false); }

  EngineInfo Info() override {
    EngineInfo info;
    info.dbms_name = connection_.InfoString(SQL_DBMS_NAME);
    info.identifier_quote = connection_.InfoString(SQL_IDENTIFIER_QUOTE_CHAR);
    if (info.identifier_quote == " ") info.identifier_quote.clear();  // "no quoting" in ODBC
    switch (connection_.InfoShort(SQL_IDENTIFIER_CASE)) {
      case SQL_IC_UPPER:
        info.identifier_case = IdentifierCase::kUpper;
        break;
      case SQL_IC_LOWER:
        info.identifier_case = IdentifierCase::kLower;
        break;
      case SQL_IC_SENSITIVE:
        info.identifier_case = IdentifierCase::kSensitive;
        break;
      default:
        info.identifier_case = IdentifierCase::kMixed;
        break;
    }
    return info;
  }

 private:
  void EndTransaction(bool commit) {
    inserter_.Reset();
    // Autocommit goes back on even when the end of the transaction failed, so the session is
    // not left in a transaction nobody knows of.
    in_transaction_ = false;
    try {
      connection_.EndTransaction(commit);
    } catch (...) {
      Guarded([&] { connection_.SetAutocommit(true); });
      throw;
    }
    connection_.SetAutocommit(true);
  }

  std::shared_ptr<api::Environment> environment_;  // outlives the connection
  api::Connection connection_;
  bool in_transaction_ = false;
  std::string dbms_name_;  // read on the first batched insert
  // Keeps the statement of consecutive batched inserts; any other statement ends that.
  BatchInserter inserter_;
};

class OdbcDriver : public Driver {
 public:
  std::unique_ptr<Session> Connect(const ConnectionAttributes& attributes) override {
    if (!environment_) environment_ = std::make_shared<api::Environment>();
    // Results stream instead of being read whole at execute, so a probe nobody reads costs the
    // same on any table; psqlODBC's blocks stay small for the same reason.
    ConnectionAttributes with_options = attributes;
    with_options.options.emplace_back("StepAPI", "1");
    with_options.options.emplace_back("UseDeclareFetch", "1");
    with_options.options.emplace_back("Fetch", "20");
    api::Connection connection(*environment_);
    connection.DriverConnect(
        BuildConnectionString(with_options),
        "(data source \"" + attributes.dsn + "\", user \"" + attributes.user + "\")");
    return std::make_unique<OdbcSession>(environment_, std::move(connection));
  }

 private:
  std::shared_ptr<api::Environment> environment_;
};

}  // namespace

std::unique_ptr<Driver> MakeOdbcDriver() { return std::make_unique<OdbcDriver>(); }

}  // namespace pdremo::odbc
