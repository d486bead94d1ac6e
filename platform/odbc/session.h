// The seam between the components and the database engines: a Driver opens Sessions, a
// Session runs statement texts. The real implementation goes through unixODBC; a test double
// derives from DriverWrapper/SessionWrapper (wrapper.h) and overrides what it needs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/odbc/connection_string.h"
#include "platform/odbc/error.h"

namespace pdremo::odbc {

// One field as text (UTF-8); std::nullopt is NULL, distinct from the empty text.
using Field = std::optional<std::string>;

// A result being read row by row. Must not outlive the Session that opened it.
class Cursor {
 public:
  virtual ~Cursor() = default;
  // Column names of the result, in their order.
  virtual const std::vector<std::string>& ColumnNames() const = 0;
  // Moves to the next row; false once past the last row (and on every later call).
  // Throws DatabaseError.
  virtual bool Fetch() = 0;
  // The fields of the row that the last successful Fetch moved to, one per column.
  virtual const std::vector<Field>& Row() const = 0;
};

// A parameter value of a batched insert.
struct Binary {
  std::vector<std::uint8_t> bytes;
  bool operator==(const Binary&) const = default;
};
using Value = std::variant<std::monostate /* NULL */, std::string, std::int64_t, double, Binary>;
using ValueRow = std::vector<Value>;

// The type of one parameter column of a batched insert; every value of the column is of this
// type or NULL (std::monostate).
enum class ValueType { kText, kInteger, kDouble, kBinary };

enum class IdentifierCase { kUpper, kLower, kSensitive, kMixed };

struct EngineInfo {
  std::string dbms_name;         // SQL_DBMS_NAME, e.g. "SQLite", "PostgreSQL"
  std::string identifier_quote;  // e.g. "\""; empty when the engine has none
  IdentifierCase identifier_case = IdentifierCase::kMixed;
};

// One open connection. Statements are UTF-8 text, sent as they are (no parameter markers
// except in InsertBatch). Every failure is a DatabaseError carrying the engine's diagnostics.
class Session {
 public:
  virtual ~Session() = default;

  // Runs one statement and discards any result. A searched UPDATE or DELETE that matches no
  // row is success.
  virtual void Execute(std::string_view statement) = 0;

  // Runs one statement and returns its result, read row by row as the caller fetches (a result
  // that is not read is not pulled from the engine). Throws DatabaseError when the statement
  // fails, and Error when it yields no result (the statement has run all the same).
  virtual std::unique_ptr<Cursor> OpenCursor(std::string_view statement) = 0;

  // Runs the statement (an INSERT with one '?' per column) once for every row, with the values
  // bound as parameters of the given types, as one statement: everything or, on a failure,
  // nothing is inserted (in a transaction of its own, or as a statement of the open one). Rows may
  // reach the engine several at a time: when the statement ends with its VALUES group of markers,
  // the engine may receive that group repeated, one row per group, in the rows' order. Throws
  // DatabaseError; throws Error (before anything runs) when a row's size differs from types'
  // or a value does not match its column's type.
  virtual void InsertBatch(std::string_view statement, std::span<const ValueType> types,
                           std::span<const ValueRow> rows) = 0;

  // What a statement that fails inside a transaction undoes.
  enum class Undo {
    // Only what it did: the transaction stays open with everything before it, whatever the
    // reason of the failure (a syntax error, a refused value, a missing table). Costs a
    // savepoint round trip per statement, but for those of a nested transaction that run
    // before anything of it has taken effect (a failure there rolls back to its own start).
    kStatement,
    // Nothing by itself: the caller rolls the transaction back, and until then PostgreSQL
    // refuses every statement. For a unit that takes effect whole or not at all.
    kTransaction,
  };

  // Explicit transaction. Begin turns autocommit off; Commit and Rollback end the transaction
  // and turn autocommit back on. A failed Execute, OpenCursor or InsertBatch inside it undoes
  // what `undo` says. (A failure while a result's rows are read, after OpenCursor has
  // returned, is no statement of its own: on PostgreSQL the transaction then refuses every
  // statement until it is rolled back.)
  // Begin inside a transaction opens a nested one, with its own `undo`: its Commit keeps what
  // it did in the enclosing transaction, its Rollback undoes only that, and either leaves the
  // enclosing transaction open. Commit of the outermost transaction ends it also when it
  // fails: then nothing of it is kept, and the failure is thrown.
  // Throws DatabaseError; Commit and Rollback throw Error when no transaction is open.
  virtual void Begin(Undo undo) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;

  // What the engine says of itself. Throws DatabaseError.
  virtual EngineInfo Info() = 0;
};

class Driver {
 public:
  virtual ~Driver() = default;
  // Opens a connection. Throws DatabaseError naming the data source and the user (never the
  // password) when the connection cannot be made.
  virtual std::unique_ptr<Session> Connect(const ConnectionAttributes& attributes) = 0;
};

// The driver over unixODBC. Connections go through SQLDriverConnect with the attributes of
// BuildConnectionString, followed by the options that make SQLite's and psqlODBC's results
// stream (StepAPI=1; UseDeclareFetch=1 with Fetch=20 rows a block) and the one that turns
// psqlODBC's own rollback on errors off (Protocol=7.4-0): the session undoes a failed step with
// savepoints of its own, where psqlODBC would roll back the whole transaction on a syntax
// error. Each driver ignores the other's options. The ODBC environment is made on the first
// Connect, so ODBCINI/ODBCSYSINI must be set before.
std::unique_ptr<Driver> MakeOdbcDriver();

}  // namespace pdremo::odbc
