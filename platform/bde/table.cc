#include "platform/bde/table.h"

#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/bde/names.h"
#include "platform/paradox/table_file.h"

namespace pdremo::bde {
namespace {

using paradox::FieldType;

enum class Engine { kSqlite, kPostgres, kOther };

Engine EngineOf(const odbc::EngineInfo& info) {
  if (SameName(info.dbms_name, "SQLite")) return Engine::kSqlite;
  if (SameName(info.dbms_name, "PostgreSQL")) return Engine::kPostgres;
  return Engine::kOther;
}

// How a field of a table file becomes a column: the SQL type per engine and the type its
// values are bound as. "%d" in a type stands for the field's size.
struct TypeMapping {
  FieldType type;
  const char* sqlite;
  const char* postgres;
  odbc::ValueType bound_as;
};

constexpr TypeMapping kTypeMappings[] = {
    {FieldType::kAlpha, "varchar(%d)", "varchar(%d)", odbc::ValueType::kText},
    {FieldType::kDate, "date", "date", odbc::ValueType::kText},
    {FieldType::kShort, "smallint", "smallint", odbc::ValueType::kInteger},
    {FieldType::kLong, "integer", "integer", odbc::ValueType::kInteger},
    {FieldType::kAutoIncrement, "integer", "integer", odbc::ValueType::kInteger},
    {FieldType::kMoney, "float", "double precision", odbc::ValueType::kDouble},
    {FieldType::kNumber, "float", "double precision", odbc::ValueType::kDouble},
    {FieldType::kLogical, "smallint", "smallint", odbc::ValueType::kInteger},
    {FieldType::kMemo, "text", "text", odbc::ValueType::kText},
    {FieldType::kFormattedMemo, "blob", "bytea", odbc::ValueType::kBinary},
    {FieldType::kBinary, "blob", "bytea", odbc::ValueType::kBinary},
    {FieldType::kOle, "blob", "bytea", odbc::ValueType::kBinary},
    {FieldType::kGraphic, "blob", "bytea", odbc::ValueType::kBinary},
    {FieldType::kBytes, "blob", "bytea", odbc::ValueType::kBinary},
    {FieldType::kTime, "time", "time", odbc::ValueType::kText},
    {FieldType::kTimestamp, "timestamp", "timestamp", odbc::ValueType::kText},
    {FieldType::kBcd, "numeric", "numeric", odbc::ValueType::kText},
};

const TypeMapping& MappingOf(FieldType type) {
  for (const TypeMapping& mapping : kTypeMappings) {
    if (mapping.type == type) return mapping;
  }
  throw Error(std::string("no column type for field type ") + static_cast<char>(type));
}

std::string ColumnType(const paradox::Field& field, Engine engine) {
  const TypeMapping& mapping = MappingOf(field.type);
  std::string type = engine == Engine::kPostgres ? mapping.postgres : mapping.sqlite;
  auto at = type.find("%d");
  if (at != std::string::npos) type.replace(at, 2, std::to_string(field.size));
  return type;
}

// A name as a quoted identifier, in the case the engine folds unquoted names to, so that
// statements that never quote find it; a quote inside the name is doubled, so the name
// stays one identifier whatever it holds.
std::string Identifier(std::string_view name, const odbc::EngineInfo& info) {
  std::string text(name);
  if (info.identifier_case == odbc::IdentifierCase::kLower) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  } else if (info.identifier_case == odbc::IdentifierCase::kUpper) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::string quote = info.identifier_quote.empty() || info.identifier_quote == " "
                          ? std::string("\"")
                          : info.identifier_quote;
  std::string quoted = quote;
  for (char c : text) {
    quoted += c;
    if (std::string(1, c) == quote) quoted += c;
  }
  return quoted + quote;
}

odbc::Value BoundValue(const paradox::RowCursor& rows, std::size_t i, odbc::ValueType type) {
  paradox::Value value = rows.Value(i);
  if (value.is_null()) return std::monostate{};
  switch (type) {
    case odbc::ValueType::kInteger:
      return value.kind() == paradox::ValueKind::kBool ? std::int64_t{value.boolean() ? 1 : 0}
                                                       : value.integer();
    case odbc::ValueType::kDouble:
      return value.number();
    case odbc::ValueType::kBinary: {
      const std::string& bytes = value.text();
      return odbc::Binary{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    }
    case odbc::ValueType::kText:
      break;
  }
  return rows.Text(i);
}

constexpr std::size_t kRowsPerBatch = 1000;

// A cursor over a table file whose fields all come as text.
class TableFileCursor : public odbc::Cursor {
 public:
  explicit TableFileCursor(paradox::TableFile file) : file_(std::move(file)), rows_(file_.Rows()) {
    for (const paradox::Field& field : file_.fields()) names_.push_back(field.name);
  }
  const std::vector<std::string>& ColumnNames() const override { return names_; }
  bool Fetch() override {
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
  return name.size() >= 3 && SameName(name.substr(name.size() - 3), ".DB");
}

}  // namespace

bool Table::IsTableFile() const { return database_name_.empty() && EndsWithDb(table_name_); }

std::string Table::FilePath() const {
  if (!IsTableFile()) throw Error("table " + table_name_ + " is not a table file");
  return session_.HostPath(table_name_);
}

void Table::CheckReadable() const {
  paradox::TableFile file = paradox::TableFile::Open(FilePath());
  paradox::RowCursor rows = file.Rows();
  while (rows.Next()) {
    for (std::size_t i = 0; i < file.fields().size(); ++i) rows.Value(i);
  }
}

Database& Table::TheDatabase() const {
  Database* database = session_.FindDatabase(database_name_);
  if (database == nullptr) throw Error("Unknown database: " + database_name_);
  return *database;
}

void BatchMove::Execute() {
  if (Source == nullptr || Destination == nullptr)
    throw Error("BatchMove needs a source and a destination");
  paradox::TableFile file = paradox::TableFile::Open(Source->FilePath());
  Database& database = Destination->TheDatabase();
  odbc::Session& session = database.Connection();
  const odbc::EngineInfo info = session.Info();
  const Engine engine = EngineOf(info);

  const std::string table = Identifier(Destination->TableName(), info);
  std::string create = "CREATE TABLE " + table + " (";
  std::string insert = "INSERT INTO " + table + " (";
  std::string markers;
  std::vector<odbc::ValueType> types;
  for (const paradox::Field& field : file.fields()) {
    if (!types.empty()) {
      create += ", ";
      insert += ", ";
      markers += ", ";
    }
    create += Identifier(field.name, info) + " " + ColumnType(field, engine);
    insert += Identifier(field.name, info);
    markers += "?";
    types.push_back(MappingOf(field.type).bound_as);
  }
  create += ")";
  insert += ") VALUES (" + markers + ")";

  const bool own_transaction = !database.InTransaction();
  if (own_transaction) database.StartTransaction();
  try {
    session.Execute("DROP TABLE IF EXISTS " + table);
    session.Execute(create);
    paradox::RowCursor rows = file.Rows();
    std::vector<odbc::ValueRow> batch;
    batch.reserve(kRowsPerBatch);
    auto flush = [&] {
      if (!batch.empty()) session.InsertBatch(insert, types, batch);
      batch.clear();
    };
    while (rows.Next()) {
      odbc::ValueRow row;
      row.reserve(types.size());
      for (std::size_t i = 0; i < types.size(); ++i) row.push_back(BoundValue(rows, i, types[i]));
      batch.push_back(std::move(row));
      if (batch.size() == kRowsPerBatch) flush();
    }
    flush();
  } catch (...) {
    if (own_transaction) {
      try {
        database.Rollback();
      } catch (...) {
        // The copy's own failure is the one to report.
      }
    }
    throw;
  }
  if (own_transaction) database.Commit();
}

FolderReader MakeTableFileFolderReader(PathResolver resolver) {
  return [resolver = std::move(resolver)](
             const std::string& folder,
             const std::string& statement) -> std::unique_ptr<odbc::Cursor> {
    // Only "select * from <table>" is understood, with any blanks and line breaks between
    // the words and any ASCII letter case of the keywords.
    std::vector<std::string> words;
    std::string word;
    for (char c : statement + " ") {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (words.size() != 4 || !SameName(words[0], "select") || words[1] != "*" ||
        !SameName(words[2], "from")) {
      throw Error("Statement not supported on table files: " + statement);
    }
    std::string table = words[3];
    if (!EndsWithDb(table)) table += ".DB";
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    path += table;
    return std::make_unique<TableFileCursor>(
        paradox::TableFile::Open(resolver ? resolver(path) : path));
  };
}

}  // namespace pdremo::bde
