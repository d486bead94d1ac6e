/*
 * Implements the Query component. Open finds the Database with the query's DatabaseName and opens
 * a cursor there, attaching the query to it. When no Database has that name, it opens the result
 * on the folder through the session. Rows are read lazily: Start reads the first row once, and
 * Next moves on. RecordCount reads every remaining row into ahead_, and Advance takes rows from
 * there before the cursor.
 */
#include "platform/bde/query.h"

#include "platform/bde/names.h"

namespace pdremo::bde {

Query::Query(Session& session) : session_(session) {
  // Any change to the SQL lines closes an open result, so the result never runs ahead of its text.
  SQL.OnChanging = [this] { Close(); };
}

Query::~Query() { Close(); }

void Query::SetDatabaseName(std::string name) {
  if (Active()) throw Error("Cannot perform this operation on an open dataset");
  database_name_ = std::move(name);
}

Database* Query::FindDatabase() const { return session_.FindDatabase(database_name_); }

void Query::Open() {
  if (Active()) return;
  if (Database* database = FindDatabase()) {
    cursor_ = database->Connection().OpenCursor(Text());
    database_ = database;
    database->AttachDataSet(this);
  } else {
    // A result on the folder belongs to no Database, so database_ stays null and nothing is
    // attached.
    cursor_ = session_.OpenOnFolder(database_name_, Text());
  }
  // Every reading state is reset, so a reopened query starts again before its first row.
  started_ = false;
  eof_ = false;
  row_.clear();
  ahead_.clear();
  consumed_ = 0;
  counted_ = false;
}

void Query::ExecSQL() {
  Database* database = FindDatabase();
  if (!database) {
    throw Error("Cannot run a statement on table files: no database named '" + database_name_ +
                "'");
  }
  // The statement runs on its own; an open result of this query is left as it is.
  database->Connection().Execute(Text());
}

void Query::Close() {
  if (database_) database_->DetachDataSet(this);
  database_ = nullptr;
  cursor_.reset();
}

void Query::RequireActive() const {
  if (!Active()) throw Error("Cannot perform this operation on a closed dataset");
}

void Query::Advance() {
  if (!ahead_.empty()) {
    row_ = std::move(ahead_.front());
    ahead_.pop_front();
  } else if (!counted_ && cursor_->Fetch()) {
    row_ = cursor_->Row();
  } else {
    eof_ = true;
    return;
  }
  // consumed_ counts the rows that have become current.
  ++consumed_;
}

void Query::Start() {
  if (started_) return;
  started_ = true;
  Advance();
}

std::size_t Query::RecordCount() {
  RequireActive();
  Start();
  if (!counted_) {
    while (cursor_->Fetch()) ahead_.push_back(cursor_->Row());
    counted_ = true;
  }
  // For example, with a 3-row result, Start makes row one current (consumed_ 1) and the other two
  // wait in ahead_, giving 3.
  return consumed_ + ahead_.size();
}

bool Query::Eof() {
  RequireActive();
  Start();
  return eof_;
}

void Query::Next() {
  RequireActive();
  Start();
  if (!eof_) Advance();
}

Field Query::FieldByName(std::string_view name) {
  RequireActive();
  const std::vector<std::string>& columns = cursor_->ColumnNames();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!SameName(columns[i], name)) continue;
    Start();
    // A result with no rows gives empty text, not NULL.
    if (consumed_ == 0) return Field(columns[i], std::string());
    return Field(columns[i], row_[i]);
  }
  throw Error("Field '" + std::string(name) + "' not found");
}

}  // namespace pdremo::bde
