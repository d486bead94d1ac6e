// The batch move's copy of a table file into a table of the database. A worker thread decodes
// the file a batch of rows at a time while the engine inserts the batch before it, so that
// reading the file and inserting overlap; at most two batches wait, so memory stays flat
// whatever the file's size. Values always go as bound parameters: on PostgreSQL one array
// per column and batch, unnested side by side by the INSERT (the cheapest insert the server
// offers short of COPY, which its ODBC driver lacks); elsewhere one row per VALUES group.
#include <cctype>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/error.h"
#include "platform/bde/names.h"
#include "platform/bde/table.h"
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

// How a field of a table file becomes a column: the SQL type per engine ("%d" stands for the
// field's size), the element type of the PostgreSQL array its values travel in, and the type
// they are bound as elsewhere.
struct TypeMapping {
  FieldType type;
  const char* sqlite;
  const char* postgres;
  const char* postgres_array;
  odbc::ValueType bound_as;
};

constexpr TypeMapping kTypeMappings[] = {
    {FieldType::kAlpha, "varchar(%d)", "varchar(%d)", "varchar[]", odbc::ValueType::kText},
    {FieldType::kDate, "date", "date", "date[]", odbc::ValueType::kText},
    {FieldType::kShort, "smallint", "smallint", "smallint[]", odbc::ValueType::kInteger},
    {FieldType::kLong, "integer", "integer", "integer[]", odbc::ValueType::kInteger},
    {FieldType::kAutoIncrement, "integer", "integer", "integer[]", odbc::ValueType::kInteger},
    {FieldType::kMoney, "float", "double precision", "double precision[]",
     odbc::ValueType::kDouble},
    {FieldType::kNumber, "float", "double precision", "double precision[]",
     odbc::ValueType::kDouble},
    {FieldType::kLogical, "smallint", "smallint", "smallint[]", odbc::ValueType::kInteger},
    {FieldType::kMemo, "text", "text", "text[]", odbc::ValueType::kText},
    {FieldType::kFormattedMemo, "blob", "bytea", "bytea[]", odbc::ValueType::kBinary},
    {FieldType::kBinary, "blob", "bytea", "bytea[]", odbc::ValueType::kBinary},
    {FieldType::kOle, "blob", "bytea", "bytea[]", odbc::ValueType::kBinary},
    {FieldType::kGraphic, "blob", "bytea", "bytea[]", odbc::ValueType::kBinary},
    {FieldType::kBytes, "blob", "bytea", "bytea[]", odbc::ValueType::kBinary},
    {FieldType::kTime, "time", "time", "time[]", odbc::ValueType::kText},
    {FieldType::kTimestamp, "timestamp", "timestamp", "timestamp[]", odbc::ValueType::kText},
    {FieldType::kBcd, "numeric", "numeric", "numeric[]", odbc::ValueType::kText},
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

// A batch ends after this many rows, or once its values hold about this many bytes.
constexpr std::size_t kBatchRows = 5000;
constexpr std::size_t kBatchBytes = std::size_t{4} << 20;

// The statements of a copy and how a batch of the file's rows becomes their parameters.
struct CopyPlan {
  std::string create;
  std::string insert;
  std::vector<odbc::ValueType> field_types;  // bound type of each field
  // True: one text parameter per column, the batch's values as an array literal (PostgreSQL).
  // False: one parameter row per file row.
  bool column_arrays = false;
  std::vector<odbc::ValueType> parameter_types;
};

CopyPlan PlanCopy(const std::vector<paradox::Field>& fields, const std::string& table_name,
                  const odbc::EngineInfo& info) {
  const Engine engine = EngineOf(info);
  CopyPlan plan;
  plan.column_arrays = engine == Engine::kPostgres && !fields.empty();
  const std::string table = Identifier(table_name, info);
  std::string columns, markers;
  for (const paradox::Field& field : fields) {
    const TypeMapping& mapping = MappingOf(field.type);
    if (!plan.field_types.empty()) {
      columns += ", ";
      markers += ", ";
    }
    columns += Identifier(field.name, info);
    plan.create += (plan.field_types.empty() ? "" : ", ") + Identifier(field.name, info) + " " +
                   ColumnType(field, engine);
    markers += plan.column_arrays ? std::string("unnest(?::") + mapping.postgres_array + ")" : "?";
    plan.field_types.push_back(mapping.bound_as);
  }
  plan.create = "CREATE TABLE " + table + " (" + plan.create + ")";
  if (plan.column_arrays) {
    plan.insert = "INSERT INTO " + table + " (" + columns + ") SELECT " + markers;
    plan.parameter_types.assign(fields.size(), odbc::ValueType::kText);
  } else {
    plan.insert = "INSERT INTO " + table + " (" + columns + ") VALUES (" + markers + ")";
    plan.parameter_types = plan.field_types;
  }
  return plan;
}

// Sets `slot` to field i of the current row as the type it is bound as (NULL as
// std::monostate), reusing the storage that the slot holds.
void AssignBound(odbc::Value& slot, const paradox::RowCursor& rows, std::size_t i,
                 odbc::ValueType type) {
  paradox::Value value = rows.Value(i);
  auto assign_text = [&](const std::string& text) {
    if (auto* held = std::get_if<std::string>(&slot)) {
      held->assign(text);
    } else {
      slot.emplace<std::string>(text);
    }
  };
  if (value.is_null()) {
    slot = std::monostate{};
  } else if (value.kind() == paradox::ValueKind::kText) {
    assign_text(value.text());
  } else if (type == odbc::ValueType::kInteger) {
    slot = value.kind() == paradox::ValueKind::kBool ? std::int64_t{value.boolean() ? 1 : 0}
                                                     : value.integer();
  } else if (type == odbc::ValueType::kDouble) {
    slot = value.number();
  } else if (type == odbc::ValueType::kBinary) {
    const std::string& bytes = value.text();
    if (auto* held = std::get_if<odbc::Binary>(&slot)) {
      held->bytes.assign(bytes.begin(), bytes.end());
    } else {
      slot.emplace<odbc::Binary>().bytes.assign(bytes.begin(), bytes.end());
    }
  } else {
    assign_text(rows.Text(i));  // dates, times, decimals: named after the file, row and field
  }
}

// Appends one element to a PostgreSQL array literal: NULL bare, anything else quoted with
// '\' before every '\' and '"', bytes in the hex form of bytea.
void AppendElement(std::string& array, const paradox::RowCursor& rows, std::size_t i,
                   odbc::ValueType type) {
  if (array.size() > 1) array += ',';
  paradox::Value value = rows.Value(i);
  if (value.is_null()) {
    array += "NULL";
    return;
  }
  array += '"';
  if (type == odbc::ValueType::kBinary) {
    static constexpr char kHex[] = "0123456789abcdef";
    array += "\\\\x";
    for (unsigned char c : value.text()) {
      array += kHex[c >> 4];
      array += kHex[c & 0x0F];
    }
  } else {
    const bool stored_as_text = value.kind() == paradox::ValueKind::kText;
    const std::string text = stored_as_text ? std::string() : rows.Text(i);
    for (char c : stored_as_text ? value.text() : text) {
      if (c == '"' || c == '\\') array += '\\';
      array += c;
    }
  }
  array += '"';
}

std::size_t ValueBytes(const odbc::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return text->size();
  if (const auto* binary = std::get_if<odbc::Binary>(&value)) return binary->bytes.size();
  return sizeof(double);
}

// Fills `batch` with the next rows of the cursor, reusing its storage: kBatchRows rows at
// most, fewer once their values reach kBatchBytes. Leaves it empty when no row is left.
void ReadBatch(paradox::RowCursor& rows, const CopyPlan& plan, std::vector<odbc::ValueRow>& batch) {
  const std::size_t fields = plan.field_types.size();
  std::size_t count = 0, bytes = 0;
  if (plan.column_arrays) {
    batch.resize(1);
    odbc::ValueRow& arrays = batch.front();
    arrays.resize(fields);
    for (odbc::Value& array : arrays) {
      if (auto* held = std::get_if<std::string>(&array)) {
        held->assign("{");
      } else {
        array = std::string("{");
      }
    }
    while (count < kBatchRows && bytes < kBatchBytes && rows.Next()) {
      bytes = 0;
      for (std::size_t i = 0; i < fields; ++i) {
        std::string& array = std::get<std::string>(arrays[i]);
        AppendElement(array, rows, i, plan.field_types[i]);
        bytes += array.size();
      }
      ++count;
    }
    for (odbc::Value& array : arrays) std::get<std::string>(array) += '}';
    if (count == 0) batch.clear();
    return;
  }
  while (count < kBatchRows && bytes < kBatchBytes && rows.Next()) {
    if (count == batch.size()) batch.emplace_back();
    odbc::ValueRow& row = batch[count++];
    row.resize(fields);
    for (std::size_t i = 0; i < fields; ++i) {
      AssignBound(row[i], rows, i, plan.field_types[i]);
      bytes += ValueBytes(row[i]);
    }
  }
  batch.resize(count);
}

// Reads the file's batches on a worker thread, at most two ahead of the consumer.
class BatchPipe {
 public:
  BatchPipe(paradox::TableFile file, const CopyPlan& plan)
      : file_(std::move(file)), plan_(plan), worker_([this] { Work(); }) {}

  // Stops the worker (a copy that failed leaves batches unread) and waits for it.
  ~BatchPipe() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }

  BatchPipe(const BatchPipe&) = delete;
  BatchPipe& operator=(const BatchPipe&) = delete;

  // The next batch in the file's order; empty after the last. Rethrows what reading the file
  // threw, after the batches read before the failure.
  std::vector<odbc::ValueRow> Next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || done_; });
    if (ready_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return {};
    }
    std::vector<odbc::ValueRow> batch = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return batch;
  }

  // Gives an inserted batch back: the worker refills its storage, so that the values are
  // allocated and freed on one thread.
  void Recycle(std::vector<odbc::ValueRow> batch) {
    std::lock_guard lock(mutex_);
    spent_.push_back(std::move(batch));
  }

 private:
  static constexpr std::size_t kWaiting = 2;

  void Work() {
    try {
      paradox::RowCursor rows = file_.Rows();
      while (true) {
        std::vector<odbc::ValueRow> batch;
        {
          std::lock_guard lock(mutex_);
          if (!spent_.empty()) {
            batch = std::move(spent_.front());
            spent_.pop_front();
          }
        }
        ReadBatch(rows, plan_, batch);
        std::unique_lock lock(mutex_);
        if (batch.empty() || stop_) break;
        changed_.wait(lock, [&] { return ready_.size() < kWaiting || stop_; });
        if (stop_) break;
        ready_.push_back(std::move(batch));
        changed_.notify_all();
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }

  paradox::TableFile file_;
  const CopyPlan& plan_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<odbc::ValueRow>> ready_;
  std::deque<std::vector<odbc::ValueRow>> spent_;
  bool done_ = false;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::thread worker_;  // last: it starts once everything it uses is there
};

}  // namespace

void BatchMove::Execute() {
  if (Source == nullptr || Destination == nullptr)
    throw Error("BatchMove needs a source and a destination");
  paradox::TableFile file = paradox::TableFile::Open(Source->FilePath());
  Database& database = Destination->TheDatabase();
  odbc::Session& session = database.Connection();
  const odbc::EngineInfo info = session.Info();
  const CopyPlan plan = PlanCopy(file.fields(), Destination->TableName(), info);

  // A transaction of its own, or a nested one inside the database's open transaction: a
  // failure undoes the whole copy and nothing before it.
  session.Begin(odbc::Session::Undo::kTransaction);
  try {
    session.Execute("DROP TABLE IF EXISTS " + Identifier(Destination->TableName(), info));
    session.Execute(plan.create);
    BatchPipe pipe(std::move(file), plan);
    for (auto batch = pipe.Next(); !batch.empty(); batch = pipe.Next()) {
      session.InsertBatch(plan.insert, plan.parameter_types, batch);
      pipe.Recycle(std::move(batch));
    }
  } catch (...) {
    Guarded([&] { session.Rollback(); });  // the copy's own failure is the one to report
    throw;
  }
  session.Commit();
}

}  // namespace pdremo::bde
