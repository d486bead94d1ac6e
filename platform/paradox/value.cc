#include "platform/paradox/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/base/error.h"

namespace pdremo::paradox {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kDayOf1970 = 719'163;  // 1970-01-01
constexpr std::int64_t kFirstDay = 1;         // 0001-01-01
constexpr std::int64_t kLastDay = 3'652'059;  // 9999-12-31

[[noreturn]] void WrongKind(const char* accessor) {
  throw std::logic_error(std::string("Value::") + accessor + " on a value of another kind");
}

// "YYYY-MM-DD" of any day number, a year before 1 with its sign (year 0 being 1 BC).
std::string CivilText(std::int64_t day_number) {
  CivilDate d = CivilFromDayNumber(day_number);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%04lld-%02d-%02d", d.year < 0 ? "-" : "",
                static_cast<long long>(d.year < 0 ? -d.year : d.year), d.month, d.day);
  return buf;
}

// "HH:MM:SS", with ".fff" when the milliseconds are not zero or `with_ms`; the hours go past
// 23 and a negative time takes a sign, for a time outside the day.
std::string TimeText(std::int64_t ms, bool with_ms = false) {
  const char* sign = ms < 0 ? "-" : "";
  if (ms < 0) ms = -ms;
  char buf[48];
  long long h = ms / 3'600'000;
  int m = static_cast<int>(ms / 60'000 % 60), s = static_cast<int>(ms / 1000 % 60);
  int f = static_cast<int>(ms % 1000);
  if (f == 0 && !with_ms) {
    std::snprintf(buf, sizeof buf, "%s%02lld:%02d:%02d", sign, h, m, s);
  } else {
    std::snprintf(buf, sizeof buf, "%s%02lld:%02d:%02d.%03d", sign, h, m, s, f);
  }
  return buf;
}

// The shortest text that reads back as d: "nan", "inf" and "-inf" for what is not finite.
std::string ShortestText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
}

std::string DoubleText(double d) {
  // Plain notation where it stays short, as a database shows such numbers; both forms use
  // the fewest digits that read back as the same double.
  const double magnitude = std::fabs(d);
  const bool plain = magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16);
  char buf[64];
  auto result = plain ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                      : std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, result.ptr);
}

// A timestamp as its date and time to the millisecond, for a refusal: any timestamp within a
// billion days of the first, else its count of milliseconds.
std::string TimestampShown(double ms) {
  if (!(std::fabs(ms) <= 1e9 * kMsPerDay)) return "of " + ShortestText(ms) + " ms";
  const std::int64_t rounded = std::llround(ms);
  std::int64_t day = rounded / kMsPerDay;
  if (rounded % kMsPerDay < 0) --day;
  return CivilText(day) + " " + TimeText(rounded - day * kMsPerDay, true);
}

}  // namespace

const std::string& Value::text() const {
  if (kind_ != ValueKind::kText && kind_ != ValueKind::kDecimal && kind_ != ValueKind::kBytes) {
    WrongKind("text");
  }
  return s_;
}

std::int64_t Value::integer() const {
  if (kind_ != ValueKind::kInteger && kind_ != ValueKind::kDate && kind_ != ValueKind::kTime) {
    WrongKind("integer");
  }
  return i_;
}

double Value::number() const {
  if (kind_ != ValueKind::kDouble && kind_ != ValueKind::kTimestamp) WrongKind("number");
  return d_;
}

bool Value::boolean() const {
  if (kind_ != ValueKind::kBool) WrongKind("boolean");
  return i_ != 0;
}

void Value::CheckTextForm() const {
  switch (kind_) {
    case ValueKind::kDate:
      if (i_ < kFirstDay || i_ > kLastDay) {
        throw Error("Date " + CivilText(i_) + " is outside the years 1 to 9999");
      }
      return;
    case ValueKind::kTime:
      if (i_ < 0 || i_ >= kMsPerDay) {
        throw Error("Time " + TimeText(i_, true) + " is outside the day");
      }
      return;
    case ValueKind::kTimestamp:
      if (!std::isfinite(d_)) throw Error("Timestamp " + ShortestText(d_) + " is not finite");
      // Before rounding: a double outside the int64 range has no integer to round to.
      if (d_ < static_cast<double>(kFirstDay * kMsPerDay) ||
          d_ >= static_cast<double>((kLastDay + 1) * kMsPerDay)) {
        throw Error("Timestamp " + TimestampShown(d_) + " is outside the years 1 to 9999");
      }
      return;
    case ValueKind::kDouble:
      if (!std::isfinite(d_)) throw Error("Number " + ShortestText(d_) + " is not finite");
      return;
    default:
      return;
  }
}

std::string Value::ToText(const TextOptions& options) const {
  CheckTextForm();
  switch (kind_) {
    case ValueKind::kNull:
      throw std::logic_error("Value::ToText on NULL");
    case ValueKind::kText:
    case ValueKind::kDecimal:
    case ValueKind::kBytes:
      return s_;
    case ValueKind::kInteger:
      return std::to_string(i_);
    case ValueKind::kDouble:
      return DoubleText(d_);
    case ValueKind::kBool:
      if (options.logical_as_words) return i_ ? "true" : "false";
      return i_ ? "1" : "0";
    case ValueKind::kDate:
      return CivilText(i_);
    case ValueKind::kTime:
      return TimeText(i_);
    case ValueKind::kTimestamp: {
      std::int64_t ms = std::llround(d_);
      std::int64_t day = ms / kMsPerDay;
      if (day > kLastDay) day = kLastDay;  // rounding up from 9999-12-31 23:59:59.9995
      return CivilText(day) + " " + TimeText(std::min(ms - day * kMsPerDay, kMsPerDay - 1));
    }
  }
  throw std::logic_error("Value::ToText: unknown kind");
}

// Howard Hinnant's days-from-civil algorithm, shifted so that 0001-01-01 is day 1.
std::int64_t DayNumber(std::int64_t year, int month, int day) {
  std::int64_t y = year - (month <= 2 ? 1 : 0);
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468 + kDayOf1970;
}

CivilDate CivilFromDayNumber(std::int64_t day_number) {
  std::int64_t z = day_number - kDayOf1970 + 719'468;
  std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  std::int64_t doe = z - era * 146'097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace pdremo::paradox
