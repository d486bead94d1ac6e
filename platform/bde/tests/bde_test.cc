#include <gtest/gtest.h>

#include "platform/bde/database.h"
#include "platform/bde/query.h"
#include "platform/bde/session.h"
#include "platform/odbc/testing/recording_driver.h"
#include "platform/odbc/testing/test_databases.h"

namespace pdremo::bde {
namespace {

using odbc::testing::CannedResult;
using odbc::testing::MemoryCursor;
using odbc::testing::RealDriver;
using odbc::testing::RecordingDriver;
using odbc::testing::SqliteDatabase;
using odbc::testing::StatementLog;
using Texts = std::vector<std::string>;

// Database1/Q_S_SERVER as the form holds them, on a fresh SQLite database, every statement
// recorded.
class BdeTest : public ::testing::Test {
 protected:
  BdeTest() : driver_(log_, "bde", &RealDriver()), session_(driver_), database_(session_) {
    database_.SetDatabaseName("zcgl");
    database_.SetLoginPrompt(false);
    database_.SetAliasName(db_.dsn());
    database_.Params.Add("USER NAME=sa");
    database_.Params.Add("Password=pw");
    auto setup = db_.Connect();
    setup->Execute("create table t (c varchar(10), d int)");
    setup->Execute("insert into t values ('a', 1)");
    setup->Execute("insert into t values (NULL, 2)");
    setup->Execute("insert into t values ('', 3)");
  }

  SqliteDatabase db_;
  StatementLog log_;
  RecordingDriver driver_;
  Session session_;
  Database database_;
};

TEST_F(BdeTest, SendsEveryLineFollowedByCrLfAndReadsTheResult) {
  Query query(session_);
  query.SetDatabaseName("ZCGL");  // database names without letter case
  query.SQL.Add("select c");
  query.SQL.Add("from t where 1>0 order by d");
  query.Open();
  EXPECT_TRUE(query.Active());
  EXPECT_TRUE(database_.Connected());  // opened by the query with its settings
  ASSERT_EQ(log_.connections().size(), 1u);
  EXPECT_EQ(log_.connections()[0].attributes.dsn, db_.dsn());
  EXPECT_EQ(log_.connections()[0].attributes.user, "sa");
  EXPECT_EQ(log_.connections()[0].attributes.password, "pw");
  EXPECT_EQ(log_.Texts(), (Texts{"select c\r\nfrom t where 1>0 order by d\r\n"}));

  Texts seen;
  while (!query.Eof()) {
    seen.push_back(query.FieldByName("C").AsString());
    query.Next();
  }
  EXPECT_EQ(seen, (Texts{"a", "", ""}));
  EXPECT_EQ(query.RecordCount(), 3u);
  EXPECT_THROW(query.FieldByName("nothere"), Error);

  query.SQL.Clear();  // changing the text closes
  EXPECT_FALSE(query.Active());
  query.Close();  // closing a closed query does nothing
}

TEST_F(BdeTest, RecordCountCountsWithoutMovingTheCurrentRow) {
  Query query(session_);
  query.SetDatabaseName("zcgl");
  query.SQL.SetText("select d from t order by d");
  query.Open();
  EXPECT_EQ(query.FieldByName("d").AsString(), "1");
  EXPECT_EQ(query.RecordCount(), 3u);
  query.Next();
  EXPECT_EQ(query.FieldByName("d").AsString(), "2");
  query.Next();
  query.Next();
  EXPECT_TRUE(query.Eof());
  EXPECT_EQ(query.FieldByName("d").AsString(), "3");  // the last row stays current

  query.SQL.SetText("select d from t where d > 9");
  query.Open();
  EXPECT_TRUE(query.Eof());
  EXPECT_EQ(query.RecordCount(), 0u);
  EXPECT_EQ(query.FieldByName("d").AsString(), "");
}

TEST_F(BdeTest, FailedOrResultlessOpenRaisesAndLeavesTheQueryClosed) {
  Query query(session_);
  query.SetDatabaseName("zcgl");
  query.SQL.Add("select nothere from t where 1>0");
  EXPECT_THROW(query.Open(), odbc::DatabaseError);
  EXPECT_FALSE(query.Active());
  query.SQL.SetText("update t set d=d+1");
  EXPECT_THROW(query.Open(), Error);
  EXPECT_FALSE(query.Active());
  EXPECT_THROW(query.Eof(), Error);
  // ExecSQL runs it; a failing one raises.
  query.SQL.SetText("update t set d=d+1 where d=99");
  EXPECT_NO_THROW(query.ExecSQL());
  query.SQL.SetText("alter table t alter column c varchar(150)");
  EXPECT_THROW(query.ExecSQL(), odbc::DatabaseError);
  EXPECT_FALSE(query.Active());
}

TEST_F(BdeTest, ClosingTheDatabaseClosesItsQueriesAndReopensWithNewSettings) {
  Query probe(session_), other(session_);
  probe.SetDatabaseName("zcgl");
  other.SetDatabaseName("zcgl");
  probe.SQL.Add("select c from t where 1>0");
  other.SQL.Add("select d from t where 1>0");
  probe.Open();
  other.Open();
  EXPECT_THROW(database_.SetAliasName("x"), Error);  // not while connected
  database_.Close();
  EXPECT_FALSE(probe.Active());
  EXPECT_FALSE(other.Active());
  EXPECT_FALSE(database_.Connected());

  database_.Params.Clear();
  database_.Params.Add("USER NAME=u2");
  database_.Params.Add("Password=p2");
  probe.Open();
  ASSERT_EQ(log_.connections().size(), 2u);
  EXPECT_EQ(log_.connections()[1].attributes.user, "u2");
  EXPECT_EQ(log_.connections()[1].attributes.password, "p2");
  EXPECT_EQ(log_.statements()[2].connection, 2);
}

TEST_F(BdeTest, ATransactionKeepsOrUndoesTheStatementsRunThroughTheDatabase) {
  Query query(session_);
  query.SetDatabaseName("zcgl");
  auto rows = [&] {
    query.SQL.SetText("select d from t");
    query.Open();
    return query.RecordCount();
  };
  EXPECT_THROW(database_.Commit(), Error);  // none active
  database_.StartTransaction();
  query.SQL.SetText("delete from t");
  query.ExecSQL();
  EXPECT_EQ(rows(), 0u);
  database_.Rollback();
  EXPECT_FALSE(database_.InTransaction());
  EXPECT_EQ(rows(), 3u);

  database_.StartTransaction();
  query.SQL.SetText("delete from t where d=1");
  query.ExecSQL();
  database_.Commit();
  EXPECT_EQ(rows(), 2u);

  database_.StartTransaction();
  query.SQL.SetText("delete from t");
  query.ExecSQL();
  database_.Close();  // an open transaction is not kept
  EXPECT_FALSE(database_.InTransaction());
  EXPECT_EQ(rows(), 2u);
}

// Database1/Q_S_SERVER on a fresh database of each real engine.
class BdeEngineTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (postgres()) {
      PDREMO_SKIP_WITHOUT_PG();
      pg_ = std::make_unique<odbc::testing::PostgresDatabase>();
    } else {
      sqlite_ = std::make_unique<SqliteDatabase>();
    }
    database_.SetDatabaseName("zcgl");
    database_.SetAliasName(pg_ ? pg_->dsn() : sqlite_->dsn());
    query_.SetDatabaseName("zcgl");
  }
  bool postgres() const { return GetParam(); }

  void Run(const std::string& statement) {
    query_.SQL.SetText(statement);
    query_.ExecSQL();
  }
  // The values of the result's column v.
  std::vector<std::string> Column(const std::string& statement) {
    query_.SQL.SetText(statement);
    query_.Open();
    std::vector<std::string> values;
    for (; !query_.Eof(); query_.Next()) values.push_back(query_.FieldByName("v").AsString());
    query_.Close();
    return values;
  }

  std::unique_ptr<SqliteDatabase> sqlite_;
  std::unique_ptr<odbc::testing::PostgresDatabase> pg_;
  Session session_{RealDriver()};
  Database database_{session_};
  Query query_{session_};
};

// Whatever makes a statement fail inside a transaction, it undoes only itself: what came
// before and after it is committed. (psqlODBC on its own rolls back the whole transaction on a
// syntax error, and runs the later statements in a new one.)
TEST_P(BdeEngineTest, AFailedStatementInATransactionUndoesOnlyItself) {
  Run("create table t (c varchar(10), d int check (d > 0))");
  Run("insert into t values ('a', 1)");
  Run("insert into t values ('b', 2)");
  database_.StartTransaction();
  Run("insert into t values ('c', 3)");
  const char* const failing[] = {
      "alter table t alter column c counter",  // syntax error
      "update t set d = d - 1",                // refused for the row 'a' alone
      "insert into nothere values (1)",        // no such table
  };
  for (const char* statement : failing) {
    EXPECT_THROW(Run(statement), odbc::DatabaseError) << statement;
    EXPECT_TRUE(database_.InTransaction());
    Run(std::string("insert into t values ('after ") + statement[0] + "', 4)");
  }
  query_.SQL.SetText("select nothere from t");
  EXPECT_THROW(query_.Open(), odbc::DatabaseError);  // a failed open, likewise
  EXPECT_EQ(Column("select c as v from t order by c"),
            (std::vector<std::string>{"a", "after a", "after i", "after u", "b", "c"}));
  database_.Commit();
  EXPECT_FALSE(database_.InTransaction());
  auto other = pg_ ? pg_->Connect() : sqlite_->Connect();  // committed, seen from outside
  auto cursor = other->OpenCursor("select count(*), sum(d) from t");
  ASSERT_TRUE(cursor->Fetch());
  EXPECT_EQ(cursor->Row(), (std::vector<odbc::Field>{"6", "18"}));
}

// A commit that the engine refuses ends the transaction all the same and keeps nothing of it:
// there is nothing left to roll back, and the database goes on without a transaction.
TEST_P(BdeEngineTest, ARefusedCommitEndsTheTransactionAndKeepsNothing) {
  if (!postgres()) Run("PRAGMA foreign_keys = ON");
  Run("create table parent (id int primary key)");
  Run("create table child (p int references parent (id) deferrable initially deferred)");
  database_.StartTransaction();
  Run("insert into parent values (1)");
  Run("insert into child values (2)");  // checked at the commit
  EXPECT_THROW(database_.Commit(), odbc::DatabaseError);
  EXPECT_FALSE(database_.InTransaction());
  EXPECT_THROW(database_.Rollback(), Error);  // none active
  EXPECT_TRUE(Column("select id as v from parent").empty());
  Run("insert into parent values (3)");  // autocommit again
  auto other = pg_ ? pg_->Connect() : sqlite_->Connect();
  auto cursor = other->OpenCursor("select count(*) from parent");
  ASSERT_TRUE(cursor->Fetch());
  EXPECT_EQ(cursor->Row(), (std::vector<odbc::Field>{"1"}));
}

// A transaction started inside another is nested in it: its rollback undoes only what it did,
// its commit leaves what it did to the enclosing transaction, which keeps or undoes all of it,
// schema changes included. Closing the database keeps nothing of any of them.
TEST_P(BdeEngineTest, ANestedTransactionIsKeptOrUndoneWithTheOneAroundIt) {
  Run("create table t (c varchar(10))");
  auto tables = [&] {
    return Column(postgres()
                      ? "select table_name as v from information_schema.tables where "
                        "table_schema = 'public' order by 1"
                      : "select name as v from sqlite_master where type = 'table' order by 1");
  };
  using Names = std::vector<std::string>;

  database_.StartTransaction();
  Run("create table kept (c varchar(10))");
  database_.StartTransaction();
  Run("insert into t values ('undone')");
  EXPECT_THROW(Run("alter table t alter column c counter"), odbc::DatabaseError);
  database_.Rollback();  // the inner one alone
  EXPECT_TRUE(database_.InTransaction());
  database_.StartTransaction();
  Run("create table inner_kept (c varchar(10))");
  Run("insert into t values ('kept')");
  database_.Commit();
  EXPECT_TRUE(database_.InTransaction());
  database_.Commit();
  EXPECT_FALSE(database_.InTransaction());
  EXPECT_EQ(Column("select c as v from t"), Names{"kept"});
  EXPECT_EQ(tables(), (Names{"inner_kept", "kept", "t"}));

  database_.StartTransaction();
  database_.StartTransaction();
  Run("create table gone (c varchar(10))");
  Run("insert into t values ('gone')");
  database_.Commit();
  database_.Rollback();  // takes the committed inner one with it
  EXPECT_FALSE(database_.InTransaction());
  EXPECT_THROW(database_.Rollback(), Error);  // none active
  EXPECT_EQ(tables(), (Names{"inner_kept", "kept", "t"}));

  database_.StartTransaction();
  database_.StartTransaction();
  Run("create table gone (c varchar(10))");
  database_.Close();
  EXPECT_FALSE(database_.InTransaction());
  EXPECT_EQ(tables(), (Names{"inner_kept", "kept", "t"}));
  EXPECT_EQ(Column("select c as v from t"), Names{"kept"});
}

// The same rule where a nested transaction fails before anything of it has taken effect, again
// and again, and where one that was rolled back is followed by more statements and another
// nested transaction of the same depth: each failure undoes only itself, each rollback only
// its own transaction.
TEST_P(BdeEngineTest, FailuresAtTheStartOfANestedTransactionUndoOnlyThemselves) {
  Run("create table t (c varchar(20), d int check (d > 0))");
  database_.StartTransaction();
  Run("insert into t values ('outer', 1)");
  database_.StartTransaction();
  EXPECT_THROW(Run("alter table t alter column c counter"), odbc::DatabaseError);
  EXPECT_THROW(Run("insert into t values ('refused', 0)"), odbc::DatabaseError);
  query_.SQL.SetText("select nothere from t");
  EXPECT_THROW(query_.Open(), odbc::DatabaseError);
  Run("insert into t values ('inner', 2)");
  EXPECT_THROW(Run("insert into nothere values (1)"), odbc::DatabaseError);
  Run("insert into t values ('inner after', 3)");
  database_.Commit();
  database_.StartTransaction();
  Run("insert into t values ('undone', 4)");
  database_.Rollback();
  Run("insert into t values ('outer after', 5)");
  EXPECT_THROW(Run("insert into t values ('refused', 0)"), odbc::DatabaseError);
  database_.StartTransaction();
  EXPECT_THROW(Run("insert into nothere values (1)"), odbc::DatabaseError);
  Run("insert into t values ('second inner', 6)");
  database_.Commit();
  database_.Commit();
  EXPECT_EQ(
      Column("select c as v from t order by d"),
      (std::vector<std::string>{"outer", "inner", "inner after", "outer after", "second inner"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, BdeEngineTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

TEST(BdeSessionTest, OpensUnknownDatabaseNamesThroughTheFolderReader) {
  StatementLog log;
  RecordingDriver driver(log, "bde");
  Session session(driver);
  Query query1(session);
  query1.SetDatabaseName("/apps/qdr/");
  query1.SQL.Add("select * from alldatabase");
  EXPECT_THROW(query1.Open(), Error);  // no reader yet

  std::string folder, statement;
  session.SetFolderReader([&](const std::string& f, const std::string& s) {
    folder = f;
    statement = s;
    return std::make_unique<MemoryCursor>(
        CannedResult{{"Alldatabase", "Username", "Password1"}, {{"zt1", "sa", std::nullopt}}});
  });
  query1.Open();
  EXPECT_EQ(folder, "/apps/qdr/");
  EXPECT_EQ(statement, "select * from alldatabase\r\n");
  EXPECT_EQ(query1.FieldByName("ALLDATABASE").AsString(), "zt1");
  EXPECT_EQ(query1.FieldByName("Password1").AsString(), "");
  EXPECT_THROW(query1.ExecSQL(), Error);
  EXPECT_TRUE(log.statements().empty());
}

TEST(BdePostgresTest, HostilePasswordConnectsAsItselfAndStaysOutOfErrors) {
  PDREMO_SKIP_WITHOUT_PG();
  odbc::testing::PostgresDatabase db;
  auto admin = odbc::testing::PostgresDatabase::ConnectAdmin();
  Session session(RealDriver());
  const std::string passwords[] = {"a;DSN=other", "x}y", " pad ", "p=q"};
  int n = 0;
  for (const std::string& password : passwords) {
    const std::string role = db.name() + "_r" + std::to_string(++n);
    std::string literal;  // the password as an SQL string literal
    for (char c : password) literal += c == '\'' ? std::string("''") : std::string(1, c);
    admin->Execute("CREATE ROLE " + role + " LOGIN PASSWORD '" + literal + "'");

    Database database(session);
    database.SetDatabaseName("zcgl");
    database.SetAliasName(db.dsn());
    database.Params.Add("USER NAME=" + role);
    database.Params.Add("Password=" + password);
    Query query(session);
    query.SetDatabaseName("zcgl");
    query.SQL.Add("select current_user as who");
    query.Open();
    EXPECT_EQ(query.FieldByName("who").AsString(), role) << password;
    database.Close();

    database.Params.Clear();
    database.Params.Add("USER NAME=" + role);
    database.Params.Add("Password=" + password + "!");
    try {
      database.Open();
      ADD_FAILURE() << "a wrong password connected: " << password;
    } catch (const odbc::DatabaseError& e) {
      EXPECT_EQ(std::string(e.what()).find(password), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(role), std::string::npos) << e.what();
    }
    admin->Execute("DROP ROLE " + role);
  }
}

}  // namespace
}  // namespace pdremo::bde
