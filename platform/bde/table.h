// The table and batch-move components: a table is either a table of the database its
// DatabaseName names, or, without a database name, a table file (".DB") read from the
// process's current folder; a batch move in copy mode creates the destination table anew
// from the source file's fields and appends every record.
#pragma once

#include <string>

#include "platform/bde/database.h"
#include "platform/bde/session.h"

namespace pdremo::bde {

class Table {
 public:
  // The session must outlive the table.
  explicit Table(Session& session) : session_(session) {}
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  void SetDatabaseName(std::string name) { database_name_ = std::move(name); }
  const std::string& DatabaseName() const { return database_name_; }
  void SetTableName(std::string name) { table_name_ = std::move(name); }
  const std::string& TableName() const { return table_name_; }

  // True when the table is a table file: no database name and a name ending in ".DB" (ASCII
  // letter case ignored).
  bool IsTableFile() const;
  // The host path of the table file (the session's path resolver; the name is relative to the
  // current folder unless it is a full path). Throws Error when the table is not a file.
  std::string FilePath() const;
  // Reads the table file whole, every record and memo value, and converts every value as the
  // batch move's copy converts it, so that a file that passes holds nothing that the copy
  // refuses before it reaches the engine; needs no database. Throws what reading the file
  // throws (pdremo::Error, FileFormatError), and FileFormatError naming the file, the record
  // (from 1) and the field for a value that the copy cannot send, as "<file>: record 1, field
  // 'kssj': Time 24:00:00.000 is outside the day". Nothing is kept.
  void CheckReadable() const;
  // The Database component named by DatabaseName. Throws Error when there is none.
  Database& TheDatabase() const;

  Session& session() const { return session_; }

 private:
  Session& session_;
  std::string database_name_;
  std::string table_name_;
};

enum class BatchMode { batCopy };

class BatchMove {
 public:
  Table* Source = nullptr;
  Table* Destination = nullptr;
  BatchMode Mode = BatchMode::batCopy;

  // The copy: opens the source file (a missing or unreadable file fails here, before the
  // database is touched); creates the destination table anew with the file's fields in their
  // order (no index, no key), replacing a table of that name; appends every record in the
  // file's order. Column and table names are quoted and written in the case the engine folds
  // unquoted names to, so later unquoted statements find them; values are bound as
  // parameters. The whole copy is one transaction (nested in the database's open one, if any):
  // a failure leaves the database as it was before the copy. The file is read on a worker thread, a
  // batch of rows ahead of the inserts, which ends before Execute returns or throws; memory stays
  // bounded whatever the file's size. Every value is converted as CheckReadable converts it:
  // a value that CheckReadable refuses fails the copy with the same FileFormatError, on every
  // engine. Throws what the file and the engine throw.
  void Execute();
};

// The folder reader of the session for a folder of table files: "select * from <table>" on
// a folder reads <folder>/<table>.DB (the table name found whatever its ASCII letter case).
// Every field comes as text; NULL as NULL. Any other statement is refused with Error.
FolderReader MakeTableFileFolderReader(PathResolver resolver);

}  // namespace pdremo::bde
