/*
 * Checks how attribute values are quoted in an ODBC connection string, and how the DSN, login,
 * password and extra options are joined into one.
 */
#include "platform/odbc/connection_string.h"

#include <gtest/gtest.h>

namespace pdremo::odbc {
namespace {

// In these cases, braces wrap values with ';', '=', braces, or leading or trailing whitespace;
// only '}' is doubled inside, e.g. "{x}" becomes "{{x}}}".
TEST(ConnectionStringTest, QuotesOnlyValuesThatWouldChangeTheAttributes) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"sa", "sa"},
      {"", ""},
      {"国资 用户", "国资 用户"},  // inner blank: plain
      {"a;DSN=other", "{a;DSN=other}"},
      {"x}y", "{x}}y}"},
      {"{x}", "{{x}}}"},
      {" pad ", "{ pad }"},
      {"pad ", "{pad }"},
      {"\tpad", "{\tpad}"},
      {"p=q", "{p=q}"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteAttributeValue(c.value), c.expected) << c.value;
}

TEST(ConnectionStringTest, BuildsDsnLoginPasswordAndOptions) {
  // The password "a;b" is braced, and each attribute, the options included, ends with ';'.
  EXPECT_EQ(BuildConnectionString({"zcgl", "sa", "a;b", {{"StepAPI", "1"}}}),
            "DSN=zcgl;UID=sa;PWD={a;b};StepAPI=1;");
  // An empty login or password leaves the data source's own in force.
  EXPECT_EQ(BuildConnectionString({"zcgl", "", "", {}}), "DSN=zcgl;");
}

}  // namespace
}  // namespace pdremo::odbc
