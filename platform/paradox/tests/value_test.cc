#include "platform/paradox/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/base/error.h"

namespace pdremo::paradox {
namespace {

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
  for (const Case& c : cases) EXPECT_EQ(c.value.ToText(), c.text);
  EXPECT_EQ(Value::Bool(false).ToText({.logical_as_words = true}), "false");

  for (const Value& v : {Value::Date(0), Value::Date(3'652'060), Value::Time(-1),
                         Value::Time(86'400'000), Value::Double(NAN), Value::Timestamp(INFINITY),
                         Value::Timestamp(-1), Value::Timestamp(1e300)}) {
    EXPECT_THROW(v.ToText(), Error);
  }
  EXPECT_THROW(Value().ToText(), std::logic_error);
  EXPECT_THROW(Value::Integer(1).text(), std::logic_error);
}

}  // namespace
}  // namespace pdremo::paradox
