// The batch move's copy of a table file into a table of the database. A worker thread decodes
// the file a batch of rows at a time while the engine inserts the batch before it, so that
// reading the file and inserting overlap; at most two batches wait, so memory stays flat
// whatever the file's size. Values always go as bound parameters: on PostgreSQL one array
// per column and batch, unnested side by side by the INSERT (the cheapest insert the server
// offers short of COPY, which its ODBC driver lacks); elsewhere one row per VALUES group.
// Either way each value is first converted by ConvertValue, as the check of a file before any
// copy converts it, so that the check refuses what the copy would.
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/base/error.h"
#include "platform/bde/copy_values.h"
#include "platform/bde/names.h"
#include "platform/bde/table.h"
#include "platform/paradox/table_file.h"

namespace pdremo::bde {
namespace {

enum class Engine { kSqlite, kPostgres, kOther };

Engine EngineOf(const odbc::EngineInfo& info) {
  if (SameName(info.dbms_name, "SQLite")) return Engine::kSqlite;
  if (SameName(info.dbms_name, "PostgreSQL")) return Engine::kPostgres;
  return Engine::kOther;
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

// Appends one value, as ConvertValue gives it, to a PostgreSQL array literal: NULL bare, anything
// else quoted with '\' before every '\' and '"', bytes in the hex form of bytea.
void AppendElement(std::string& array, const odbc::Value& value) {
  if (array.size() > 1) array += ',';
  if (std::holds_alternative<std::monostate>(value)) {
    array += "NULL";
    return;
  }
  array += '"';
  if (const auto* binary = std::get_if<odbc::Binary>(&value)) {
    static constexpr char kHex[] = "0123456789abcdef";
    array += "\\\\x";
    for (std::uint8_t c : binary->bytes) {
      array += kHex[c >> 4];
      array += kHex[c & 0x0F];
    }
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    for (char c : *text) {
      if (c == '"' || c == '\\') array += '\\';
      array += c;
    }
  } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    array += std::to_string(*integer);
  } else {
    array += paradox::Value::Double(std::get<double>(value)).ToText();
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
    odbc::ValueRow row(fields);
    while (count < kBatchRows && bytes < kBatchBytes && rows.Next()) {
      bytes = 0;
      for (std::size_t i = 0; i < fields; ++i) {
        std::string& array = std::get<std::string>(arrays[i]);
        ConvertValue(row[i], rows, i, plan.field_types[i]);
        AppendElement(array, row[i]);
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
      ConvertValue(row[i], rows, i, plan.field_types[i]);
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
