// Thin move-only RAII layer over the ODBC C API of unixODBC, narrow functions only (UTF-8
// text throughout). The only header of pdremo that includes <sql.h>; used inside this folder.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <string_view>

namespace pdremo::odbc::api {

// Reads the first diagnostic record of the handle (right after the failing call, before any
// other call on it clears it) and throws DatabaseError with its message, SQLSTATE and native
// code; `context` is appended to the message when not empty. The one place where ODBC errors
// become exceptions.
[[noreturn]] void ThrowDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle,
                                   std::string_view context = {});

// Throws (ThrowDiagnostics) unless rc is SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
inline void Check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle,
                  std::string_view context = {}) {
  if (!SQL_SUCCEEDED(rc)) ThrowDiagnostics(handle_type, handle, context);
}

// Owns one ODBC handle and frees it on destruction; move-only.
class Handle {
 public:
  Handle() = default;
  Handle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
  Handle(Handle&& other) noexcept { *this = std::move(other); }
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }

  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }
  void Reset() noexcept;

 private:
  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = nullptr;
};

// An ODBC 3 environment.
class Environment {
 public:
  Environment();
  SQLHENV get() const { return handle_.get(); }

 private:
  Handle handle_;
};

// A connection handle; connected by DriverConnect, disconnected on destruction.
class Connection {
 public:
  explicit Connection(const Environment& environment);
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection();

  SQLHDBC get() const { return handle_.get(); }

  // SQLDriverConnect without prompting. `description` replaces the connection string in the
  // error message (it must not hold the password).
  void DriverConnect(const std::string& connection_string, std::string_view description);
  void SetAutocommit(bool on);
  // SQLEndTran with SQL_COMMIT or SQL_ROLLBACK.
  void EndTransaction(bool commit);
  std::string InfoString(SQLUSMALLINT info_type);
  SQLUSMALLINT InfoShort(SQLUSMALLINT info_type);

 private:
  Handle handle_;
  bool connected_ = false;
};

// A statement handle of a connection; must not outlive it.
class Statement {
 public:
  explicit Statement(const Connection& connection);

  SQLHSTMT get() const { return handle_.get(); }

  // SQLExecDirect. SQL_NO_DATA (a searched UPDATE or DELETE that matched nothing) is success.
  void ExecDirect(std::string_view statement);
  void Prepare(std::string_view statement);
  void Execute();
  SQLSMALLINT NumResultCols();
  std::string ColumnName(SQLUSMALLINT column);
  // SQLFetch; false on SQL_NO_DATA.
  bool Fetch();
  // The column of the current row as SQL_C_CHAR text, read in pieces of any length;
  // std::nullopt for NULL.
  std::optional<std::string> GetText(SQLUSMALLINT column);
  // SQLRowCount, -1 when the driver does not know.
  SQLLEN RowCount();
  // Releases an open result; no-op when none is open.
  void CloseCursor();
  void SetAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length = 0);
  void BindParameter(SQLUSMALLINT number, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                     SQLULEN column_size, SQLPOINTER buffer, SQLLEN buffer_length,
                     SQLLEN* indicators);
  void ResetParameters();

 private:
  Handle handle_;
};

}  // namespace pdremo::odbc::api
