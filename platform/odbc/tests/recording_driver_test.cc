/*
 * Tests a driver double that logs every connection and statement into a StatementLog, tagged with
 * a channel name and a connection number. The double can fail chosen statements or connections and
 * answer a query with canned rows. Without a real driver, statements stop at the log. Given the
 * real driver, it passes them on to SQLite and marks the engine's failures in the log.
 */
#include "platform/odbc/testing/recording_driver.h"

#include <gtest/gtest.h>

#include "platform/odbc/testing/test_databases.h"

namespace pdremo::odbc::testing {
namespace {

using Texts = std::vector<std::string>;

TEST(RecordingDriverTest, RecordsTextsInOrderWithChannelAndConnection) {
  StatementLog log;
  // Both drivers write into one log, so their statements keep a single order across channels.
  RecordingDriver ado(log, "ado");
  RecordingDriver bde(log, "bde");
  auto a = ado.Connect({"zcgl", "sa", "pw"});
  auto b = bde.Connect({"zcgl", "sa", "pw"});
  b->Execute("alter table t add c  float \r\n");
  a->Execute("create view v as select 1\r\n");
  // With no engine behind it, the cursor has no rows.
  EXPECT_EQ(b->OpenCursor("select c from t where 1>0")->Fetch(), false);
  const ValueRow row{std::string("x")};
  b->InsertBatch("insert into t (c) values (?)", std::vector{ValueType::kText}, {&row, 1});

  EXPECT_EQ(log.Texts(), (Texts{"alter table t add c  float \r\n", "create view v as select 1\r\n",
                                "select c from t where 1>0", "insert into t (c) values (?)"}));
  EXPECT_EQ(log.Texts("ado"), (Texts{"create view v as select 1\r\n"}));
  const auto& s = log.statements();
  // Connections are numbered from 1 in the order of Connect across the log: a is 1 and b is 2, so
  // b's first statement carries 2.
  EXPECT_EQ(s[0].connection, 2);
  EXPECT_EQ(s[1].connection, 1);
  EXPECT_EQ(s[2].kind, StatementKind::kOpen);
  EXPECT_EQ(s[3].kind, StatementKind::kBatch);
  // rows counts the rows of the batch, here the single row.
  EXPECT_EQ(s[3].rows, 1u);
  ASSERT_EQ(log.connections().size(), 2u);
  EXPECT_EQ(log.connections()[1].channel, "bde");
  EXPECT_EQ(log.connections()[1].attributes.dsn, "zcgl");
}

TEST(RecordingDriverTest, FailsChosenStatementsWithoutPassingThemOn) {
  StatementLog log;
  RecordingDriver driver(log, "bde");
  auto session = driver.Connect({"zcgl"});
  log.FailText("drop table x");
  // Counting from 1, the third statement logged after this call is "drop table z".
  log.FailNth(3);
  log.FailWhen([](const RecordedStatement& s) { return s.text.starts_with("Select * Into"); });
  // Every chosen failure throws a DatabaseError carrying this message, SQLSTATE and native code.
  log.SetFailure("refused", "42000", 7);

  EXPECT_THROW(session->Execute("drop table x"), DatabaseError);
  EXPECT_NO_THROW(session->Execute("drop table y"));
  EXPECT_THROW(session->Execute("drop table z"), DatabaseError);  // the third
  try {
    session->Execute("Select * Into a From b Where 1<>1");
    FAIL() << "no failure";
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), "refused");
    EXPECT_EQ(e.sqlstate(), "42000");
    EXPECT_EQ(e.native_code(), 7);
  }
  std::vector<bool> failed;
  for (const auto& s : log.statements()) failed.push_back(s.failed);
  // Failed statements are still logged: the first fails by text, the third by count and the fourth
  // by the predicate.
  EXPECT_EQ(failed, (std::vector<bool>{true, false, true, true}));

  log.FailConnect([](const ConnectionAttributes& a) { return a.dsn == "other"; });
  EXPECT_THROW(driver.Connect({"other", "sa", "secret"}), DatabaseError);
  // A refused connection is logged too, with failed set.
  EXPECT_TRUE(log.connections().back().failed);
}

TEST(RecordingDriverTest, WrapsARealEngineAndMarksItsFailures) {
  SqliteDatabase db;
  StatementLog log;
  // Passing the real driver makes every statement reach the SQLite file.
  RecordingDriver driver(log, "bde", &RealDriver());
  auto session = driver.Connect({db.dsn()});
  session->Execute("create table t (c varchar(10))");
  session->Execute("insert into t values ('a')");
  auto cursor = session->OpenCursor("select c from t");
  ASSERT_TRUE(cursor->Fetch());
  EXPECT_EQ(cursor->Row()[0], "a");
  EXPECT_THROW(session->Execute("select nothere from t"), DatabaseError);
  EXPECT_TRUE(log.statements().back().failed);
  EXPECT_FALSE(log.statements()[0].failed);

  // A canned answer stands in for the engine.
  log.AnswerRows("select count(*) from t", {{"n"}, {{"42"}}});
  auto answered = session->OpenCursor("select count(*) from t");
  ASSERT_TRUE(answered->Fetch());
  EXPECT_EQ(answered->Row()[0], "42");
  EXPECT_FALSE(answered->Fetch());
}

}  // namespace
}  // namespace pdremo::odbc::testing
