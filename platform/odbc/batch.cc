#include "platform/odbc/batch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace pdremo::odbc {

namespace {

// Rows per execution: large enough to amortise the round trips, small enough to keep the
// column buffers modest.
constexpr std::size_t kChunkRows = 1000;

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

// The bound arrays of one parameter column for one chunk.
struct ColumnBuffer {
  std::vector<char> data;
  std::vector<SQLLEN> indicators;
  SQLLEN width = 0;  // bytes per element
};

std::size_t ByteLength(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return text->size();
  if (const auto* binary = std::get_if<Binary>(&value)) return binary->bytes.size();
  return 0;
}

void Fill(ValueType type, std::span<const ValueRow> chunk, std::size_t column,
          ColumnBuffer& buffer) {
  const std::size_t n = chunk.size();
  buffer.indicators.assign(n, 0);
  switch (type) {
    case ValueType::kText:
    case ValueType::kBinary: {
      std::size_t longest = 1;
      for (const ValueRow& row : chunk) longest = std::max(longest, ByteLength(row[column]));
      buffer.width = static_cast<SQLLEN>(longest + 1);  // room for a terminating NUL
      break;
    }
    case ValueType::kInteger:
      buffer.width = sizeof(std::int64_t);
      break;
    case ValueType::kDouble:
      buffer.width = sizeof(double);
      break;
  }
  buffer.data.assign(n * static_cast<std::size_t>(buffer.width), '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const Value& value = chunk[i][column];
    char* slot = buffer.data.data() + i * static_cast<std::size_t>(buffer.width);
    if (std::holds_alternative<std::monostate>(value)) {
      buffer.indicators[i] = SQL_NULL_DATA;
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      std::memcpy(slot, text->data(), text->size());
      buffer.indicators[i] = static_cast<SQLLEN>(text->size());
    } else if (const auto* binary = std::get_if<Binary>(&value)) {
      std::memcpy(slot, binary->bytes.data(), binary->bytes.size());
      buffer.indicators[i] = static_cast<SQLLEN>(binary->bytes.size());
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
      std::memcpy(slot, integer, sizeof *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
      std::memcpy(slot, real, sizeof *real);
    }
  }
}

void Bind(api::Statement& statement, SQLUSMALLINT number, ValueType type, ColumnBuffer& buffer) {
  SQLULEN size = static_cast<SQLULEN>(std::max<SQLLEN>(buffer.width - 1, 1));
  switch (type) {
    case ValueType::kText:
      statement.BindParameter(number, SQL_C_CHAR, size > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR, size,
                              buffer.data.data(), buffer.width, buffer.indicators.data());
      break;
    case ValueType::kBinary:
      statement.BindParameter(number, SQL_C_BINARY, size > 4000 ? SQL_LONGVARBINARY : SQL_VARBINARY,
                              size, buffer.data.data(), buffer.width, buffer.indicators.data());
      break;
    case ValueType::kInteger:
      statement.BindParameter(number, SQL_C_SBIGINT, SQL_BIGINT, 0, buffer.data.data(), 0,
                              buffer.indicators.data());
      break;
    case ValueType::kDouble:
      statement.BindParameter(number, SQL_C_DOUBLE, SQL_DOUBLE, 0, buffer.data.data(), 0,
                              buffer.indicators.data());
      break;
  }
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

void RunBatch(api::Connection& connection, std::string_view statement,
              std::span<const ValueType> types, std::span<const ValueRow> rows) {
  api::Statement handle(connection);
  handle.Prepare(statement);
  handle.SetAttribute(SQL_ATTR_PARAM_BIND_TYPE,
                      reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN));
  std::vector<ColumnBuffer> buffers(types.size());
  std::vector<SQLUSMALLINT> status(kChunkRows);
  SQLULEN processed = 0;
  handle.SetAttribute(SQL_ATTR_PARAM_STATUS_PTR, status.data());
  handle.SetAttribute(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed);
  for (std::size_t start = 0; start < rows.size(); start += kChunkRows) {
    std::span<const ValueRow> chunk =
        rows.subspan(start, std::min(kChunkRows, rows.size() - start));
    handle.ResetParameters();
    handle.SetAttribute(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(chunk.size()));
    for (std::size_t c = 0; c < types.size(); ++c) {
      Fill(types[c], chunk, c, buffers[c]);
      Bind(handle, static_cast<SQLUSMALLINT>(c + 1), types[c], buffers[c]);
    }
    SQLRETURN rc = SQLExecute(handle.get());
    if (rc != SQL_NO_DATA) api::Check(rc, SQL_HANDLE_STMT, handle.get());
    // A driver may report a failed row only in the status array.
    for (std::size_t i = 0; i < processed && i < chunk.size(); ++i) {
      if (status[i] == SQL_PARAM_ERROR) api::ThrowDiagnostics(SQL_HANDLE_STMT, handle.get());
    }
    handle.CloseCursor();
  }
}

}  // namespace pdremo::odbc
