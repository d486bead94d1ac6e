// The main account set's connection is lost for real while its first-time block runs: the
// server ends the session at a chosen statement (an event trigger for statements that change
// the schema, a trigger for a row statement). The run reports it and stops; a rerun without
// the fault completes and leaves the database as a clean run leaves it.
#include <gtest/gtest.h>

#include "platform/vcl/application.h"
#include "tools/tests/installation.h"

namespace pdremo::tools::testing {
namespace {

using std::chrono::seconds;

struct FaultPoint {
  const char* name;
  // The statement that loses the connection: a LIKE pattern of a schema statement, or the
  // table whose DELETE loses it.
  const char* statement;
  bool row_statement;
};

void PrintTo(const FaultPoint& point, std::ostream* out) { *out << point.name; }

std::string FaultSql(const FaultPoint& point) {
  if (point.row_statement) {
    return "create function pdremo_lose_connection() returns trigger language plpgsql as $$\n"
           "begin perform pg_terminate_backend(pg_backend_pid()); return null; end $$;\n"
           "create trigger pdremo_fault before delete on " +
           std::string(point.statement) +
           " for each statement execute function pdremo_lose_connection();\n";
  }
  return "create function pdremo_lose_connection() returns event_trigger language plpgsql as "
         "$$\nbegin\n  if current_query() like " +
         SqlLiteral(point.statement) +
         " then perform pg_terminate_backend(pg_backend_pid()); end if;\nend $$;\n"
         "create event trigger pdremo_fault on ddl_command_start "
         "execute function pdremo_lose_connection();\n";
}

std::string RemoveFaultSql(const FaultPoint& point) {
  return (point.row_statement ? "drop trigger pdremo_fault on " + std::string(point.statement)
                              : std::string("drop event trigger pdremo_fault")) +
         ";\ndrop function pdremo_lose_connection();\n";
}

class ConnectionLostTest : public ::testing::TestWithParam<FaultPoint> {};

TEST_P(ConnectionLostTest, IsReportedAndARerunEndsLikeACleanRun) {
  PDREMO_SKIP_WITHOUT_PG();
  // The main account set, and a further one that only ever gets clean runs.
  Installation sample([](SampleOptions& options) { options.further_account_sets = 1; });
  if (sample.Query(sample.main(), "select rolsuper from pg_roles where rolname = current_user") !=
      Rows{{"t"}}) {
    GTEST_SKIP() << "event triggers need a superuser, as scripts/pg.sh makes its role";
  }
  const AccountSet& main = sample.main();
  const AccountSet further = sample.databases().at(1);
  sample.Query(main, FaultSql(GetParam()));

  // After the error box nothing more can happen headless: the program ends by itself.
  Installation::Outcome run = sample.Run(seconds(120));
  EXPECT_EQ(run.exit_code, vcl::kExitAfterErrorBox) << "output:\n" << run.out;
  // The error box tells of the lost connection, in the words of the driver.
  EXPECT_NE(run.err.find("connection"), std::string::npos) << run.err;
  EXPECT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.find("已升级完成"), std::string::npos);
  EXPECT_FALSE(sample.Upgraded(main));
  EXPECT_FALSE(sample.Upgraded(further));
  EXPECT_TRUE(std::filesystem::exists(sample.sample().drive_c() / "upqdrdata.rar"));

  sample.Query(main, RemoveFaultSql(GetParam()));
  Installation::Outcome rerun = sample.Run();
  ASSERT_EQ(rerun.exit_code, 0) << rerun.err;
  EXPECT_EQ(rerun.err, "");
  EXPECT_TRUE(sample.Upgraded(main));
  // The history batch makes its four empty copies with the columns that their sources have at
  // that moment; on a rerun the sources already carry the later batches' columns, and so do
  // the copies. Every other table ends as on a clean run.
  ExpectSameState(sample.State(main), sample.State(further),
                  {"tempapparatus", "tempfitment", "temphouse", "housels"});
}

// Spread over the first-time block: early, a row statement and the last statement of the
// history batch, the dated batches, the row-version batch, the version marker itself, and the
// classname column that must come with the marker.
INSTANTIATE_TEST_SUITE_P(
    FirstTimeBlock, ConnectionLostTest,
    ::testing::Values(FaultPoint{"HistoryColumns", "alter table room add zbname_1 %", false},
                      FaultPoint{"HistoryEmptying", "ptsz", true},
                      FaultPoint{"HistoryEmptyCopy", "Select * Into housels From house%", false},
                      FaultPoint{"TeachingView", "CREATE VIEW allxueke1 AS%", false},
                      FaultPoint{"TableOf20091111", "CREATE TABLE temp_pzh(%", false},
                      FaultPoint{"RowVersion", "alter table apparatus add RWVRSN %", false},
                      FaultPoint{"VersionMarker", "alter table users add ver1 %", false},
                      FaultPoint{"AfterTheMarker", "alter table classname add units %", false}),
    [](const ::testing::TestParamInfo<FaultPoint>& info) { return info.param.name; });

}  // namespace
}  // namespace pdremo::tools::testing
