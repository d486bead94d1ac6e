/*
 * Gives tables their file path and database, and checks a table file by converting every value the
 * way the copy does. It also makes the folder reader that turns "select * from <table>" into a
 * text cursor over <folder>/<table>.DB. FilePath and the folder reader both pass the path through
 * the session's path resolver before the file is opened.
 */
#include "platform/bde/table.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/bde/copy_values.h"
#include "platform/bde/names.h"
#include "platform/paradox/table_file.h"

namespace pdremo::bde {
namespace {

// A cursor over a table file whose fields all come as text.
class TableFileCursor : public odbc::Cursor {
 public:
  // rows_ is declared after file_, so the file has been moved in before Rows() is called on it.
  explicit TableFileCursor(paradox::TableFile file) : file_(std::move(file)), rows_(file_.Rows()) {
    for (const paradox::Field& field : file_.fields()) names_.push_back(field.name);
  }
  const std::vector<std::string>& ColumnNames() const override { return names_; }
  bool Fetch() override {
    // Cleared first, so Row() is empty once the rows run out.
    row_.clear();
    if (!rows_.Next()) return false;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      paradox::Value value = rows_.Value(i);
      if (value.is_null()) {
        row_.emplace_back(std::nullopt);
      } else {
        row_.emplace_back(rows_.Text(i));
      }
    }
    return true;
  }
  const std::vector<odbc::Field>& Row() const override { return row_; }

 private:
  paradox::TableFile file_;
  paradox::RowCursor rows_;
  std::vector<std::string> names_;
  std::vector<odbc::Field> row_;
};

bool EndsWithDb(std::string_view name) {
  // Names shorter than three characters never match; "t.db" matches because the suffix is compared
  // without case.
  return name.size() >= 3 && SameName(name.substr(name.size() - 3), ".DB");
}

}  // namespace

// A table with a database name is never a file, whatever its name ends in.
bool Table::IsTableFile() const { return database_name_.empty() && EndsWithDb(table_name_); }

std::string Table::FilePath() const {
  if (!IsTableFile()) throw Error("table " + table_name_ + " is not a table file");
  return session_.HostPath(table_name_);
}

void Table::CheckReadable() const {
  paradox::TableFile file = paradox::TableFile::Open(FilePath());
  std::vector<odbc::ValueType> types;
  for (const paradox::Field& field : file.fields()) types.push_back(MappingOf(field.type).bound_as);
  // The row is reused for every record and then thrown away; only a conversion that throws
  // matters.
  odbc::ValueRow row(types.size());
  paradox::RowCursor rows = file.Rows();
  while (rows.Next()) {
    for (std::size_t i = 0; i < types.size(); ++i) ConvertValue(row[i], rows, i, types[i]);
  }
}

Database& Table::TheDatabase() const {
  Database* database = session_.FindDatabase(database_name_);
  if (database == nullptr) throw Error("Unknown database: " + database_name_);
  return *database;
}

FolderReader MakeTableFileFolderReader(PathResolver resolver) {
  return [resolver = std::move(resolver)](
             const std::string& folder,
             const std::string& statement) -> std::unique_ptr<odbc::Cursor> {
    // Only "select * from <table>" is understood, with any blanks and line breaks between
    // the words and any ASCII letter case of the keywords.
    std::vector<std::string> words;
    std::string word;
    // The extra blank ends the last word without a check after the loop.
    for (char c : statement + " ") {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    // "SELECT *\r\nFROM alldatabase\r\n" gives four words and passes; "select *from t" gives three
    // and is refused.
    if (words.size() != 4 || !SameName(words[0], "select") || words[1] != "*" ||
        !SameName(words[2], "from")) {
      throw Error("Statement not supported on table files: " + statement);
    }
    std::string table = words[3];
    if (!EndsWithDb(table)) table += ".DB";
    std::string path = folder;
    // "/apps/qdr/" already ends in a separator, giving "/apps/qdr/alldatabase.DB". An empty folder
    // leaves the bare table name.
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    path += table;
    return std::make_unique<TableFileCursor>(
        paradox::TableFile::Open(resolver ? resolver(path) : path));
  };
}

}  // namespace pdremo::bde
