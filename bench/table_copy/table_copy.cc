// The table-file copy against each engine's own bulk load: a table file of 100,000 rows
// (varchar, float, int, date, memo) is copied into SQLite and PostgreSQL by BatchMove, and the
// same rows, as a CSV file, are loaded by "sqlite3 .import" and "psql \copy". Neither side is
// charged for connecting: the copy runs on an open database, and the tools' time to start and
// log in (the same command with nothing to do) is taken off their load. The last line gives
// our rows per second divided by the engine's (goal: at least 0.5 on both).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/bde/database.h"
#include "platform/bde/session.h"
#include "platform/bde/table.h"
#include "platform/odbc/testing/test_databases.h"
#include "platform/paradox/table_writer.h"

namespace {

using namespace pdremo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using paradox::FieldType;
using paradox::Value;

constexpr int kRows = 100'000;
constexpr int kWarmUpRows = 10'000;
constexpr int kRounds = 3;

// The columns as BatchMove creates them, for the table that the engine's own load fills.
constexpr const char* kNativeColumns =
    "(name varchar(40), price float, qty integer, day date, note text)";

std::vector<Value> RowValues(int i) {
  static const std::int64_t first_day = paradox::DayNumber(2000, 1, 1);
  std::string note = "备注" + std::to_string(i);
  if (i % 50 == 0) note += "：一段较长的说明文字，放不进字段的前导部分，存在备注文件中";
  return {Value::Text("资产" + std::to_string(i) + " 名称"), Value::Double(i * 0.25 + 0.1),
          Value::Integer(i % 1000), Value::Date(first_day + i % 5000), Value::Text(note)};
}

std::string CsvField(const Value& value) {
  std::string text = value.ToText();
  if (value.kind() != paradox::ValueKind::kText) return text;
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += c;
  }
  return quoted + "\"";
}

// Writes <folder>/<name>.DB with its memo file, and <folder>/<name>.csv with the same rows.
void WriteFiles(const fs::path& folder, const std::string& name, int rows) {
  paradox::TableWriter writer = paradox::TableWriter::Create((folder / (name + ".DB")).string(),
                                                             {{"name", FieldType::kAlpha, 40},
                                                              {"price", FieldType::kNumber},
                                                              {"qty", FieldType::kLong},
                                                              {"day", FieldType::kDate},
                                                              {"note", FieldType::kMemo, 30}});
  std::ofstream csv(folder / (name + ".csv"), std::ios::binary);
  for (int i = 1; i <= rows; ++i) {
    std::vector<Value> values = RowValues(i);
    writer.AddRow(values);
    for (std::size_t c = 0; c < values.size(); ++c) {
      csv << (c ? "," : "") << CsvField(values[c]);
    }
    csv << "\n";
  }
  writer.Finish();
  if (!csv.flush()) throw Error("cannot write the CSV file");
}

double Seconds(const std::function<void()>& fn) {
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long PeakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw Error("command failed: " + command);
}

std::string CountRows(odbc::Session& session, const std::string& table) {
  auto cursor = session.OpenCursor("select count(*) from " + table);
  cursor->Fetch();
  return cursor->Row().at(0).value_or("");
}

// Copies <folder>/<name>.DB into the table "copied" through BatchMove; returns the seconds.
double CopyWithBatchMove(const std::string& dsn, const fs::path& folder, const std::string& name) {
  bde::Session session(odbc::testing::RealDriver());
  session.SetPathResolver([&](std::string_view file) { return (folder / file).string(); });
  bde::Database database(session);
  database.SetDatabaseName("zcgl");
  database.SetLoginPrompt(false);
  database.SetAliasName(dsn);
  database.Open();
  bde::Table source(session), destination(session);
  source.SetTableName(name + ".DB");
  destination.SetDatabaseName("zcgl");
  destination.SetTableName("copied");
  bde::BatchMove move;
  move.Source = &source;
  move.Destination = &destination;
  return Seconds([&] { move.Execute(); });
}

struct Engine {
  const char* label;
  std::string dsn;
  std::function<std::unique_ptr<odbc::Session>()> connect;
  // Runs the engine's own tool: loading <csv> into the table "native", or with an empty path
  // doing nothing (its start-up and login).
  std::function<void(const fs::path& csv)> native_tool;
};

// Median rows per second of the copy and of the engine's own load, and their ratio.
double Measure(const Engine& engine, const fs::path& folder) {
  auto session = engine.connect();
  // A smaller copy first, so that the peak memory after it can be set against the peak after
  // the large ones.
  CopyWithBatchMove(engine.dsn, folder, "warmup");
  long warm_rss = PeakRssKib();
  std::vector<double> ours, native, start_up;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(CopyWithBatchMove(engine.dsn, folder, "bench"));
    if (CountRows(*session, "copied") != std::to_string(kRows)) throw Error("copy lost rows");
    session->Execute("drop table if exists native");
    session->Execute(std::string("create table native ") + kNativeColumns);
    native.push_back(Seconds([&] { engine.native_tool(folder / "bench.csv"); }));
    if (CountRows(*session, "native") != std::to_string(kRows)) throw Error("load lost rows");
    start_up.push_back(Seconds([&] { engine.native_tool({}); }));
  }
  const double load = Median(native) - Median(start_up);
  if (load <= 0) throw Error("the engine's load took no measurable time");
  double ours_rate = kRows / Median(ours);
  double native_rate = kRows / load;
  std::printf(
      "%s: table copy %.0f rows/s (%.3f s); own bulk load %.0f rows/s (%.3f s, after %.3f s of "
      "start-up); peak RSS after %d rows %ld KiB, after %d rows %ld KiB\n",
      engine.label, ours_rate, Median(ours), native_rate, load, Median(start_up), kWarmUpRows,
      warm_rss, kRows, PeakRssKib());
  return ours_rate / native_rate;
}

double Sqlite(const fs::path& folder) {
  odbc::testing::SqliteDatabase db;
  fs::path path = db.path();
  Engine engine{"sqlite", db.dsn(), [&] { return db.Connect(); },
                [&](const fs::path& csv) {
                  std::string command = csv.empty() ? std::string("select 1")
                                                    : ".import --csv '" + csv.string() + "' native";
                  Shell("sqlite3 -batch '" + path.string() + "' \"" + command + "\" >/dev/null");
                }};
  return Measure(engine, folder);
}

double Postgres(const fs::path& folder) {
  odbc::testing::PostgresDatabase db;
  odbc::testing::PgServer server = *odbc::testing::FindPgServer();
  setenv("PGPASSWORD", server.password.c_str(), 1);
  Engine engine{"postgresql", db.dsn(), [&] { return db.Connect(); },
                [&](const fs::path& csv) {
                  std::string command =
                      csv.empty() ? std::string("select 1")
                                  : "\\copy native from '" + csv.string() + "' with (format csv)";
                  Shell("psql -X -q -h " + server.host + " -p " + server.port + " -U " +
                        server.user + " -d " + db.name() + " -c \"" + command + "\" >/dev/null");
                }};
  return Measure(engine, folder);
}

}  // namespace

int main() {
  fs::path folder = fs::temp_directory_path() / ("table_copy-" + std::to_string(getpid()));
  try {
    fs::create_directories(folder);
    WriteFiles(folder, "warmup", kWarmUpRows);
    WriteFiles(folder, "bench", kRows);
    std::printf("table file: %d rows, %ld bytes (+ %ld bytes of memo file)\n", kRows,
                static_cast<long>(fs::file_size(folder / "bench.DB")),
                static_cast<long>(fs::file_size(folder / "bench.MB")));
    double sqlite = Sqlite(folder);
    std::string postgres = "n/a";
    if (odbc::testing::FindPgServer()) {
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", Postgres(folder));
      postgres = text;
    } else {
      std::printf("postgresql: skipped: %s\n", odbc::testing::PgUnavailableReason().c_str());
    }
    fs::remove_all(folder);
    std::printf("table copy vs native: sqlite=%.2f postgresql=%s\n", sqlite, postgres.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    std::fprintf(stderr, "table_copy: %s\n", e.what());
    return 1;
  }
}
