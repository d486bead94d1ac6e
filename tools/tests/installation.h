// Test support for the end-to-end tests: a sample installation in a temporary folder with its
// databases, the real pdremo run on it headless as a child process, and reads of the account
// sets' databases through psql.
#pragma once

#include <pwd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/tests/child_process.h"
#include "platform/odbc/testing/test_databases.h"
#include "tools/sample.h"

namespace pdremo::tools::testing {

using Rows = std::vector<std::vector<std::string>>;

// What one account set's database holds: every table's and view's columns (name, type,
// length) in order, the names of the views, and every table's rows as text, sorted.
struct DatabaseState {
  std::map<std::string, std::vector<std::string>> columns;
  std::vector<std::string> views;
  std::map<std::string, std::vector<std::string>> rows;
};

// Adds a test failure for every table or view whose columns or rows differ; the tables in
// `widened` may have columns besides those expected, but must have every expected one.
void ExpectSameState(const DatabaseState& actual, const DatabaseState& expected,
                     const std::set<std::string>& widened = {});

class Installation {
 public:
  // Builds the sample on the cluster of the environment; options start from
  // DefaultSampleOptions() and are changed by `change`.
  explicit Installation(void (*change)(SampleOptions&) = nullptr);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const Sample& sample() const { return *sample_; }
  const PgServer& server() const { return server_; }
  const AccountSet& main() const { return sample_->main_account_set(); }
  // The account sets that have a database, the main one first.
  std::vector<AccountSet> databases() const;

  // Starts pdremo from its package folder without a display.
  std::unique_ptr<pdremo::testing::ChildProcess> Start() const;
  // Starts the program `program` with the current folder `folder`, without a display; as the
  // user `user` (with that user's groups) when one is given, which needs root.
  std::unique_ptr<pdremo::testing::ChildProcess> StartFrom(const std::filesystem::path& folder,
                                                           const std::filesystem::path& program,
                                                           const passwd* user = nullptr) const;

  struct Outcome {
    int exit_code = 0;
    std::string out;
    std::string err;
  };
  // Runs pdremo to its end (exit code -1 when it did not end within the limit).
  Outcome Run(std::chrono::seconds limit = std::chrono::seconds(180)) const;
  Outcome RunFrom(const std::filesystem::path& folder, const std::filesystem::path& program,
                  std::chrono::seconds limit = std::chrono::seconds(180),
                  const passwd* user = nullptr) const;

  // Statements on the account set's database as the administrating role, or as the account
  // set's own role (the owner of its tables). Throws pdremo::Error when one fails.
  Rows Query(const AccountSet& set, const std::string& sql) const;
  void ExecuteAsOwner(const AccountSet& set, const std::string& sql) const;

  DatabaseState State(const AccountSet& set) const;
  bool HasColumn(const AccountSet& set, const std::string& table, const std::string& column) const;
  // Whether the first-time block went through: users has the version marker ver1.
  bool Upgraded(const AccountSet& set) const { return HasColumn(set, "users", "ver1"); }

  // Whole content of a file ("" when it is missing).
  static std::string ReadFile(const std::filesystem::path& path);

 private:
  std::filesystem::path root_;
  PgServer server_;
  std::unique_ptr<Sample> sample_;
};

// Every entry under `root` and what it holds: owner, mode, number of names, a file's content,
// a link's target. Links are not followed.
std::map<std::string, std::string> TreeSnapshot(const std::filesystem::path& root);

// Writes a file with its folders.
void Put(const std::filesystem::path& path, const std::string& content);

// The user whose files and programs stand for another user's: nobody, when this process runs
// as root and may act as that user; else nullptr.
const passwd* OtherUser();

// Whether the child process is still running (an ended one is left to be reaped).
bool StillRunning(pid_t pid);

// Waits until `done` is true, polling; false when the limit passed first.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace pdremo::tools::testing
