// The batched insert of OdbcSession: many rows per execution, values always bound as
// parameters.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/api.h"
#include "platform/odbc/session.h"

namespace pdremo::odbc {

// Throws Error when a row's size differs from types' or a value does not match its column's
// type (NULL matches every type).
void CheckBatch(std::span<const ValueType> types, std::span<const ValueRow> rows);

// The statement with its trailing VALUES group of `markers` parameter markers written `rows`
// times, so that one execution inserts that many rows; nullopt when the statement does not end
// with such a group.
std::optional<std::string> RepeatValuesGroup(std::string_view statement, std::size_t markers,
                                             std::size_t rows);

// Inserts rows on one connection as it is (the caller owns the transaction). On the engines
// that take several VALUES groups in one INSERT (SQLite, PostgreSQL) the statement's group is
// repeated so that one execution inserts many rows; elsewhere, and for a statement without a
// trailing group, the rows go as parameter arrays. The bound values of one execution stay
// within a few megabytes (fewer rows per execution when values are long). The bound statement
// (prepared, for VALUES groups) is kept for the next Run with the same statement and types,
// so that the batches of one copy are bound and prepared once.
class BatchInserter {
 public:
  BatchInserter();
  BatchInserter(const BatchInserter&) = delete;
  BatchInserter& operator=(const BatchInserter&) = delete;
  ~BatchInserter();

  // `dbms_name` is the engine's SQL_DBMS_NAME. Throws DatabaseError with the engine's
  // diagnostics of the failing execution.
  void Run(api::Connection& connection, std::string_view dbms_name, std::string_view statement,
           std::span<const ValueType> types, std::span<const ValueRow> rows);

  // Forgets the kept statement. Called before any other statement runs on the connection,
  // which may change what the kept statement refers to.
  void Reset();

  // The bound slots of one parameter column; internal.
  struct Column;

 private:
  void Prepare(api::Connection& connection, std::string_view dbms_name, std::string_view statement,
               std::span<const ValueType> types, std::span<const ValueRow> rows);
  void Fill(std::span<const ValueRow> rows);

  std::string statement_;
  std::vector<ValueType> types_;
  bool groups_ = false;  // many VALUES groups in one statement, else parameter arrays
  std::size_t per_execution_ = 0;
  std::vector<Column> columns_;
  std::optional<api::Statement> handle_;
  std::vector<SQLUSMALLINT> status_;
  SQLULEN processed_ = 0;
};

}  // namespace pdremo::odbc
