// Field types of a table file and the typed values that its rows hold.
#pragma once

#include <cstdint>
#include <string>

namespace pdremo::paradox {

// The field types, each under the letter by which the table format names it.
enum class FieldType : char {
  kAlpha = 'A',
  kDate = 'D',
  kShort = 'S',
  kLong = 'I',
  kMoney = '$',
  kNumber = 'N',
  kLogical = 'L',
  kMemo = 'M',
  kBinary = 'B',
  kFormattedMemo = 'F',
  kOle = 'O',
  kGraphic = 'G',
  kTime = 'T',
  kTimestamp = '@',
  kAutoIncrement = '+',
  kBcd = '#',
  kBytes = 'Y',
};

enum class ValueKind {
  kNull,
  kText,       // text(): UTF-8 (alpha, memo)
  kInteger,    // integer() (short, long, auto-increment)
  kDouble,     // number() (number, money)
  kBool,       // boolean() (logical)
  kDate,       // integer(): day number, 0001-01-01 being day 1 (proleptic Gregorian)
  kTime,       // integer(): milliseconds since midnight
  kTimestamp,  // number(): day number x 86 400 000 + milliseconds of the day
  kDecimal,    // text(): decimal text such as "-12.50" (BCD)
  kBytes,      // text(): the raw bytes (binary, formatted memo, OLE, graphic, bytes)
};

// How ToText renders a value for a database.
struct TextOptions {
  // Logical values as "true"/"false" instead of "1"/"0".
  bool logical_as_words = false;
};

class Value {
 public:
  Value() = default;  // NULL

  static Value Text(std::string utf8) { return Value(ValueKind::kText, std::move(utf8)); }
  static Value Integer(std::int64_t v) { return Value(ValueKind::kInteger, v); }
  static Value Double(double v) { return Value(ValueKind::kDouble, 0, v); }
  static Value Bool(bool v) { return Value(ValueKind::kBool, v ? 1 : 0); }
  static Value Date(std::int64_t day_number) { return Value(ValueKind::kDate, day_number); }
  static Value Time(std::int64_t ms_of_day) { return Value(ValueKind::kTime, ms_of_day); }
  static Value Timestamp(double ms) { return Value(ValueKind::kTimestamp, 0, ms); }
  static Value Decimal(std::string text) { return Value(ValueKind::kDecimal, std::move(text)); }
  static Value Bytes(std::string bytes) { return Value(ValueKind::kBytes, std::move(bytes)); }

  ValueKind kind() const { return kind_; }
  bool is_null() const { return kind_ == ValueKind::kNull; }
  // Each accessor throws std::logic_error when the kind does not carry it (see ValueKind).
  const std::string& text() const;
  std::int64_t integer() const;
  double number() const;
  bool boolean() const;

  // The value as a database takes it as text: integers in decimal; doubles with the fewest
  // digits that read back exactly, in plain notation from 1e-5 to below 1e16 and in
  // scientific notation beyond (1e+16, 1e-06); logical as "1"/"0" (or "true"/"false"); dates as
  // "YYYY-MM-DD"; times as "HH:MM:SS" and timestamps as "YYYY-MM-DD HH:MM:SS", both with
  // ".fff" when the milliseconds are not zero; decimals and text as they are; bytes as the
  // raw bytes. Throws pdremo::Error for a value that has no such form, as CheckTextForm does,
  // and std::logic_error for NULL.
  std::string ToText(const TextOptions& options = {}) const;

  // Throws pdremo::Error when the value has no text form, saying why with the value as a user
  // reads it: "Date 10000-01-01 is outside the years 1 to 9999", "Time 24:00:00.000 is outside
  // the day", "Timestamp 0000-12-31 23:59:59.999 is outside the years 1 to 9999", "Timestamp
  // nan is not finite", "Number inf is not finite". Any other value, NULL included, passes.
  void CheckTextForm() const;

  bool operator==(const Value&) const = default;

 private:
  Value(ValueKind kind, std::string s) : kind_(kind), s_(std::move(s)) {}
  Value(ValueKind kind, std::int64_t i, double d = 0) : kind_(kind), i_(i), d_(d) {}

  ValueKind kind_ = ValueKind::kNull;
  std::string s_;
  std::int64_t i_ = 0;
  double d_ = 0;
};

struct CivilDate {
  std::int64_t year;  // year 0 is 1 BC
  int month;          // 1..12
  int day;            // 1..31
  bool operator==(const CivilDate&) const = default;
};

// Day numbers of the table format: 0001-01-01 is day 1, in the proleptic Gregorian calendar.
std::int64_t DayNumber(std::int64_t year, int month, int day);
CivilDate CivilFromDayNumber(std::int64_t day_number);

}  // namespace pdremo::paradox
