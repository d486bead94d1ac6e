// What the session's calls cost on the wire on PostgreSQL: every round trip the driver makes,
// seen through a relay. A probe costs two (its streamed result needs a transaction of its own
// that must be ended), anything else as few as what it does needs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/odbc/session.h"
#include "platform/odbc/testing/odbc_config.h"
#include "platform/odbc/testing/pg_relay.h"
#include "platform/odbc/testing/test_databases.h"

namespace pdremo::odbc {
namespace {

using testing::PgRelay;
using testing::PostgresDatabase;
using Texts = std::vector<std::string>;

struct Case {
  const char* name;
  std::function<void(Session&)> call;
  Texts round_trips;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string Probe(const std::string& select) {
  return "BEGIN;declare \"SQL_CUR\" cursor with hold for " + select + ";fetch 20 in \"SQL_CUR\"";
}

class RoundTripsTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    PDREMO_SKIP_WITHOUT_PG();
    db_ = std::make_unique<PostgresDatabase>();
    db_->Connect()->Execute("create table t (c varchar(10))");
    std::optional<testing::PgServer> server = testing::FindPgServer();
    relay_ = std::make_unique<PgRelay>(server->host, server->port);
    testing::OdbcConfig& config = testing::OdbcConfig::Get();
    const std::string dsn = config.UniqueName("relayed");
    config.AddDsn(dsn, {{"Driver", "PostgreSQL"},
                        {"Servername", "127.0.0.1"},
                        {"Port", relay_->port()},
                        {"Database", db_->name()},
                        {"Username", server->user},
                        {"Password", server->password}});
    session_ = testing::RealDriver().Connect({dsn});
    relay_->Clear();
  }
  void TearDown() override { session_.reset(); }

  std::unique_ptr<PostgresDatabase> db_;
  std::unique_ptr<PgRelay> relay_;
  std::unique_ptr<Session> session_;
};

TEST_P(RoundTripsTest, AreOnlyWhatTheCallNeeds) {
  GetParam().call(*session_);
  EXPECT_EQ(relay_->RoundTrips(), GetParam().round_trips);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RoundTripsTest,
    ::testing::Values(
        Case{"FailedProbe",
             [](Session& s) { EXPECT_THROW(s.OpenCursor("select nothere from t"), DatabaseError); },
             {Probe("select nothere from t"), "COMMIT"}},
        // Reading the column names asks the driver for no catalogue query of its own.
        Case{"ProbeReadWithItsColumnNames",
             [](Session& s) {
               auto cursor = s.OpenCursor("select c from t");
               EXPECT_EQ(cursor->ColumnNames(), Texts{"c"});
               EXPECT_FALSE(cursor->Fetch());
             },
             {Probe("select c from t"), "close \"SQL_CUR\";commit"}},
        // Arrays of a whole batch go in one execution, with no plan to prepare and drop.
        Case{"BatchOfArrays",
             [](Session& s) {
               const ValueType types[] = {ValueType::kText};
               const ValueRow rows[] = {{std::string("{a,b}")}};
               s.InsertBatch("INSERT INTO t (c) SELECT unnest(?::varchar[])", types, rows);
             },
             {"BEGIN", "INSERT INTO t (c) SELECT unnest($1::varchar[])", "COMMIT"}},
        // Nothing of the nested transaction can be lost before its first statement takes
        // effect: its own savepoint serves as the mark, and stays in place when it is rolled
        // back to.
        Case{"NestedTransactionRolledBack",
             [](Session& s) {
               s.Begin(Session::Undo::kStatement);
               s.Execute("insert into t values ('a')");
               s.Begin(Session::Undo::kStatement);
               EXPECT_THROW(s.Execute("insert into nothere values ('b')"), DatabaseError);
               s.Execute("insert into t values ('c')");
               EXPECT_THROW(s.Execute("insert into nothere values ('d')"), DatabaseError);
               s.Rollback();
               s.Commit();
             },
             {"BEGIN;SAVEPOINT pdremo_step", "insert into t values ('a')", "SAVEPOINT pdremo_unit1",
              "insert into nothere values ('b')", "ROLLBACK TO SAVEPOINT pdremo_unit1",
              "insert into t values ('c')", "SAVEPOINT pdremo_step",
              "insert into nothere values ('d')", "ROLLBACK TO SAVEPOINT pdremo_step",
              "ROLLBACK TO SAVEPOINT pdremo_unit1", "COMMIT"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace pdremo::odbc
