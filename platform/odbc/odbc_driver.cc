// The Driver and Session over unixODBC (api.h).
#include <memory>
#include <optional>
#include <utility>

#include "platform/odbc/api.h"
#include "platform/odbc/batch.h"
#include "platform/odbc/on_unwind.h"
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
    if (!units_.empty()) Guarded([&] { EndTransaction(false); });
  }

  void Execute(std::string_view statement) override {
    inserter_.Reset();
    AsOneStep([&] { RunPlain(statement); });
  }

  std::unique_ptr<Cursor> OpenCursor(std::string_view statement) override {
    inserter_.Reset();
    std::unique_ptr<Cursor> cursor;
    AsOneStep([&] {
      api::Statement handle(connection_);
      handle.ExecDirect(statement);
      SQLSMALLINT columns = handle.NumResultCols();
      if (columns == 0) throw Error("the statement returned no result set");
      cursor = std::make_unique<OdbcCursor>(std::move(handle), columns);
    });
    return cursor;
  }

  void InsertBatch(std::string_view statement, std::span<const ValueType> types,
                   std::span<const ValueRow> rows) override {
    CheckBatch(types, rows);
    if (rows.empty()) return;
    if (dbms_name_.empty()) dbms_name_ = connection_.InfoString(SQL_DBMS_NAME);
    if (!units_.empty()) {
      AsOneStep([&] { inserter_.Run(connection_, dbms_name_, statement, types, rows); });
      return;
    }
    Begin(Undo::kTransaction);
    try {
      inserter_.Run(connection_, dbms_name_, statement, types, rows);
    } catch (...) {
      Guarded([&] { Rollback(); });
      throw;
    }
    Commit();
  }

  // A nested transaction is a savepoint, which changes no table: the batched insert keeps its
  // statement for the next batch of a copy.
  void Begin(Undo undo) override {
    if (units_.empty()) {
      inserter_.Reset();
      connection_.SetAutocommit(false);
    } else {
      Internal("SAVEPOINT " + UnitName());
      units_.back().holds_work = true;  // what the nested one keeps becomes the enclosing one's
    }
    // The outermost transaction counts as holding work from its start: its first statement
    // keeps its mark, or psqlODBC would send its BEGIN in that statement's message and the
    // statement would no longer reach the engine as a message of its own.
    units_.push_back({undo, units_.empty()});
    step_mark_ready_ = false;
  }

  void Commit() override {
    RequireTransaction();
    step_mark_ready_ = false;
    if (units_.size() > 1) {
      units_.pop_back();
      Internal("RELEASE SAVEPOINT " + UnitName());
    } else {
      EndTransaction(true);
    }
  }

  // A nested transaction rolls back to its savepoint and leaves it in place: the engines
  // destroy it with the enclosing transaction's end, or with the rollback to or release of
  // any savepoint set before it, and a later savepoint of the same name stands above it, so
  // releasing it would be a round trip that changes nothing.
  void Rollback() override {
    RequireTransaction();
    step_mark_ready_ = false;
    if (units_.size() > 1) {
      units_.pop_back();
      inserter_.Reset();  // what its statement refers to may be gone
      Internal("ROLLBACK TO SAVEPOINT " + UnitName());
    } else {
      EndTransaction(false);
    }
  }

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
  // The savepoint of the innermost nested transaction (the one to begin, or the one just
  // ended); the step mark is the savepoint before each statement.
  std::string UnitName() const { return "pdremo_unit" + std::to_string(units_.size()); }
  static constexpr const char* kStepMark = "pdremo_step";

  void RequireTransaction() const {
    if (units_.empty()) throw Error("No transaction is active");
  }

  // A statement of the session's own, sent as it is.
  void Internal(const std::string& statement) { RunPlain(statement); }

  // Runs a statement whose result nobody reads on the one handle kept for such statements:
  // a handle of its own would cost the driver manager and the driver more client time than
  // the statement's own call. A result it may have (a SELECT run as a statement) is closed.
  void RunPlain(std::string_view statement) {
    if (!plain_) plain_.emplace(connection_);
    plain_->ExecDirect(statement);
    plain_->CloseCursor();
  }

  // Runs one statement's call. Inside a transaction that undoes failed statements alone, a
  // failure is undone back to a savepoint that stands right before the statement:
  // - In a nested transaction that nothing has taken effect in yet, that is its own savepoint:
  //   no statement of it can be lost, so its first statement needs no other.
  // - Else a step mark (a savepoint) comes first and a failure rolls back to it, which undoes
  //   the statement alone on every engine. A mark is never released: the engines keep marks
  //   of one name as a stack, rolling back to the latest, and the end of the transaction
  //   releases them all, so a mark costs one round trip (and a transaction holds as many
  //   marks as statements; the transactions here hold a handful). The mark that a failure
  //   rolled back to stands right before the next statement, which needs no other.
  // Outside a transaction, a failure may leave a transaction that psqlODBC opened by itself
  // for a streamed result in its failed state (its own rollback on errors is off); ending any
  // transaction there puts the connection back.
  template <typename Fn>
  void AsOneStep(Fn&& step) {
    if (units_.empty()) {
      OnUnwind repair([&] {
        Guarded([&] {
          connection_.SetAutocommit(false);
          connection_.EndTransaction(false);
        });
        Guarded([&] { connection_.SetAutocommit(true); });
      });
      step();
      return;
    }
    Unit& unit = units_.back();
    const bool alone = unit.undo == Undo::kStatement;
    const bool marked = alone && unit.holds_work;
    if (marked && !step_mark_ready_) {
      Internal(std::string("SAVEPOINT ") + kStepMark);
      step_mark_ready_ = true;
    }
    {
      OnUnwind undo([&] {
        inserter_.Reset();  // what its statement refers to may be gone
        if (marked) {
          step_mark_ready_ =
              !Guarded([&] { Internal(std::string("ROLLBACK TO SAVEPOINT ") + kStepMark); });
        } else if (alone) {
          Guarded([&] {
            Internal("ROLLBACK TO SAVEPOINT pdremo_unit" + std::to_string(units_.size() - 1));
          });
        }
      });
      step();
    }
    step_mark_ready_ = false;
    unit.holds_work = true;
  }

  void EndTransaction(bool commit) {
    inserter_.Reset();
    // The session leaves its transaction whatever happens: autocommit goes back on, and a
    // commit that failed is followed by a rollback of what the engine may still hold, so that
    // no transaction outlives the call and nobody needs to roll back after it.
    units_.clear();
    step_mark_ready_ = false;
    try {
      connection_.EndTransaction(commit);
    } catch (...) {
      if (commit) Guarded([&] { connection_.EndTransaction(false); });
      Guarded([&] { connection_.SetAutocommit(true); });
      throw;
    }
    connection_.SetAutocommit(true);
  }

  // The transaction or a nested one.
  struct Unit {
    Undo undo;
    // Something of it may have taken effect: a statement did, or a nested one began.
    bool holds_work;
  };

  std::shared_ptr<api::Environment> environment_;  // outlives the connection
  api::Connection connection_;
  std::optional<api::Statement> plain_;  // made on the first statement run through RunPlain
  std::vector<Unit> units_;              // the transaction, then each nested one; empty outside
  bool step_mark_ready_ = false;  // the latest step mark stands right before the next statement
  std::string dbms_name_;         // read on the first batched insert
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
    // The session undoes failed statements itself (AsOneStep); psqlODBC's own handling would
    // roll back the whole transaction on a syntax error.
    with_options.options.emplace_back("Protocol", "7.4-0");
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
