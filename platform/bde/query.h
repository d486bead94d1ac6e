// The query component: holds its SQL lines and at most one open result, on the Database
// component named by its DatabaseName or, when no Database has that name, on the folder of
// table files it names (through the session's folder reader).
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/strings.h"
#include "platform/bde/database.h"
#include "platform/bde/session.h"
#include "platform/odbc/session.h"

namespace pdremo::bde {

// One field of the current row.
class Field {
 public:
  Field(std::string name, odbc::Field value) : name_(std::move(name)), value_(std::move(value)) {}
  const std::string& FieldName() const { return name_; }
  // The text of the field; the empty text for NULL.
  std::string AsString() const { return value_.value_or(std::string()); }
  bool IsNull() const { return !value_.has_value(); }

 private:
  std::string name_;
  odbc::Field value_;
};

class Query : public DataSet {
 public:
  // The session must outlive the query.
  explicit Query(Session& session);
  ~Query() override;
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Throws Error when the query is open.
  void SetDatabaseName(std::string name);
  const std::string& DatabaseName() const { return database_name_; }

  // The statement's lines; the text sent is every line followed by CR LF, the last one too.
  // Changing the lines of an open query closes it first.
  Strings SQL;

  // Runs the statement and keeps its result open, positioned before reading at the first row
  // (no row is read until asked for). Nothing happens when open. Throws the engine's
  // odbc::DatabaseError, or Error when the statement yields no result or the database name is
  // unknown; the query then stays closed. A closed Database is opened first.
  void Open();
  // Runs the statement and keeps nothing. Throws as Open; the query stays as it was.
  void ExecSQL();
  // Releases the result; nothing happens when closed. Never throws.
  void Close() override;
  bool Active() const { return cursor_ != nullptr; }

  // The rest throw Error on a closed query, and the engine's errors while reading.
  // Rows of the result, counted by reading them all (only when asked; the current row stays).
  std::size_t RecordCount();
  // True when the result has no row or Next has moved past the last one.
  bool Eof();
  // Moves to the next row; past the last one Eof becomes true and the last row stays current.
  void Next();
  // The field of the current row (the empty text when the result has no row). Throws Error
  // when the result has no column of that name (ASCII letter case ignored).
  Field FieldByName(std::string_view name);

 private:
  std::string Text() const { return SQL.Text(); }
  Database* FindDatabase() const;
  void RequireActive() const;
  void Start();  // reads the first row once
  void Advance();

  Session& session_;
  std::string database_name_;
  Database* database_ = nullptr;  // the Database the open result belongs to
  std::unique_ptr<odbc::Cursor> cursor_;
  bool started_ = false;
  bool eof_ = false;
  std::vector<odbc::Field> row_;
  std::deque<std::vector<odbc::Field>> ahead_;  // rows read by RecordCount, not yet current
  std::size_t consumed_ = 0;                    // rows that have been current
  bool counted_ = false;
};

}  // namespace pdremo::bde
