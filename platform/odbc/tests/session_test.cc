// The real driver on both engines reachable here.
#include "platform/odbc/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/odbc/batch.h"
#include "platform/odbc/testing/test_databases.h"

namespace pdremo::odbc {
namespace {

using testing::PostgresDatabase;
using testing::SqliteDatabase;

// Runs each SessionTest case once on each engine, through the real driver.
enum class Engine { kSqlite, kPostgres };

using Rows = std::vector<std::vector<Field>>;

Rows ReadAll(Session& session, std::string_view statement) {
  auto cursor = session.OpenCursor(statement);
  Rows rows;
  while (cursor->Fetch()) rows.push_back(cursor->Row());
  return rows;
}

// count(*) always yields one non-null row, so taking [0][0] and dereferencing it holds.
std::string Count(Session& session, const std::string& table) {
  return *ReadAll(session, "select count(*) from " + table)[0][0];
}

class SessionTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == Engine::kPostgres) {
      // Skips or fails before the constructor, which would otherwise throw when no cluster is
      // configured.
      PDREMO_SKIP_WITHOUT_PG();
      pg_ = std::make_unique<PostgresDatabase>();
      dsn_ = pg_->dsn();
    } else {
      sqlite_ = std::make_unique<SqliteDatabase>();
      dsn_ = sqlite_->dsn();
    }
    session_ = testing::RealDriver().Connect({dsn_});
  }
  bool postgres() const { return GetParam() == Engine::kPostgres; }

  // Only one of these is set per case. Members are destroyed in reverse order, so session_ closes
  // before the database is dropped or its file removed.
  std::unique_ptr<SqliteDatabase> sqlite_;
  std::unique_ptr<PostgresDatabase> pg_;
  std::string dsn_;
  std::unique_ptr<Session> session_;
};

TEST_P(SessionTest, RoundTripsChineseNamesAndDataAndTellsNullFromEmpty) {
  Session& s = *session_;
  s.Execute("create table 封面信息表 (编号 varchar(20), 县区 varchar(6000), n int)");
  const std::string long_text(5000, 'x');  // read in more than one piece
  s.Execute("insert into 封面信息表 values ('一', '城区', 1)");
  s.Execute("insert into 封面信息表 values ('二', '', 2)");
  s.Execute("insert into 封面信息表 values ('三', NULL, 3)");
  s.Execute("insert into 封面信息表 values ('四', '" + long_text + "', 4)");
  auto cursor = s.OpenCursor("select 编号, 县区\r\nfrom 封面信息表 order by n\r\n");
  EXPECT_EQ(cursor->ColumnNames(), (std::vector<std::string>{"编号", "县区"}));
  Rows rows;
  while (cursor->Fetch()) rows.push_back(cursor->Row());
  // NULL is read as std::nullopt and '' as an empty string, so the two stay distinct.
  EXPECT_EQ(rows, (Rows{{"一", "城区"}, {"二", ""}, {"三", std::nullopt}, {"四", long_text}}));
  EXPECT_FALSE(cursor->Fetch());
}

TEST_P(SessionTest, FailureCarriesTheEnginesDiagnostics) {
  session_->Execute("create table t (c int)");
  try {
    session_->OpenCursor("select nothere from t where 1>0");
    FAIL() << "no failure";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("nothere"), std::string::npos) << e.what();
    // Both engines give a five-character SQLSTATE; the exact code is checked on PostgreSQL only.
    EXPECT_EQ(e.sqlstate().size(), 5u);
    if (postgres()) {
      EXPECT_EQ(e.sqlstate(), "42703");  // undefined column
    }
  }
  // The connection stays usable after a failed open (psqlODBC's own transaction of a streamed
  // result is ended). A statement with no result runs, then the open reports it.
  EXPECT_THROW(session_->OpenCursor("insert into t values (1)"), Error);
  EXPECT_EQ(Count(*session_, "t"), "1");
}

TEST_P(SessionTest, UpdateOrDeleteMatchingNoRowIsSuccess) {
  session_->Execute("create table t (c varchar(5))");
  EXPECT_NO_THROW(session_->Execute("update t set c='x' where c='y'"));
  EXPECT_NO_THROW(session_->Execute("delete from t where c='y'"));
}

TEST_P(SessionTest, RollbackUndoesAndCommitKeeps) {
  Session& s = *session_;
  s.Execute("create table t (c int)");
  s.Begin(Session::Undo::kStatement);
  s.Execute("insert into t values (1)");
  s.Rollback();
  EXPECT_EQ(Count(s, "t"), "0");
  s.Begin(Session::Undo::kStatement);
  s.Execute("insert into t values (2)");
  s.Commit();
  s.Execute("insert into t values (3)");  // autocommit again
  auto other = testing::RealDriver().Connect({dsn_});
  // Another connection sees two rows: 1 was rolled back, 2 was committed and 3 was autocommitted.
  EXPECT_EQ(Count(*other, "t"), "2");
}

// What a nested transaction commits becomes work of the one around it, even one that has run
// nothing of its own yet: a statement of that one which fails then undoes itself alone, never
// what was handed to it, at every depth.
TEST_P(SessionTest, WorkCommittedByANestedTransactionOutlivesAFailedStatementAroundIt) {
  Session& s = *session_;
  s.Execute("create table t (depth int, level int)");
  auto insert = [](int depth, int level) {
    return "insert into t values (" + std::to_string(depth) + ", " + std::to_string(level) + ")";
  };
  for (int depth : {1, 2, 3}) {
    SCOPED_TRACE("nested " + std::to_string(depth) + " deep");
    // Level 0 is the outermost transaction; level `depth` the innermost nested one.
    for (int level = 0; level <= depth; ++level) s.Begin(Session::Undo::kStatement);
    s.Execute(insert(depth, depth));
    // The commit hands the row to the level below, which has run nothing of its own yet.
    s.Commit();
    // Trace for depth 2: rows (2,2), then (2,1) after one failure, then (2,0) after another; the
    // last commit ends the outer transaction, giving levels 0, 1, 2.
    for (int level = depth - 1; level >= 0; --level) {
      // The first statement of the level's own fails; the next one goes through.
      EXPECT_THROW(s.Execute("insert into nothere values (1)"), DatabaseError);
      s.Execute(insert(depth, level));
      s.Commit();
    }
    Rows expected;
    for (int level = 0; level <= depth; ++level) expected.push_back({std::to_string(level)});
    EXPECT_EQ(ReadAll(s, "select level from t where depth = " + std::to_string(depth) +
                             " order by level"),
              expected);
  }
}

TEST_P(SessionTest, BatchedInsertBindsEveryTypeAndIsAllOrNothing) {
  Session& s = *session_;
  s.Execute(postgres() ? "create table t (id int primary key, name varchar(50), price float, "
                         "pic bytea)"
                       : "create table t (id int primary key, name varchar(50), price float, "
                         "pic blob)");
  const std::vector<ValueType> types{ValueType::kInteger, ValueType::kText, ValueType::kDouble,
                                     ValueType::kBinary};
  std::vector<ValueRow> rows;
  for (int i = 1; i <= 2500; ++i) {  // several chunks
    rows.push_back({std::int64_t{i}, std::string("资产") + std::to_string(i), i + 0.25,
                    Binary{{0x00, 0xFF, static_cast<std::uint8_t>(i)}}});
  }
  // Row 2 is all NULL apart from its id; std::monostate marks a NULL value.
  rows[1] = {std::int64_t{2}, std::monostate{}, std::monostate{}, std::monostate{}};
  // Row 3 keeps its price of 3.25 but gets an empty name, which must not turn into NULL.
  rows[2][1] = std::string();
  s.InsertBatch("insert into t (id, name, price, pic) values (?, ?, ?, ?)", types, rows);
  EXPECT_EQ(Count(s, "t"), "2500");
  EXPECT_EQ(
      ReadAll(s, "select name, price from t where id in (1, 2, 3, 2500) order by id"),
      (Rows{
          {"资产1", "1.25"}, {std::nullopt, std::nullopt}, {"", "3.25"}, {"资产2500", "2500.25"}}));
  auto pic = ReadAll(s, "select pic from t where id = 1")[0][0];
  ASSERT_TRUE(pic);
  // Row 1's bytes are 00 FF 01. The test expects lowercase hex on PostgreSQL and uppercase on
  // SQLite.
  EXPECT_NE(pic->find(postgres() ? "00ff01" : "00FF01"), std::string::npos) << *pic;

  // A duplicate key in the last chunk: none of the batch stays.
  std::vector<ValueRow> more;
  for (int i = 3001; i <= 4500; ++i)
    more.push_back({std::int64_t{i}, std::string("x"), 1.0, Binary{}});
  // The last row repeats id 1 from the first batch, so the failure comes only in the last chunk.
  more.back()[0] = std::int64_t{1};
  EXPECT_THROW(
      s.InsertBatch("insert into t (id, name, price, pic) values (?, ?, ?, ?)", types, more),
      DatabaseError);
  // The count is unchanged at 2500, so no earlier chunk of the failed batch survived.
  EXPECT_EQ(Count(s, "t"), "2500");
  // A value of the wrong type is refused before anything runs.
  std::vector<ValueRow> wrong{{std::string("1"), std::string("x"), 1.0, Binary{}}};
  EXPECT_THROW(
      s.InsertBatch("insert into t (id, name, price, pic) values (?, ?, ?, ?)", types, wrong),
      Error);
}

// Consecutive batches of one statement share its prepared form until another statement
// runs; a batch with longer values than before, or a statement without a trailing group of
// markers, still inserts everything.
TEST_P(SessionTest, ConsecutiveBatchesKeepEveryRowWhateverTheirValues) {
  Session& s = *session_;
  s.Execute("create table t (id int, name text)");
  const std::vector<ValueType> types{ValueType::kInteger, ValueType::kText};
  auto batch = [](int first, int count, std::size_t length) {
    std::vector<ValueRow> rows;
    for (int i = first; i < first + count; ++i) {
      rows.push_back({std::int64_t{i}, std::string(length, 'a' + i % 26)});
    }
    return rows;
  };
  const std::string insert = "insert into t (id, name) values (?, ?)";
  // All the batches run in one transaction, committed before the checks.
  s.Begin(Session::Undo::kStatement);
  s.InsertBatch(insert, types, batch(1, 700, 3));
  s.InsertBatch(insert, types, batch(701, 700, 9000));  // wider than the kept slots
  s.InsertBatch(insert, types, batch(1401, 3, 3));
  // A different statement runs in between, ending the sharing of the prepared form.
  s.Execute("update t set name = 'u' where id = 1");
  s.InsertBatch(insert, types, batch(1404, 500, 5));
  // This statement has no values group, so RepeatValuesGroup returns nullopt for it (see the cases
  // below) and it must still insert both rows.
  s.InsertBatch("insert into t (id, name) select ?, ?", types, batch(1904, 2, 4));
  s.Commit();
  // The ids run 1 to 1905 with no gap (700+700+3+500+2). For the lengths, id 1 was updated to "u"
  // (length 1) and the other 699 rows of the first batch have length 3.
  EXPECT_EQ(ReadAll(s, "select count(*), sum(id), sum(length(name)) from t"),
            (Rows{{"1905", std::to_string(1905 * 1906 / 2),
                   std::to_string(1 + 699 * 3 + 700 * 9000 + 3 * 3 + 500 * 5 + 2 * 4)}}));
  EXPECT_EQ(ReadAll(s, "select name from t where id in (700, 701, 1905) order by id"),
            (Rows{{std::string(3, 'a' + 700 % 26)},
                  {std::string(9000, 'a' + 701 % 26)},
                  {std::string(4, 'a' + 1905 % 26)}}));
}

// The final "(...)" group is repeated up to 3 groups in all, and trailing whitespace is dropped.
// The result is nullopt when the group's marker count differs from `markers`, or the group holds
// anything but bare markers, or there is no trailing group.
TEST(RepeatValuesGroupTest, RepeatsOnlyATrailingGroupOfMarkers) {
  struct Case {
    const char* statement;
    std::size_t markers;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"insert into t (a, b) values (?, ?)", 2, "insert into t (a, b) values (?, ?),(?, ?),(?, ?)"},
      {"INSERT INTO t VALUES(?,?) \r\n", 2, "INSERT INTO t VALUES(?,?),(?,?),(?,?)"},
      {"insert into t (a, b) values (?, ?)", 3, std::nullopt},
      {"insert into t (a) values (?, )", 1, std::nullopt},
      {"insert into t (a, b) values (?, '?')", 2, std::nullopt},
      {"insert into t (a, b) select unnest(?::int[]), unnest(?::text[])", 2, std::nullopt},
      {"insert into t (a, b) select ?, ?", 2, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RepeatValuesGroup(c.statement, c.markers, 3), c.expected) << c.statement;
  }
}

TEST_P(SessionTest, ReportsEngineInfo) {
  EngineInfo info = session_->Info();
  EXPECT_EQ(info.dbms_name, postgres() ? "PostgreSQL" : "SQLite");
  // Both engines report the double quote; identifier case is checked on PostgreSQL only.
  EXPECT_EQ(info.identifier_quote, "\"");
  if (postgres()) {
    EXPECT_EQ(info.identifier_case, IdentifierCase::kLower);
  }
}

TEST_P(SessionTest, FailedConnectNamesDataSourceAndUserButNotThePassword) {
  const std::string password = "Geheim;Wort";
  // SQLite gets a DSN that does not exist, while PostgreSQL gets the real DSN with a wrong user.
  // The ';' in the password tests whether it leaks into the message.
  ConnectionAttributes attributes{postgres() ? dsn_ : "no_such_dsn", "nobody", password};
  try {
    testing::RealDriver().Connect(attributes);
    FAIL() << "connected";
  } catch (const DatabaseError& e) {
    std::string message = e.what();
    EXPECT_NE(message.find(attributes.dsn), std::string::npos) << message;
    EXPECT_NE(message.find("nobody"), std::string::npos) << message;
    EXPECT_EQ(message.find("Geheim"), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SessionTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const auto& info) {
                           // These names become the test-name suffixes of the two instances.
                           return info.param == Engine::kSqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace pdremo::odbc
