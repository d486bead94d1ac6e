// Test support: the main form on a platform whose database drivers record every statement.
//
//   FormFixture f;                        // a recording engine that answers every statement
//   f.FailProbes();                       // ... or fails every probe (every open)
//   f.form().Button1.Click();
//   EXPECT_EQ(f.Texts(), Expected(...));  // the statements of the BDE-style components
//
//   FormFixture f(FormFixture::Engine::kPostgres);  // a real, fresh database, still recorded
//   f.LoadSampleSchema();                 // tools/sample_db/schema/*.sql
//   f.KillAfter("Create Table x");        // the program dies at the next statement ...
//   f.Restart();                          // ... and starts again
//
// The form's statement channel, table copies and ADO connection are connected to the fixture's
// database. Table files named without a folder are looked for in files_folder(); the program
// folder is program_folder(). The start-up finds an empty update folder there, and in
// files_folder() a reference table file that no reload can read: tests of the start-up make
// the package whole first (PutWholePackage). Waits
// are recorded, not waited. The form sees the processes that the test adds, never the
// machine's; terminations are recorded, not made.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/unt_dremo.h"
#include "platform/odbc/testing/recording_driver.h"
#include "platform/odbc/testing/test_databases.h"
#include "platform/platform.h"
#include "platform/vcl/application.h"
#include "platform/win/clock.h"

namespace pdremo::testing {

// Writes a whole upgrade package: every reference table file into `files_folder` and both
// menu table files into `program_folder`, each a readable table file of one text field and
// no row.
void PutWholePackage(const std::filesystem::path& files_folder,
                     const std::filesystem::path& program_folder);

class FormFixture {
 public:
  enum class Engine { kRecorded, kSqlite, kPostgres };

  // kRecorded: no engine; every statement succeeds, an open gives a result with no row.
  // kSqlite/kPostgres: a fresh database of that engine (kPostgres needs the test cluster; call
  // PDREMO_SKIP_WITHOUT_PG() first).
  explicit FormFixture(Engine engine = Engine::kRecorded);
  ~FormFixture();
  FormFixture(const FormFixture&) = delete;
  FormFixture& operator=(const FormFixture&) = delete;

  Tfrm_dremo& form() { return *form_; }
  vcl::Application& application() { return *application_; }
  Platform& platform() { return *platform_; }
  odbc::testing::StatementLog& log() { return log_; }

  // Every probe (every open of the statement channel) fails from now on.
  void FailProbes();

  // Texts of the statements of the BDE-style components ("bde") or of the ADO connection
  // ("ado"), in order.
  std::vector<std::string> Texts(const std::string& channel = "bde") const;

  // The number of statements recorded when the window processed its pending messages, once
  // per processing, in order.
  const std::vector<std::size_t>& message_points() const;
  // Runs `hook` each time the window processes its pending messages (after the count above
  // is taken).
  void OnMessages(std::function<void()> hook);

  // Adds a process to the list that the form's snapshots show; returns its id.
  pid_t AddProcess(const std::string& exe_name);
  // The ids of the processes that the form terminated, in order. A terminated process leaves
  // the list; terminating one that is not in it fails and is not recorded.
  const std::vector<pid_t>& terminated() const;

  // The waits asked of the clock, in milliseconds, in order.
  const std::vector<int>& sleeps() const { return clock_->sleeps(); }
  // The log lines of Memo2.
  const std::vector<std::string>& log_lines() { return form_->Memo2.Lines.lines(); }

  // The messages shown (message boxes), in order.
  const std::vector<std::string>& messages() const;

  // The Wine prefix of the form's registry and drives (drive C is prefix()/drive_c).
  const std::filesystem::path& prefix() const { return prefix_; }

  // Where table files named without a folder are found, and the program's own folder.
  const std::filesystem::path& files_folder() const { return files_folder_; }
  const std::filesystem::path& program_folder() const { return program_folder_; }

  // Makes the upgrade package whole, as the start-up requires (see the function below).
  void PutWholePackage() { testing::PutWholePackage(files_folder_, program_folder_); }

  // The ODBC data source of the fixture's database (empty for kRecorded).
  const std::string& dsn() const { return dsn_; }

  // Ends the program's connections as a kill of the program would, at the first statement
  // (run, probe or batched insert, of either channel) after one whose text begins with
  // `text`: that statement and every later call on the program's connections fail, and what
  // they had not committed is gone, as the engine drops it with a connection that ends.
  void KillAfter(std::string text);
  // Whether the kill has come.
  bool killed() const;
  // Starts the program anew on the same database after a kill: a new form with fresh
  // components and connections; the record of statements goes on.
  void Restart();

  // Runs statements on the fixture's database outside the form (not recorded).
  void Execute(const std::string& statement);
  // Rows of a query on the fixture's database, each field as text ("" for NULL).
  std::vector<std::vector<std::string>> Select(const std::string& statement);
  // Runs each file of tools/sample_db/schema in file-name order: "<name>.sql" on every engine,
  // "<name>.postgres.sql" or "<name>.sqlite.sql" on that engine only. Statements end with ';'
  // at the end of a line.
  void LoadSampleSchema();

 private:
  class MessageCounter;
  class RecordedProcesses;
  class KillSwitch;

  void MakeForm();

  Engine engine_;
  std::filesystem::path root_;
  std::filesystem::path prefix_;
  std::filesystem::path files_folder_;
  std::filesystem::path program_folder_;
  std::unique_ptr<odbc::testing::SqliteDatabase> sqlite_;
  std::unique_ptr<odbc::testing::PostgresDatabase> postgres_;
  std::unique_ptr<KillSwitch> kill_switch_;
  std::string dsn_;
  odbc::testing::StatementLog log_;
  win::FakeClock* clock_ = nullptr;
  MessageCounter* front_end_ = nullptr;
  std::unique_ptr<RecordedProcesses> processes_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<vcl::Application> application_;
  Tfrm_dremo* form_ = nullptr;
};

// A test run once on SQLite and once on PostgreSQL; the PostgreSQL run is skipped (or fails
// when the cluster is required) without the test cluster.
//   class MyTest : public RealEngineTest {};
//   INSTANTIATE_TEST_SUITE_P(Engines, MyTest, RealEngines(), EngineName);
class RealEngineTest : public ::testing::TestWithParam<FormFixture::Engine> {
 protected:
  void SetUp() override {
    if (OnPostgres()) PDREMO_SKIP_WITHOUT_PG();
  }
  bool OnPostgres() const { return GetParam() == FormFixture::Engine::kPostgres; }
};

inline auto RealEngines() {
  return ::testing::Values(FormFixture::Engine::kSqlite, FormFixture::Engine::kPostgres);
}

inline std::string EngineName(const ::testing::TestParamInfo<FormFixture::Engine>& info) {
  return info.param == FormFixture::Engine::kSqlite ? "Sqlite" : "Postgres";
}

}  // namespace pdremo::testing
