/*
 * Checks the calendar that maps day numbers to civil dates and the text form of each value kind.
 * It also checks that dates, times, timestamps and numbers without a text form are refused, with
 * the exact message, by ToText and CheckTextForm alike.
 */
#include "platform/paradox/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/base/error.h"

namespace pdremo::paradox {
namespace {

// Day 1 is 0001-01-01, so day 0 is 0000-12-31 and day −366 falls in year −1. The round trip covers
// days before year 1 and the leap day 2000-02-29 (day 730,179).
TEST(ValueTest, DayNumbersCountFromTheFirstOfJanuaryOfYearOne) {
  EXPECT_EQ(DayNumber(1, 1, 1), 1);
  EXPECT_EQ(DayNumber(1996, 5, 4), 728'783);
  EXPECT_EQ(DayNumber(2018, 1, 1), 736'695);
  EXPECT_EQ(DayNumber(1970, 1, 1), 719'163);
  EXPECT_EQ(DayNumber(9999, 12, 31), 3'652'059);
  for (std::int64_t day : {-366, 0, 1, 59, 60, 719'163, 730'179, 3'652'059}) {
    CivilDate d = CivilFromDayNumber(day);
    EXPECT_EQ(DayNumber(d.year, d.month, d.day), day);
  }
  EXPECT_EQ(CivilFromDayNumber(730'179), (CivilDate{2000, 2, 29}));
}

TEST(ValueTest, TextAsADatabaseTakesIt) {
  // Timestamps count milliseconds from day 0. So 1970-01-01 is day 719,163 × 86,400,000 ms.
  const double ts_1970 = 62'135'683'200'000.0;  // 1970-01-01 00:00
  struct Case {
    Value value;
    std::string text;
  } cases[] = {
      {Value::Integer(-42), "-42"},
      {Value::Double(0.1), "0.1"},
      {Value::Double(1e10), "10000000000"},
      {Value::Double(-1234.5), "-1234.5"},
      {Value::Double(1e16), "1e+16"},
      {Value::Double(1e-6), "1e-06"},
      {Value::Bool(true), "1"},
      {Value::Date(1), "0001-01-01"},
      {Value::Date(3'652'059), "9999-12-31"},
      {Value::Time(0), "00:00:00"},
      {Value::Time(3'601'000), "01:00:01"},
      {Value::Time(45'296'007), "12:34:56.007"},
      {Value::Timestamp(ts_1970), "1970-01-01 00:00:00"},
      {Value::Timestamp(ts_1970 + 86'399'999), "1970-01-01 23:59:59.999"},
      {Value::Timestamp(ts_1970 + 0.4), "1970-01-01 00:00:00"},
      {Value::Decimal("-0.50"), "-0.50"},
      {Value::Text("国有"), "国有"},
  };
  // Times are milliseconds into the day. For example, 45,296,007 ms is 12:34:56 with 7 ms, and
  // milliseconds show only when nonzero. A 0.4 ms fraction does not show.
  for (const Case& c : cases) EXPECT_EQ(c.value.ToText(), c.text);
  EXPECT_EQ(Value::Bool(false).ToText({.logical_as_words = true}), "false");

  // A NULL value has no text at all. text() refuses an integer value.
  EXPECT_THROW(Value().ToText(), std::logic_error);
  EXPECT_THROW(Value::Integer(1).text(), std::logic_error);
}

// A value without a text form is refused with the value as a user reads it, by ToText and by
// CheckTextForm alike; the last of each range passes.
TEST(ValueTest, AValueWithoutATextFormIsRefusedShowingTheValue) {
  constexpr double kMsPerDay = 86'400'000;
  // Day 3,652,060 follows 9999-12-31, so kYear10000 is the first millisecond past the range.
  constexpr double kYear10000 = 3'652'060 * kMsPerDay;  // 10000-01-01 00:00
  // Hours in a refused time are not wrapped: 2,147,483,647 ms shows as 596:31:23.647. A timestamp
  // too large for a date shows its millisecond count instead.
  struct Case {
    Value value;
    std::string reason;  // empty: it has a text form
  } cases[] = {
      {Value::Date(0), "Date 0000-12-31 is outside the years 1 to 9999"},
      {Value::Date(-366), "Date -0001-12-31 is outside the years 1 to 9999"},
      {Value::Date(3'652'060), "Date 10000-01-01 is outside the years 1 to 9999"},
      {Value::Date(1), ""},
      {Value::Time(86'400'000), "Time 24:00:00.000 is outside the day"},
      {Value::Time(2'147'483'647), "Time 596:31:23.647 is outside the day"},
      {Value::Time(-1), "Time -00:00:00.001 is outside the day"},
      {Value::Time(86'399'999), ""},
      {Value::Timestamp(kMsPerDay - 1),
       "Timestamp 0000-12-31 23:59:59.999 is outside the years 1 to 9999"},
      {Value::Timestamp(-1.0), "Timestamp 0000-12-30 23:59:59.999 is outside the years 1 to 9999"},
      {Value::Timestamp(kYear10000),
       "Timestamp 10000-01-01 00:00:00.000 is outside the years 1 to 9999"},
      {Value::Timestamp(1e300), "Timestamp of 1e+300 ms is outside the years 1 to 9999"},
      {Value::Timestamp(NAN), "Timestamp nan is not finite"},
      {Value::Timestamp(-INFINITY), "Timestamp -inf is not finite"},
      {Value::Timestamp(kYear10000 - 1), ""},
      {Value::Timestamp(kMsPerDay), ""},
      {Value::Double(INFINITY), "Number inf is not finite"},
      {Value::Double(-NAN), "Number nan is not finite"},
      {Value::Double(1.7976931348623157e308), ""},
      {Value(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // An empty reason means CheckTextForm must pass. ToText is skipped for NULL because it throws
    // there.
    if (c.reason.empty()) {
      EXPECT_NO_THROW(c.value.CheckTextForm());
      if (!c.value.is_null()) {
        EXPECT_NO_THROW(c.value.ToText());
      }
      continue;
    }
    // The unary plus turns each captureless lambda into a plain function pointer, so both share
    // one type in the braced list.
    for (auto convert :
         {+[](const Value& v) { v.CheckTextForm(); }, +[](const Value& v) { (void)v.ToText(); }}) {
      try {
        convert(c.value);
        ADD_FAILURE() << "no refusal";
      } catch (const Error& e) {
        // The whole message must match, not just a part of it.
        EXPECT_EQ(std::string(e.what()), c.reason);
      }
    }
  }
}

}  // namespace
}  // namespace pdremo::paradox
