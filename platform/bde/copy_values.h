// How the batch move carries the fields of a table file into a database: the column that each
// field becomes, and the one conversion of a field's value into what is sent for it. The copy
// sends every value through that conversion, and the check of a table file before any copy
// (Table::CheckReadable) puts every value through it too, so that a file that the check passes
// holds no value that the copy refuses.
#pragma once

#include <cstddef>

#include "platform/odbc/session.h"
#include "platform/paradox/table_file.h"

namespace pdremo::bde {

// How a field of a table file becomes a column: the SQL type per engine ("%d" stands for the
// field's size), the element type of the PostgreSQL array its values travel in, and the type
// they are bound as elsewhere.
struct TypeMapping {
  paradox::FieldType type;
  const char* sqlite;
  const char* postgres;
  const char* postgres_array;
  odbc::ValueType bound_as;
};

// The mapping of a field type. Throws pdremo::Error for a type that has none.
const TypeMapping& MappingOf(paradox::FieldType type);

// Sets `slot` to field i of the cursor's current record as the copy sends it, `type` being the
// type that the field is bound as (MappingOf(..).bound_as), and reuses the storage that the
// slot holds: NULL as std::monostate; alpha and memo text as it is; short, long and
// auto-increment as integers, logical as 1 or 0; money and number as doubles; binary,
// formatted memo, OLE, graphic and bytes as their bytes; dates, times, timestamps and decimals
// as their text (Value::ToText). Needs no database. Throws pdremo::FileFormatError naming the
// file, the record and the field for a value without a text form (RowCursor::CheckedValue: a
// Date outside the years 1 to 9999, a Time outside the day, a Timestamp outside those years or
// not finite, a number that is not finite), and what RowCursor::Value throws for a corrupt
// value.
void ConvertValue(odbc::Value& slot, const paradox::RowCursor& rows, std::size_t i,
                  odbc::ValueType type);

}  // namespace pdremo::bde
