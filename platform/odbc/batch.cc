#include "platform/odbc/batch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace pdremo::odbc {

namespace {

// Parameters per execution on the engines that take many VALUES groups in one INSERT. SQLite
// of any build takes 999 markers in a statement; psqlODBC loses its footing once the
// server's description of the parameters outgrows its buffer (near 8,000 markers), and
// PostgreSQL inserts fastest near 2,500.
std::size_t ParametersPerStatement(std::string_view dbms_name) {
  if (dbms_name == "SQLite") return 999;
  if (dbms_name == "PostgreSQL") return 2500;
  return 0;  // one row per parameter set
}

// Parameter sets per execution where rows go as parameter arrays.
constexpr std::size_t kArrayRows = 1000;

// The bound values of one execution stay within this many bytes, so that long values cost
// fewer rows per execution rather than a large buffer.
constexpr std::size_t kBoundBytes = std::size_t{8} << 20;

bool Matches(ValueType type, const Value& value) {
  switch (type) {
    case ValueType::kText:
      return std::holds_alternative<std::string>(value);
    case ValueType::kInteger:
      return std::holds_alternative<std::int64_t>(value);
    case ValueType::kDouble:
      return std::holds_alternative<double>(value);
    case ValueType::kBinary:
      return std::holds_alternative<Binary>(value);
  }
  return false;
}

std::size_t ByteLength(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return text->size();
  if (const auto* binary = std::get_if<Binary>(&value)) return binary->bytes.size();
  return 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes a slot of the type needs for the longest of `longest` bytes: fixed for numbers, room
// for a terminating NUL for text and bytes.
std::size_t SlotWidth(ValueType type, std::size_t longest) {
  switch (type) {
    case ValueType::kInteger:
      return sizeof(std::int64_t);
    case ValueType::kDouble:
      return sizeof(double);
    case ValueType::kText:
    case ValueType::kBinary:
      break;
  }
  return std::max<std::size_t>(longest, 1) + 1;
}

}  // namespace

struct BatchInserter::Column {
  ValueType type;
  std::size_t width = 0;
  std::vector<char> data;
  std::vector<SQLLEN> indicators;

  char* Slot(std::size_t row) { return data.data() + row * width; }

  void Put(std::size_t row, const Value& value) {
    char* slot = Slot(row);
    SQLLEN& indicator = indicators[row];
    if (const auto* text = std::get_if<std::string>(&value)) {
      std::memcpy(slot, text->data(), text->size());
      slot[text->size()] = '\0';
      indicator = static_cast<SQLLEN>(text->size());
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
      std::memcpy(slot, integer, sizeof *integer);
      indicator = 0;
    } else if (const auto* real = std::get_if<double>(&value)) {
      std::memcpy(slot, real, sizeof *real);
      indicator = 0;
    } else if (const auto* binary = std::get_if<Binary>(&value)) {
      // An empty vector may hold no storage at all, and memcpy wants a valid source even for
      // no bytes.
      if (!binary->bytes.empty()) std::memcpy(slot, binary->bytes.data(), binary->bytes.size());
      indicator = static_cast<SQLLEN>(binary->bytes.size());
    } else {
      indicator = SQL_NULL_DATA;
    }
  }

  // Binds parameter `number` to the slot of `row`, or with `array` to every slot (a
  // parameter array bound by column).
  void Bind(api::Statement& statement, SQLUSMALLINT number, std::size_t row, bool array) {
    SQLPOINTER buffer = array ? data.data() : Slot(row);
    SQLLEN* indicator = array ? indicators.data() : &indicators[row];
    const SQLLEN length = static_cast<SQLLEN>(width);
    const SQLULEN size = std::max<SQLULEN>(width - 1, 1);
    switch (type) {
      case ValueType::kText:
        statement.BindParameter(number, SQL_C_CHAR, size > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR,
                                size, buffer, length, indicator);
        break;
      case ValueType::kBinary:
        statement.BindParameter(number, SQL_C_BINARY,
                                size > 4000 ? SQL_LONGVARBINARY : SQL_VARBINARY, size, buffer,
                                length, indicator);
        break;
      case ValueType::kInteger:
        statement.BindParameter(number, SQL_C_SBIGINT, SQL_BIGINT, 0, buffer, 0, indicator);
        break;
      case ValueType::kDouble:
        statement.BindParameter(number, SQL_C_DOUBLE, SQL_DOUBLE, 0, buffer, 0, indicator);
        break;
    }
  }
};

namespace {

// One statement of `count` VALUES groups, prepared and bound to the first `count` slots. The
// last parameter is bound first: a driver that grows its table of bound parameters to the
// number being bound then grows it once, not once per parameter.
api::Statement PrepareGroups(api::Connection& connection, const std::string& text,
                             std::vector<BatchInserter::Column>& columns, std::size_t count) {
  api::Statement handle(connection);
  handle.Prepare(text);
  for (std::size_t row = count; row-- > 0;) {
    for (std::size_t c = columns.size(); c-- > 0;) {
      const auto number = static_cast<SQLUSMALLINT>(row * columns.size() + c + 1);
      columns[c].Bind(handle, number, row, false);
    }
  }
  return handle;
}

}  // namespace

void CheckBatch(std::span<const ValueType> types, std::span<const ValueRow> rows) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != types.size()) {
      throw Error("batched insert: row " + std::to_string(r + 1) + " has " +
                  std::to_string(rows[r].size()) + " values for " + std::to_string(types.size()) +
                  " parameters");
    }
    for (std::size_t c = 0; c < types.size(); ++c) {
      const Value& value = rows[r][c];
      if (!std::holds_alternative<std::monostate>(value) && !Matches(types[c], value)) {
        throw Error("batched insert: row " + std::to_string(r + 1) + ", parameter " +
                    std::to_string(c + 1) + " does not match the parameter's type");
      }
    }
  }
}

std::optional<std::string> RepeatValuesGroup(std::string_view statement, std::size_t markers,
                                             std::size_t rows) {
  std::size_t end = statement.size();
  while (end > 0 && IsBlank(statement[end - 1])) --end;
  if (end == 0 || statement[end - 1] != ')' || markers == 0 || rows == 0) return std::nullopt;
  const std::size_t open = statement.rfind('(', end - 1);
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view group = statement.substr(open, end - open);
  // Only markers, commas and blanks between the parentheses, a comma between markers.
  std::size_t found = 0;
  bool want_marker = true;
  for (char c : group.substr(1, group.size() - 2)) {
    if (IsBlank(c)) continue;
    if (c != (want_marker ? '?' : ',')) return std::nullopt;
    if (c == '?') ++found;
    want_marker = !want_marker;
  }
  if (want_marker || found != markers) return std::nullopt;
  std::string text(statement.substr(0, end));
  text.reserve(end + (rows - 1) * (group.size() + 1));
  for (std::size_t i = 1; i < rows; ++i) {
    text += ',';
    text += group;
  }
  return text;
}

BatchInserter::BatchInserter() = default;
BatchInserter::~BatchInserter() = default;

void BatchInserter::Reset() {
  handle_.reset();
  statement_.clear();
  types_.clear();
  columns_.clear();
  per_execution_ = 0;
}

void BatchInserter::Prepare(api::Connection& connection, std::string_view dbms_name,
                            std::string_view statement, std::span<const ValueType> types,
                            std::span<const ValueRow> rows) {
  // Slots as wide as the longest value, and as the slots kept for this statement were: a
  // copy's batches then rarely need wider ones. A quarter more room for later batches.
  const bool same = statement_ == statement &&
                    std::equal(types_.begin(), types_.end(), types.begin(), types.end());
  std::vector<Column> columns(types.size());
  std::size_t row_bytes = 0;
  for (std::size_t c = 0; c < types.size(); ++c) {
    std::size_t longest = 0;
    for (const ValueRow& row : rows) longest = std::max(longest, ByteLength(row[c]));
    columns[c].type = types[c];
    columns[c].width = SlotWidth(types[c], longest + longest / 4);
    if (same) columns[c].width = std::max(columns[c].width, columns_[c].width);
    row_bytes += columns[c].width + sizeof(SQLLEN);
  }
  Reset();

  const std::size_t parameters = ParametersPerStatement(dbms_name);
  groups_ = parameters >= types.size() && RepeatValuesGroup(statement, types.size(), 1);
  const std::size_t per_engine = groups_ ? parameters / types.size() : kArrayRows;
  per_execution_ = std::max<std::size_t>(
      1, std::min({per_engine, kBoundBytes / std::max<std::size_t>(row_bytes, 1), rows.size()}));
  for (Column& column : columns) {
    column.data.resize(per_execution_ * column.width);
    column.indicators.resize(per_execution_);
  }
  columns_ = std::move(columns);

  if (groups_) {
    handle_.emplace(PrepareGroups(connection,
                                  *RepeatValuesGroup(statement, types.size(), per_execution_),
                                  columns_, per_execution_));
  } else {
    // Executed directly, with no prepared plan: psqlODBC prepares a plan of its own in a
    // round trip and drops it in another when the handle goes, while one execution of arrays
    // already carries the rows of a whole batch. The bindings are kept all the same.
    handle_.emplace(connection);
    handle_->SetAttribute(SQL_ATTR_PARAM_BIND_TYPE,
                          reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN));
    status_.assign(per_execution_, 0);
    handle_->SetAttribute(SQL_ATTR_PARAM_STATUS_PTR, status_.data());
    handle_->SetAttribute(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_);
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      columns_[c].Bind(*handle_, static_cast<SQLUSMALLINT>(c + 1), 0, true);
    }
  }
  statement_ = statement;
  types_.assign(types.begin(), types.end());
}

void BatchInserter::Fill(std::span<const ValueRow> rows) {
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t c = 0; c < columns_.size(); ++c) columns_[c].Put(row, rows[row][c]);
  }
}

void BatchInserter::Run(api::Connection& connection, std::string_view dbms_name,
                        std::string_view statement, std::span<const ValueType> types,
                        std::span<const ValueRow> rows) {
  if (rows.empty()) return;
  bool fits = handle_ && statement_ == statement &&
              std::equal(types_.begin(), types_.end(), types.begin(), types.end());
  for (std::size_t c = 0; fits && c < columns_.size(); ++c) {
    for (const ValueRow& row : rows) {
      if (SlotWidth(types[c], ByteLength(row[c])) > columns_[c].width) {
        fits = false;
        break;
      }
    }
  }
  if (!fits) Prepare(connection, dbms_name, statement, types, rows);
  // A failure leaves nothing worth keeping: the statement is prepared anew next time.
  try {
    for (std::size_t start = 0; start < rows.size(); start += per_execution_) {
      const std::size_t count = std::min(per_execution_, rows.size() - start);
      Fill(rows.subspan(start, count));
      if (!groups_) {
        handle_->SetAttribute(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(count));
        handle_->ExecDirect(statement_);
        // A driver may report a failed row only in the status array.
        for (std::size_t i = 0; i < processed_ && i < count; ++i) {
          if (status_[i] == SQL_PARAM_ERROR) {
            api::ThrowDiagnostics(SQL_HANDLE_STMT, handle_->get());
          }
        }
        handle_->CloseCursor();
      } else if (count == per_execution_) {
        handle_->Execute();
        handle_->CloseCursor();
      } else {
        // The last, shorter part of the rows.
        api::Statement rest = PrepareGroups(
            connection, *RepeatValuesGroup(statement, types.size(), count), columns_, count);
        rest.Execute();
      }
    }
  } catch (...) {
    Reset();
    throw;
  }
}

}  // namespace pdremo::odbc
