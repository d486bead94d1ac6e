/*
 * Thin wrappers over the ODBC C API that turn each failing call into a thrown DatabaseError built
 * by ThrowDiagnostics from the handle's first diagnostic record. Handle owns one ODBC handle and
 * frees it on Reset or move. Environment, Connection and Statement each allocate theirs from the
 * parent they are given: environment, then connection, then statement. Statements run direct or
 * prepared with bound parameters, and results are read row by row through Fetch and column by
 * column through GetText.
 */
#include "platform/odbc/api.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/odbc/error.h"

namespace pdremo::odbc::api {

namespace {

// ODBC takes non-const SQLCHAR pointers even for input. Callers pass explicit lengths, so no
// terminating NUL is needed. When used as an output buffer, the argument is a writable
// std::string.
SQLCHAR* Chars(std::string_view text) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.data()));
}

// A failed environment has no parent to read diagnostics from, so a fixed message is thrown. For
// the other handle types the diagnostics sit on the parent, because the new handle never came into
// being.
SQLHANDLE Allocate(SQLSMALLINT type, SQLSMALLINT parent_type, SQLHANDLE parent) {
  SQLHANDLE handle = SQL_NULL_HANDLE;
  SQLRETURN rc = SQLAllocHandle(type, parent, &handle);
  if (!SQL_SUCCEEDED(rc)) {
    if (parent == SQL_NULL_HANDLE)
      throw DatabaseError("cannot allocate an ODBC environment", "", 0);
    ThrowDiagnostics(parent_type, parent);
  }
  return handle;
}

}  // namespace

// Only record 1 is read. If the message did not fit, SQLGetDiagRec reports SQL_SUCCESS_WITH_INFO
// with the full length. The message is then read again into length + 1 bytes, leaving room for the
// NUL.
void ThrowDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view context) {
  SQLCHAR state[6] = {0};
  SQLINTEGER native = 0;
  std::string message(SQL_MAX_MESSAGE_LENGTH, '\0');
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRec(handle_type, handle, 1, state, &native, Chars(message),
                               static_cast<SQLSMALLINT>(message.size()), &length);
  if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
    message.assign(static_cast<std::size_t>(length) + 1, '\0');
    rc = SQLGetDiagRec(handle_type, handle, 1, state, &native, Chars(message),
                       static_cast<SQLSMALLINT>(message.size()), &length);
  }
  if (SQL_SUCCEEDED(rc)) {
    // The length counts the whole message, so it is clamped to the buffer in case the second read
    // was still cut short.
    message.resize(std::min<std::size_t>(static_cast<std::size_t>(length), message.size()));
    // psqlODBC ends its messages with a line break.
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
      message.pop_back();
    }
  } else {
    message = "unknown ODBC error (no diagnostic record)";
  }
  if (!context.empty()) {
    message += ' ';
    message += context;
  }
  // state starts zeroed, so it stays a terminated (empty) string when no diagnostic record could
  // be read.
  throw DatabaseError(std::move(message), reinterpret_cast<const char*>(state), native);
}

// The old handle is freed before taking the other's. other is left holding a null handle, so
// resetting it frees nothing.
Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    Reset();
    type_ = std::exchange(other.type_, 0);
    handle_ = std::exchange(other.handle_, SQLHANDLE{});
  }
  return *this;
}

void Handle::Reset() noexcept {
  if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
  handle_ = SQL_NULL_HANDLE;
}

// The ODBC version must be declared on the environment before any connection is allocated from it.
Environment::Environment() : handle_(SQL_HANDLE_ENV, Allocate(SQL_HANDLE_ENV, 0, SQL_NULL_HANDLE)) {
  Check(SQLSetEnvAttr(get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
        SQL_HANDLE_ENV, get());
}

Connection::Connection(const Environment& environment)
    : handle_(SQL_HANDLE_DBC, Allocate(SQL_HANDLE_DBC, SQL_HANDLE_ENV, environment.get())) {}

// connected_ is only set after DriverConnect succeeds, so a handle that never connected is not
// disconnected.
Connection::~Connection() {
  if (connected_ && handle_.get() != SQL_NULL_HANDLE) SQLDisconnect(get());
}

void Connection::DriverConnect(const std::string& connection_string, std::string_view description) {
  SQLSMALLINT out_length = 0;
  // With no window handle and SQL_DRIVER_NOPROMPT, the driver fails instead of asking for missing
  // connection details. The description is added to the error message.
  SQLRETURN rc = SQLDriverConnect(get(), nullptr, Chars(connection_string),
                                  static_cast<SQLSMALLINT>(connection_string.size()), nullptr, 0,
                                  &out_length, SQL_DRIVER_NOPROMPT);
  Check(rc, SQL_HANDLE_DBC, get(), description);
  connected_ = true;
}

void Connection::SetAutocommit(bool on) {
  SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  Check(SQLSetConnectAttr(get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0),
        SQL_HANDLE_DBC, get());
}

void Connection::EndTransaction(bool commit) {
  Check(SQLEndTran(SQL_HANDLE_DBC, get(), commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC,
        get());
}

std::string Connection::InfoString(SQLUSMALLINT info_type) {
  std::string value(256, '\0');
  SQLSMALLINT length = 0;
  Check(SQLGetInfo(get(), info_type, value.data(), static_cast<SQLSMALLINT>(value.size()), &length),
        SQL_HANDLE_DBC, get());
  // length excludes the terminator. It is clamped to size - 1 when the value was longer than the
  // 256-byte buffer.
  value.resize(std::min<std::size_t>(static_cast<std::size_t>(length), value.size() - 1));
  return value;
}

SQLUSMALLINT Connection::InfoShort(SQLUSMALLINT info_type) {
  SQLUSMALLINT value = 0;
  Check(SQLGetInfo(get(), info_type, &value, sizeof value, nullptr), SQL_HANDLE_DBC, get());
  return value;
}

Statement::Statement(const Connection& connection)
    : handle_(SQL_HANDLE_STMT, Allocate(SQL_HANDLE_STMT, SQL_HANDLE_DBC, connection.get())) {}

void Statement::ExecDirect(std::string_view statement) {
  SQLRETURN rc = SQLExecDirect(get(), Chars(statement), static_cast<SQLINTEGER>(statement.size()));
  // ODBC 3 returns SQL_NO_DATA for an update or delete that matched no rows; that is not an error.
  if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, get());
}

void Statement::Prepare(std::string_view statement) {
  Check(SQLPrepare(get(), Chars(statement), static_cast<SQLINTEGER>(statement.size())),
        SQL_HANDLE_STMT, get());
}

void Statement::Execute() {
  SQLRETURN rc = SQLExecute(get());
  if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, get());
}

SQLSMALLINT Statement::NumResultCols() {
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(get(), &count), SQL_HANDLE_STMT, get());
  return count;
}

std::string Statement::ColumnName(SQLUSMALLINT column) {
  // Only the name is asked for: psqlODBC answers a column's type, size or nullability of a
  // streamed result with a catalogue query of its own, a round trip for every table.
  std::string name(256, '\0');
  SQLSMALLINT length = 0;
  Check(SQLDescribeCol(get(), column, Chars(name), static_cast<SQLSMALLINT>(name.size()), &length,
                       nullptr, nullptr, nullptr, nullptr),
        SQL_HANDLE_STMT, get());
  // Same retry as the diagnostics: a name of 300 bytes reports length 300, so the second call gets
  // a 301-byte buffer.
  if (length >= static_cast<SQLSMALLINT>(name.size())) {
    name.assign(static_cast<std::size_t>(length) + 1, '\0');
    Check(SQLDescribeCol(get(), column, Chars(name), static_cast<SQLSMALLINT>(name.size()), &length,
                         nullptr, nullptr, nullptr, nullptr),
          SQL_HANDLE_STMT, get());
  }
  name.resize(static_cast<std::size_t>(length));
  return name;
}

bool Statement::Fetch() {
  SQLRETURN rc = SQLFetch(get());
  if (rc == SQL_NO_DATA) return false;
  Check(rc, SQL_HANDLE_STMT, get());
  return true;
}

std::optional<std::string> Statement::GetText(SQLUSMALLINT column) {
  std::string text;
  char buffer[4096];
  for (;;) {
    SQLLEN indicator = 0;
    // Example: a 10000-byte value comes back as 4095, then 4095 (both flagged 01004), then 1810
    // bytes with SQL_SUCCESS. NULL shows on the first piece; an empty value gives indicator 0 and
    // returns "".
    SQLRETURN rc = SQLGetData(get(), column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;  // every piece has been read
    Check(rc, SQL_HANDLE_STMT, get());
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    // A piece fills the buffer but its terminating NUL when more is to come (01004).
    bool truncated = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer);
    if (rc == SQL_SUCCESS_WITH_INFO && truncated) {
      text.append(buffer, sizeof buffer - 1);
      continue;
    }
    text.append(buffer, static_cast<std::size_t>(indicator));
    break;
  }
  return text;
}

SQLLEN Statement::RowCount() {
  SQLLEN count = -1;  // psqlODBC leaves it untouched after DDL
  Check(SQLRowCount(get(), &count), SQL_HANDLE_STMT, get());
  return count;
}

// SQL_CLOSE drops only the open cursor; the prepared statement and its bound parameters remain for
// the next Execute.
void Statement::CloseCursor() { Check(SQLFreeStmt(get(), SQL_CLOSE), SQL_HANDLE_STMT, get()); }

void Statement::SetAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  Check(SQLSetStmtAttr(get(), attribute, value, length), SQL_HANDLE_STMT, get());
}

void Statement::BindParameter(SQLUSMALLINT number, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                              SQLULEN column_size, SQLPOINTER buffer, SQLLEN buffer_length,
                              SQLLEN* indicators) {
  // The decimal digits are always 0. The buffer and indicators are read at execution time, so they
  // must stay valid until then.
  Check(SQLBindParameter(get(), number, SQL_PARAM_INPUT, c_type, sql_type, column_size, 0, buffer,
                         buffer_length, indicators),
        SQL_HANDLE_STMT, get());
}

void Statement::ResetParameters() {
  // Unbinds every parameter, so the next statement's bindings start from none.
  Check(SQLFreeStmt(get(), SQL_RESET_PARAMS), SQL_HANDLE_STMT, get());
}

}  // namespace pdremo::odbc::api
