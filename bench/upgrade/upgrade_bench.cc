// What a first-time data update of one account set costs through the form, against the same
// statements run as one psql script. The form runs in process on a sample account set on the
// test cluster (scripts/pg.sh), with a fake clock so that the system's fixed waits are left out
// and on a recording driver over the real one; every statement that reaches the engine is kept
// (table copies as their CREATE and their INSERT statements, each with its values in place of
// its markers; failed statements too; the savepoints around statements in transactions) and
// replayed by psql on a fresh copy of the same database, each statement on its own as the
// form sends it.
// Both are timed in five alternating rounds on fresh copies; the medians are compared.
// Last line: "upgrade vs script: <ours over the script's>". Goal: at most 1.15.
// "upgrade_bench --round-trips" times nothing: it runs the form once with its connections
// through a relay that records every round trip (platform/odbc/testing/pg_relay.h) and prints
// them by kind, beside the script's statements, each of which is one round trip of psql.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/unt_dremo.h"
#include "platform/base/error.h"
#include "platform/odbc/on_unwind.h"
#include "platform/odbc/testing/pg_relay.h"
#include "platform/odbc/wrapper.h"
#include "platform/platform.h"
#include "platform/vcl/application.h"
#include "platform/win/clock.h"
#include "tools/psql.h"
#include "tools/sample.h"

namespace {

using namespace pdremo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The statements that reached the engine, as psql takes them, and the time spent in the
// driver on them: opening results (with reading their rows), other statements, batched
// inserts, and transaction ends.
struct Script {
  std::string text;
  int statements = 0;
  int marks = 0;  // savepoints set before statements and rolled back to after failures
  // The form's own statements (batched inserts apart): all, those that failed, the opens.
  int calls = 0, failed_calls = 0, open_calls = 0;
  Clock::duration opens{}, executes{}, batches{}, transactions{};
  void Add(std::string_view statement) {
    text.append(statement);
    text += ";\n";
    ++statements;
  }
};

// Adds the time that the call takes to `total`, also when it throws.
template <typename Fn>
auto Timed(Clock::duration& total, Fn&& fn) {
  struct Stopwatch {
    Clock::duration& total;
    Clock::time_point start = Clock::now();
    ~Stopwatch() { total += Clock::now() - start; }
  } stopwatch{total};
  return fn();
}

class TimedCursor : public odbc::Cursor {
 public:
  TimedCursor(std::unique_ptr<odbc::Cursor> target, Clock::duration& total)
      : target_(std::move(target)), total_(total) {}
  const std::vector<std::string>& ColumnNames() const override { return target_->ColumnNames(); }
  bool Fetch() override {
    return Timed(total_, [&] { return target_->Fetch(); });
  }
  const std::vector<odbc::Field>& Row() const override { return target_->Row(); }

 private:
  std::unique_ptr<odbc::Cursor> target_;
  Clock::duration& total_;
};

std::string Literal(const odbc::Value& value) {
  if (std::holds_alternative<std::monostate>(value)) return "NULL";
  if (auto* text = std::get_if<std::string>(&value)) return tools::SqlLiteral(*text);
  if (auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
  if (auto* number = std::get_if<double>(&value)) {
    char digits[40];
    std::snprintf(digits, sizeof digits, "%.17g", *number);
    return digits;
  }
  std::string hex = "'\\x";
  for (std::uint8_t byte : std::get<odbc::Binary>(value).bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex + "'::bytea";
}

// The statement with each parameter marker '?' (outside quotes) replaced by the next value.
std::string WithValues(std::string_view statement, const odbc::ValueRow& row) {
  std::string text;
  std::size_t next = 0;
  char quote = 0;
  for (char c : statement) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?' && next < row.size()) {
      text += Literal(row[next++]);
      continue;
    }
    text += c;
  }
  return text;
}

// Passes every call on and writes it into the script first, with the savepoints that the
// session sends around it (odbc::Session::Undo), as the engine receives them: a nested
// transaction's savepoint, and its rollback to it (which leaves it in place); in a transaction
// whose failed statements undo themselves alone, a step mark before each statement but the
// first of a nested transaction, and a rollback to the mark (or to the nested transaction's
// own savepoint) after a failure, which leaves it in place for the next statement. psql then
// does the same work: without them a failed statement would end psql's transaction and the
// statements after it would not run.
class ScriptSession : public odbc::SessionWrapper {
 public:
  ScriptSession(std::unique_ptr<odbc::Session> target, Script& script)
      : SessionWrapper(std::move(target)), script_(script) {}
  void Execute(std::string_view statement) override {
    Step(true, [&] {
      script_.Add(statement);
      Timed(script_.executes, [&] { SessionWrapper::Execute(statement); });
    });
  }
  std::unique_ptr<odbc::Cursor> OpenCursor(std::string_view statement) override {
    std::unique_ptr<odbc::Cursor> cursor;
    ++script_.open_calls;
    Step(true, [&] {
      script_.Add(statement);
      cursor = Timed(script_.opens, [&] { return SessionWrapper::OpenCursor(statement); });
    });
    return std::make_unique<TimedCursor>(std::move(cursor), script_.opens);
  }
  // The statement once per row, the row's values in place of its markers.
  void InsertBatch(std::string_view statement, std::span<const odbc::ValueType> types,
                   std::span<const odbc::ValueRow> rows) override {
    Step(false, [&] {
      for (const odbc::ValueRow& row : rows) script_.Add(WithValues(statement, row));
      Timed(script_.batches, [&] { SessionWrapper::InsertBatch(statement, types, rows); });
    });
  }
  // A nested transaction is a savepoint. A transaction ends also when its end fails.
  void Begin(Undo undo) override {
    if (units_.empty()) {
      script_.Add("BEGIN");
    } else {
      script_.Add(UnitName());
      units_.back().holds_work = true;
    }
    Timed(script_.transactions, [&] { SessionWrapper::Begin(undo); });
    units_.push_back({undo, units_.empty()});
    mark_ready_ = false;
  }
  void Commit() override {
    units_.pop_back();
    mark_ready_ = false;
    script_.Add(units_.empty() ? "COMMIT" : "RELEASE " + UnitName());
    Timed(script_.transactions, [&] { SessionWrapper::Commit(); });
  }
  void Rollback() override {
    units_.pop_back();
    mark_ready_ = false;
    script_.Add(units_.empty() ? "ROLLBACK" : "ROLLBACK TO " + UnitName());
    Timed(script_.transactions, [&] { SessionWrapper::Rollback(); });
  }

 private:
  struct Unit {
    Undo undo;
    bool holds_work;
  };

  // The savepoint of the innermost nested transaction (the one to begin, or the one just
  // ended), as the session names it.
  std::string UnitName() const { return "SAVEPOINT pdremo_unit" + std::to_string(units_.size()); }

  // `counted`: one of the form's statements, not a batched insert.
  template <typename Fn>
  void Step(bool counted, Fn&& call) {
    if (counted) ++script_.calls;
    const bool alone = !units_.empty() && units_.back().undo == Undo::kStatement;
    const bool marked = alone && units_.back().holds_work;
    if (marked && !mark_ready_) {
      script_.Add("SAVEPOINT pdremo_step");
      ++script_.marks;
      mark_ready_ = true;
    }
    {
      // As the failure passes: a catch that threw it again would charge the form a search of
      // the stack that the program itself does not make.
      odbc::OnUnwind undo([&] {
        if (counted) ++script_.failed_calls;
        if (marked) {
          script_.Add("ROLLBACK TO SAVEPOINT pdremo_step");
          ++script_.marks;
        } else if (alone) {
          script_.Add("ROLLBACK TO SAVEPOINT pdremo_unit" + std::to_string(units_.size() - 1));
        }
      });
      call();
    }
    mark_ready_ = false;
    if (!units_.empty()) units_.back().holds_work = true;
  }

  Script& script_;
  std::vector<Unit> units_;
  bool mark_ready_ = false;
};

class ScriptDriver : public odbc::DriverWrapper {
 public:
  ScriptDriver(odbc::Driver* target, Script& script) : DriverWrapper(target), script_(script) {}
  std::unique_ptr<odbc::Session> Connect(const odbc::ConnectionAttributes& attributes) override {
    return std::make_unique<ScriptSession>(DriverWrapper::Connect(attributes), script_);
  }

 private:
  Script& script_;
};

// Connects through the relay: its address, given as options, overrides the data source's.
class RelayedDriver : public odbc::Driver {
 public:
  RelayedDriver(std::unique_ptr<odbc::Driver> target, const odbc::testing::PgRelay& relay)
      : target_(std::move(target)), relay_(relay) {}
  std::unique_ptr<odbc::Session> Connect(const odbc::ConnectionAttributes& attributes) override {
    odbc::ConnectionAttributes relayed = attributes;
    relayed.options.emplace_back("Servername", "127.0.0.1");
    relayed.options.emplace_back("Port", relay_.port());
    return target_->Connect(relayed);
  }

 private:
  std::unique_ptr<odbc::Driver> target_;
  const odbc::testing::PgRelay& relay_;
};

// No window: log lines and messages go nowhere.
class SilentFrontEnd : public vcl::FrontEnd {
 public:
  void ShowForm(vcl::Form&) override {}
  void ProcessPending() override {}
  void WaitForEvent(std::optional<std::chrono::milliseconds>) override {}
  void MessageBox(const std::string&, const std::string&, vcl::MessageKind, bool) override {}
};

// The program runs from the package folder, where the menu table file lies beside it.
class PackageFiles : public win::FilesWrapper {
 public:
  PackageFiles(std::unique_ptr<win::Files> target, std::string program)
      : FilesWrapper(target.get()), owned_(std::move(target)), program_(std::move(program)) {}
  std::string ModuleFileName() override { return program_; }

 private:
  std::unique_ptr<win::Files> owned_;
  std::string program_;
};

class NoProcesses : public win::Processes {
 public:
  std::vector<win::ProcessEntry> Snapshot() override { return {}; }
  bool Terminate(pid_t) override { return false; }
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of the process so far (every thread, user and system): the client's own work and
// its side of every round trip.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct FormRun {
  double seconds = 0;
  double cpu_seconds = 0;
  int statements = 0;
  int failed = 0;
  int opens = 0;
  Script script;
};

// The first-time data update of the sample's main account set by the form; its connections
// go through the relay when one is given, and the relay's record then holds the run alone.
FormRun RunForm(const tools::Sample& sample, odbc::testing::PgRelay* relay = nullptr) {
  FormRun run;
  std::unique_ptr<odbc::Driver> real = odbc::MakeOdbcDriver();
  if (relay != nullptr) real = std::make_unique<RelayedDriver>(std::move(real), *relay);
  auto script = std::make_shared<ScriptDriver>(real.get(), run.script);
  auto platform = std::make_unique<Platform>();
  platform->front_end = std::make_unique<SilentFrontEnd>();
  platform->clock = std::make_unique<win::FakeClock>();
  platform->paths = win::MakePosixPaths(sample.prefix().string());
  platform->registry = win::MakePosixRegistry(sample.prefix().string());
  platform->profiles = win::MakePosixProfileFiles(platform->paths);
  platform->processes = std::make_unique<NoProcesses>();
  platform->files =
      std::make_unique<PackageFiles>(win::MakePosixFiles(platform->paths), sample.program());
  platform->ado_driver = script;
  platform->bde_driver = script;
  platform->session = std::make_unique<bde::Session>(*platform->bde_driver);
  std::shared_ptr<const win::Paths> paths = platform->paths;
  auto to_host = [paths](std::string_view path) { return paths->ToHost(path); };
  platform->session->SetPathResolver(to_host);
  platform->session->SetFolderReader(bde::MakeTableFileFolderReader(to_host));

  vcl::Application application(*platform->front_end);
  Tfrm_dremo& form = application.CreateForm<Tfrm_dremo>(application, *platform);
  const tools::AccountSet& set = sample.main_account_set();
  form.ConnectAccountSet(set.dsn, set.dsn, set.login, set.password);
  form.BatchMove1.Source = &form.Table2;
  form.BatchMove1.Destination = &form.Table1;
  run.script = {};
  if (relay != nullptr) relay->Clear();

  auto start = Clock::now();
  const double cpu_start = CpuSeconds();
  form.Button4.Click();
  run.cpu_seconds = CpuSeconds() - cpu_start;
  run.seconds = Seconds(Clock::now() - start);
  if (!form.ColumnExists("users", "ver1")) throw Error("the first-time block did not complete");
  run.statements = run.script.calls;
  run.failed = run.script.failed_calls;
  run.opens = run.script.open_calls;
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

constexpr int kRounds = 5;

// The kind of the round trip at `i` of the relay's record, in the terms of what sends it.
std::string KindOf(const std::vector<std::string>& trips, std::size_t i) {
  const std::string& text = trips[i];
  auto starts = [&](std::string_view prefix) { return text.starts_with(prefix); };
  if (starts("BEGIN;declare ")) return "probe, in a transaction of its own";
  if (starts("declare ")) return "probe inside a transaction";
  if (starts("close ")) {
    return text.ends_with(";commit") ? "end of a probe and of its transaction"
                                     : "end of a probe inside a transaction";
  }
  if (text == "COMMIT" && i > 0 && trips[i - 1].starts_with("BEGIN;declare ")) {
    return "end of a failed probe's transaction";
  }
  if (starts("BEGIN;SAVEPOINT pdremo_step") || starts("SAVEPOINT pdremo_step") ||
      starts("ROLLBACK TO SAVEPOINT pdremo_step")) {
    return "step mark, or rollback to it";
  }
  if (text.find("pdremo_unit") != std::string::npos) return "nested transaction";
  if (text == "BEGIN" || text == "COMMIT" || text == "ROLLBACK") return "transaction begin or end";
  if (starts("select n.nspname")) return "driver's catalogue query";
  if (text.find("DEALLOCATE") != std::string::npos) return "drop of a prepared plan";
  if (text == "<sync>") return "execution of a prepared plan";
  if (starts("SET DateStyle") || text.find("from pg_type where typname") != std::string::npos) {
    return "connection set-up";
  }
  return "statement (its text as sent)";
}

// One form run through the relay; its round trips by kind.
void PrintRoundTrips(const tools::Sample& sample, const tools::PgServer& server) {
  odbc::testing::PgRelay relay(server.host, server.port);
  FormRun form = RunForm(sample, &relay);
  const std::vector<std::string> trips = relay.RoundTrips();
  std::map<std::string, int> kinds;
  for (std::size_t i = 0; i < trips.size(); ++i) ++kinds[KindOf(trips, i)];
  std::vector<std::pair<std::string, int>> sorted(kinds.begin(), kinds.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::printf("round trips of the form: %zu (%d statements, %d failed)\n", trips.size(),
              form.statements, form.failed);
  for (const auto& [kind, count] : sorted) std::printf("%7d  %s\n", count, kind.c_str());
  std::printf("round trips of psql (the script's statements): %d\n", form.script.statements);
}

int Main(const char* script_file, bool round_trips) {
  auto server = tools::PgServerFromEnvironment();
  if (!server) {
    std::fprintf(stderr, "upgrade_bench needs the cluster: eval \"$(scripts/pg.sh env)\"\n");
    return 1;
  }
  std::string pattern = (fs::temp_directory_path() / "pdremo-bench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw Error("mkdtemp failed");
  const fs::path folder = pattern;
  tools::SampleOptions options = tools::DefaultSampleOptions();
  options.further_account_sets = 0;
  tools::Sample sample = tools::Sample::Build(folder / "sample", *server, options);
  const tools::AccountSet& set = sample.main_account_set();
  const tools::PgLogin admin = tools::AdminLogin(*server);
  const std::string pristine = set.database + "_pristine";
  const std::string replay = set.database + "_replay";
  // A fresh copy of the account set's database as the sample made it.
  auto fresh = [&](const std::string& name) {
    tools::PsqlRows(*server, admin,
                    "DROP DATABASE IF EXISTS " + name + " WITH (FORCE);\nCREATE DATABASE " + name +
                        " TEMPLATE " + pristine + " OWNER " + set.login + ";\n");
  };
  int result = 0;
  try {
    tools::PsqlRows(*server, admin,
                    "CREATE DATABASE " + pristine + " TEMPLATE " + set.database + ";");
    // The form reaches the account set through the sample's data sources and opens the
    // reference table files from the package folder.
    setenv("ODBCSYSINI", sample.odbc_folder().c_str(), 1);
    setenv("ODBCINI", (sample.odbc_folder() / "odbc.ini").c_str(), 1);
    fs::current_path(sample.package());

    if (round_trips) {
      fresh(set.database);
      PrintRoundTrips(sample, *server);
    } else {
      // Rounds alternate the two, each on a fresh copy, so that drift on the machine hits both.
      std::vector<double> form_seconds, form_cpu_seconds, script_seconds;
      FormRun form;
      for (int round = 0; round < kRounds; ++round) {
        fresh(set.database);
        form = RunForm(sample);
        form_seconds.push_back(form.seconds);
        form_cpu_seconds.push_back(form.cpu_seconds);
        fresh(replay);
        auto start = Clock::now();
        tools::PsqlResult run =
            tools::RunPsql(*server, {replay, set.login, set.password}, form.script.text, false);
        script_seconds.push_back(Seconds(Clock::now() - start));
        if (run.exit_code != 0) throw Error("psql failed: " + run.err);
      }
      if (script_file != nullptr) {
        std::ofstream(script_file, std::ios::binary) << form.script.text;
      }
      std::printf("statements through the form: %d (%d failed); replayed by psql: %d\n",
                  form.statements, form.failed, form.script.statements);
      std::printf("median of %d rounds: form %.3f s (client CPU %.3f s), psql script %.3f s\n",
                  kRounds, Median(form_seconds), Median(form_cpu_seconds), Median(script_seconds));
      const Script& last = form.script;
      double in_driver = Seconds(last.opens + last.executes + last.batches + last.transactions);
      std::printf(
          "last form run, in the driver: %d results opened and read %.3f s, %d other statements "
          "%.3f s, batched inserts %.3f s, transactions %.3f s; outside the driver %.3f s\n",
          form.opens, Seconds(last.opens), form.statements - form.opens, Seconds(last.executes),
          Seconds(last.batches), Seconds(last.transactions), form.seconds - in_driver);
      std::printf("step savepoints set and rolled back to, in both: %d\n", last.marks);
      std::printf("upgrade vs script: %.2f\n", Median(form_seconds) / Median(script_seconds));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "upgrade_bench: %s\n", error.what());
    result = 1;
  }
  fs::current_path(fs::temp_directory_path());
  Guarded([&] {
    tools::PsqlRows(*server, admin,
                    "DROP DATABASE IF EXISTS " + replay +
                        " WITH (FORCE);\nDROP DATABASE IF EXISTS " + pristine + " WITH (FORCE);\n");
  });
  Guarded([&] { sample.DropDatabases(*server); });
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return result;
}

}  // namespace

// upgrade_bench [file]: the file receives the replayed statements.
// upgrade_bench --round-trips: the form's round trips by kind.
int main(int argc, char** argv) {
  try {
    const bool round_trips = argc > 1 && std::string_view(argv[1]) == "--round-trips";
    return Main(argc > 1 && !round_trips ? argv[1] : nullptr, round_trips);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "upgrade_bench: %s\n", error.what());
    return 1;
  }
}
