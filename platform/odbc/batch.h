// The batched insert of OdbcSession: parameter arrays bound by column.
#pragma once

#include <span>
#include <string_view>

#include "platform/odbc/api.h"
#include "platform/odbc/session.h"

namespace pdremo::odbc {

// Throws Error when a row's size differs from types' or a value does not match its column's
// type (NULL matches every type).
void CheckBatch(std::span<const ValueType> types, std::span<const ValueRow> rows);

// Prepares the statement once and executes it with arrays of rows (in chunks), on the
// connection as it is (the caller owns the transaction). Throws DatabaseError with the first
// failing row's diagnostics.
void RunBatch(api::Connection& connection, std::string_view statement,
              std::span<const ValueType> types, std::span<const ValueRow> rows);

}  // namespace pdremo::odbc
