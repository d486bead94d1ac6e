/*
 * Holds one mapping per table-file field type and converts one field value into the form the copy
 * sends. MappingOf finds a field type's entry by a linear search. ConvertValue reads the value
 * through CheckedValue, so a value with no text form throws before the slot is touched. It then
 * picks the slot's form from the value's kind and the bound type. Where the slot already holds a
 * string or Binary, that storage is reused, so a copy loop can refill the same slots row after
 * row.
 */
#include "platform/bde/copy_values.h"

#include <string>
#include <variant>

#include "platform/base/error.h"

namespace pdremo::bde {
namespace {

using paradox::FieldType;

// Per field type, the columns are: the SQLite column type, the PostgreSQL column type, the element
// type of the PostgreSQL array, and the type the values are bound as. For example, money and
// number become "float" in SQLite, "double precision" in PostgreSQL, and are bound as doubles.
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

}  // namespace

const TypeMapping& MappingOf(FieldType type) {
  for (const TypeMapping& mapping : kTypeMappings) {
    if (mapping.type == type) return mapping;
  }
  // The field type's value is shown in the message as a single character.
  throw Error(std::string("no column type for field type ") + static_cast<char>(type));
}

void ConvertValue(odbc::Value& slot, const paradox::RowCursor& rows, std::size_t i,
                  odbc::ValueType type) {
  // Every value that has no text form is refused here, whatever form it travels in: no engine
  // column takes it (a double that is not finite included).
  const paradox::Value value = rows.CheckedValue(i);
  // When the slot already holds a string, its buffer is overwritten rather than a new string being
  // built.
  auto assign_text = [&](const std::string& text) {
    if (auto* held = std::get_if<std::string>(&slot)) {
      held->assign(text);
    } else {
      slot.emplace<std::string>(text);
    }
  };
  // NULL is checked first. A text-kind value then goes out as text, whatever type it is bound as.
  if (value.is_null()) {
    slot = std::monostate{};
  } else if (value.kind() == paradox::ValueKind::kText) {
    assign_text(value.text());
  } else if (type == odbc::ValueType::kInteger) {
    // A logical value is sent as 1 for true and 0 for false; other integer kinds pass on as they
    // are.
    slot = value.kind() == paradox::ValueKind::kBool ? std::int64_t{value.boolean() ? 1 : 0}
                                                     : value.integer();
  } else if (type == odbc::ValueType::kDouble) {
    slot = value.number();
  } else if (type == odbc::ValueType::kBinary) {
    // Binary contents are read through text() and copied byte for byte into the Binary.
    const std::string& bytes = value.text();
    if (auto* held = std::get_if<odbc::Binary>(&slot)) {
      held->bytes.assign(bytes.begin(), bytes.end());
    } else {
      slot.emplace<odbc::Binary>().bytes.assign(bytes.begin(), bytes.end());
    }
  } else {
    // Every remaining kind is sent as its ToText form.
    assign_text(value.ToText());  // dates, times, decimals
  }
}

}  // namespace pdremo::bde
