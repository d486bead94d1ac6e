/*
 * Tests Guarded, the code page conversion and the Strings line list.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/base/encoding.h"
#include "platform/base/error.h"
#include "platform/base/strings.h"

namespace pdremo {
namespace {

TEST(GuardedTest, TellsWhetherTheBodyFailedAndSwallowsAnyException) {
  int steps = 0;
  EXPECT_FALSE(Guarded([&] { ++steps; }));
  EXPECT_TRUE(Guarded([&] {
    ++steps;
    throw Error("refused");
  }));
  EXPECT_TRUE(Guarded([] { throw std::logic_error("any kind"); }));
  EXPECT_TRUE(Guarded([] { throw 42; }));
  // Both bodies that ran before throwing counted their step. The bodies that only throw add
  // nothing.
  EXPECT_EQ(steps, 2);
}

TEST(EncodingTest, RoundTripsGbkAndRejectsWhatCannotBeConverted) {
  const std::string text = "配置数据库 qdr11gz";
  std::string gbk = FromUtf8(text, 936);
  EXPECT_EQ(gbk.substr(0, 2), "\xC5\xE4");  // 配
  EXPECT_EQ(ToUtf8(gbk, 936), text);
  EXPECT_EQ(ToUtf8("caf\xE9", 1252), "caf\xC3\xA9");
  EXPECT_THROW(FromUtf8("\xFF", 936), Error);   // not UTF-8
  // 937 is not in the conversion table, so the code page itself is refused before any conversion.
  EXPECT_THROW(FromUtf8("é", 936 + 1), Error);  // unknown code page
  EXPECT_THROW(ToUtf8("\x81", 936), Error);     // lone lead byte
  EXPECT_FALSE(IsKnownCodePage(0));
}

TEST(StringsTest, JoinsEveryLineWithCrLfAndSplitsTextBack) {
  Strings sql;
  int changes = 0;
  sql.OnChanging = [&] { ++changes; };
  sql.Add("select a");
  sql.Add("from t");
  EXPECT_EQ(sql.Text(), "select a\r\nfrom t\r\n");
  sql.SetText("x\r\ny\nz\r");
  // The trailing CR ends "z" without starting an empty fourth line.
  EXPECT_EQ(sql.lines(), (std::vector<std::string>{"x", "y", "z"}));
  sql.SetText("");
  EXPECT_EQ(sql.Count(), 0u);
  // Four changes were reported: two from Add and two from SetText, including the one that empties
  // the list.
  EXPECT_EQ(changes, 4);
}

TEST(StringsTest, ValueFindsTheFirstNameIgnoringAsciiCase) {
  Strings params;
  params.Add("USER NAME=sa");
  params.Add("Password=a=b;c");
  EXPECT_EQ(params.Value("user name"), "sa");
  EXPECT_EQ(params.Value("PASSWORD"), "a=b;c");
  // "pass" is only a prefix of "Password", so it matches no line and gives empty text.
  EXPECT_EQ(params.Value("pass"), "");
}

}  // namespace
}  // namespace pdremo
