// What a probe costs on a table of 1,000,000 rows against an empty one: the query is opened,
// its result left unread, and closed. A probe that pulled the table would cost in proportion
// to it; the ratio should stay near 1 (goal: at most 1.5).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/bde/database.h"
#include "platform/bde/query.h"
#include "platform/bde/session.h"
#include "platform/odbc/testing/test_databases.h"

namespace {

using namespace pdremo;
using Clock = std::chrono::steady_clock;

// The big table needs to be large enough that a probe pulling its rows would show clearly against
// the empty table.
constexpr int kRows = 1'000'000;
// An odd count lets Median take the true middle value: with 41 samples that is sorted index 20.
constexpr int kRounds = 41;

double ProbeMicros(bde::Query& query, const std::string& table) {
  // Closing and setting the SQL happen before the clock starts, so only Open and Close are timed.
  query.Close();
  query.SQL.Clear();
  query.SQL.Add("select c from " + table + " where 1>0");
  auto start = Clock::now();
  query.Open();
  query.Close();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Times the probe on both tables, interleaved so that drift hits both alike; returns the ratio.
double Measure(const char* engine, const std::string& dsn) {
  bde::Session session(odbc::testing::RealDriver());
  bde::Database database(session);
  database.SetDatabaseName("zcgl");
  database.SetLoginPrompt(false);
  database.SetAliasName(dsn);
  bde::Query query(session);
  query.SetDatabaseName("zcgl");
  // The warm-up pairs are timed but their results are thrown away.
  for (int i = 0; i < 3; ++i) {  // warm-up
    ProbeMicros(query, "big");
    ProbeMicros(query, "empty");
  }
  std::vector<double> big, empty;
  for (int i = 0; i < kRounds; ++i) {
    big.push_back(ProbeMicros(query, "big"));
    empty.push_back(ProbeMicros(query, "empty"));
  }
  // Counting the rows after the timing lets the printed line show that the table really holds
  // kRows rows.
  query.SQL.SetText("select count(*) as n from big");
  query.Open();
  std::string rows = query.FieldByName("n").AsString();
  // For example, medians of 120 us on big and 100 us on empty give a ratio of 1.20.
  double ratio = Median(big) / Median(empty);
  std::printf("%s: %s rows: probe %.1f us; empty table: probe %.1f us; ratio %.2f\n", engine,
              rows.c_str(), Median(big), Median(empty), ratio);
  return ratio;
}

double Sqlite() {
  odbc::testing::SqliteDatabase db;
  auto session = db.Connect();
  session->Execute("create table big (c varchar(20))");
  session->Execute("create table empty (c varchar(20))");
  // The recursive query yields the numbers 1 to kRows, which become the values 'row 1' through
  // 'row 1000000'.
  session->Execute(
      "insert into big with recursive s(i) as (select 1 union all select i + 1 from "
      "s where i < " +
      std::to_string(kRows) + ") select 'row ' || i from s");
  return Measure("sqlite", db.dsn());
}

double Postgres() {
  odbc::testing::PostgresDatabase db;
  auto session = db.Connect();
  session->Execute("create table big (c varchar(20))");
  session->Execute("create table empty (c varchar(20))");
  session->Execute("insert into big select 'row ' || g from generate_series(1, " +
                   std::to_string(kRows) + ") g");
  // The planner statistics are refreshed before the probes run.
  session->Execute("analyze big");
  return Measure("postgresql", db.dsn());
}

}  // namespace

int main() {
  try {
    double sqlite = Sqlite();
    std::string postgres = "n/a";
    // PostgreSQL is measured only when a server is found; otherwise its ratio prints as n/a.
    if (odbc::testing::FindPgServer()) {
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", Postgres());
      postgres = text;
    } else {
      std::printf("postgresql: skipped: %s\n", odbc::testing::PgUnavailableReason().c_str());
    }
    std::printf("probe cost ratio large/empty: sqlite=%.2f postgresql=%s\n", sqlite,
                postgres.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "probe_cost: %s\n", e.what());
    return 1;
  }
}
