/*
 * Builds a sample installation under a fresh temporary folder, starts the real program on it as a
 * child process, and reads the account sets' databases through psql. The constructor needs a
 * cluster in the environment, and the destructor drops the sample's databases before it removes
 * the folder. State turns a database into column lists, view names and sorted row texts, and
 * ExpectSameState compares two such states table by table. The free helpers snapshot file trees,
 * write files, pick another user, check child processes and poll for conditions.
 */
#include "tools/tests/installation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "platform/base/error.h"

namespace pdremo::tools::testing {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

Installation::Installation(void (*change)(SampleOptions&)) {
  auto server = PgServerFromEnvironment();
  if (!server) throw Error("no PostgreSQL cluster in PDREMO_PG_*");
  server_ = *server;
  // The process id and a per-process counter keep each Installation's folder apart, both within
  // one test binary and across binaries running at once; remove_all clears a leftover of the same
  // name.
  static int counter = 0;
  root_ = fs::temp_directory_path() /
          ("pdremo-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(root_);
  SampleOptions options = DefaultSampleOptions();
  if (change) change(options);
  sample_ = std::make_unique<Sample>(Sample::Build(root_, server_, options));
}

Installation::~Installation() {
  // The error_code overload keeps remove_all from throwing out of the destructor.
  Guarded([&] { sample_->DropDatabases(server_); });
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::vector<AccountSet> Installation::databases() const {
  std::vector<AccountSet> sets;
  for (const AccountSet& set : sample_->account_sets()) {
    // Account sets with an empty database name are left out.
    if (!set.database.empty()) sets.push_back(set);
  }
  return sets;
}

std::unique_ptr<pdremo::testing::ChildProcess> Installation::Start() const {
  // pdremo opens the reference table files from its current folder, the package folder.
  return StartFrom(sample_->package(), sample_->program());
}

std::unique_ptr<pdremo::testing::ChildProcess> Installation::StartFrom(const fs::path& folder,
                                                                       const fs::path& program,
                                                                       const passwd* user) const {
  // DISPLAY goes in with no value, then the sample's entries are laid over the map, so a sample
  // entry of the same name wins.
  std::map<std::string, std::optional<std::string>> env = {{"DISPLAY", std::nullopt}};
  for (const auto& [name, value] : sample_->Environment()) env[name] = value;
  std::vector<std::string> argv;
  // With a user, argv starts with setpriv and its uid, gid and group options, then continues with
  // env -C folder program, so the program runs inside `folder` as that user.
  if (user != nullptr) {
    argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user->pw_uid),
            "--regid=" + std::to_string(user->pw_gid), "--init-groups"};
  }
  for (const std::string& word :
       {std::string("/usr/bin/env"), std::string("-C"), folder.string(), program.string()}) {
    argv.push_back(word);
  }
  return std::make_unique<pdremo::testing::ChildProcess>(argv, env);
}

Installation::Outcome Installation::Run(std::chrono::seconds limit) const {
  return RunFrom(sample_->package(), sample_->program(), limit);
}

Installation::Outcome Installation::RunFrom(const fs::path& folder, const fs::path& program,
                                            std::chrono::seconds limit, const passwd* user) const {
  auto child = StartFrom(folder, program, user);
  Outcome outcome;
  // Wait runs first so that out and err hold everything the child wrote before it ended or the
  // limit passed.
  outcome.exit_code = child->Wait(limit);
  outcome.out = child->out();
  outcome.err = child->err();
  return outcome;
}

Rows Installation::Query(const AccountSet& set, const std::string& sql) const {
  // Query logs in as the administrating role; ExecuteAsOwner uses the set's own login and drops
  // the rows.
  return PsqlRows(server_, AdminLogin(server_, set.database), sql);
}

void Installation::ExecuteAsOwner(const AccountSet& set, const std::string& sql) const {
  PsqlRows(server_, {set.database, set.login, set.password}, sql);
}

bool Installation::HasColumn(const AccountSet& set, const std::string& table,
                             const std::string& column) const {
  // No schema is named, so a table of that name in any schema counts.
  return !Query(set, "select 1 from information_schema.columns where table_name = " +
                         SqlLiteral(table) + " and column_name = " + SqlLiteral(column))
              .empty();
}

DatabaseState Installation::State(const AccountSet& set) const {
  DatabaseState state;
  for (const auto& row :
       Query(set,
             "select table_name, column_name, data_type, "
             "coalesce(character_maximum_length::text, '') from information_schema.columns "
             "where table_schema = 'public' order by table_name, ordinal_position")) {
    // Each column becomes "name type length"; the length is empty for types without one, so an
    // integer id gives "id integer " with a trailing space.
    state.columns[row[0]].push_back(row[1] + " " + row[2] + " " + row[3]);
  }
  std::string dump;
  for (const auto& row : Query(set,
                               "select table_name, table_type from information_schema.tables "
                               "where table_schema = 'public' order by table_name")) {
    if (row[1] == "VIEW") {
      state.views.push_back(row[0]);
      continue;
    }
    // All tables go into one script: each one's rows follow a marker row "@@ name" and are sorted
    // by their text, so the order in storage does not matter.
    dump += "select '@@ ' || " + SqlLiteral(row[0]) + ";\n";
    dump += "select pdremo_row::text from " + Quoted(row[0]) + " pdremo_row order by 1;\n";
  }
  std::vector<std::string>* table = nullptr;
  for (const auto& row : Query(set, dump)) {
    if (row[0].starts_with("@@ ")) {
      // A marker opens the table's entry even when no rows follow, so an empty table still appears
      // in rows.
      table = &state.rows[row[0].substr(3)];
    } else if (table != nullptr) {
      table->push_back(row[0]);
    }
  }
  return state;
}

namespace {

// Where two lists differ: the first index at which they part, with what each holds there.
std::string Difference(const std::vector<std::string>& actual,
                       const std::vector<std::string>& expected) {
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  auto at = [i](const std::vector<std::string>& list) {
    return i < list.size() ? list[i] : std::string("(end)");
  };
  return "at " + std::to_string(i) + ": actual " + at(actual) + ", expected " + at(expected) +
         " (sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         ")";
}

}  // namespace

void ExpectSameState(const DatabaseState& actual, const DatabaseState& expected,
                     const std::set<std::string>& widened) {
  // Views are compared as whole lists in name order.
  EXPECT_EQ(actual.views, expected.views);
  std::set<std::string> tables;
  // The union of both sides' tables, so a table missing from either side is reported once, and its
  // rows are then not compared.
  for (const auto& [name, columns] : actual.columns) tables.insert(name);
  for (const auto& [name, columns] : expected.columns) tables.insert(name);
  for (const std::string& name : tables) {
    auto a = actual.columns.find(name);
    auto e = expected.columns.find(name);
    if (a == actual.columns.end() || e == expected.columns.end()) {
      ADD_FAILURE() << "table " << name << " is only in the "
                    << (a == actual.columns.end() ? "expected" : "actual") << " database";
      continue;
    }
    // Widened tables must hold every expected column entry, in any order, and may have more.
    if (widened.contains(name)) {
      for (const std::string& column : e->second) {
        EXPECT_NE(std::find(a->second.begin(), a->second.end(), column), a->second.end())
            << name << " lacks " << column;
      }
    } else if (a->second != e->second) {
      ADD_FAILURE() << "columns of " << name << " differ " << Difference(a->second, e->second);
    }
    std::vector<std::string> none;
    auto ar = actual.rows.find(name);
    auto er = expected.rows.find(name);
    // A table with no rows entry counts as having no rows.
    const auto& actual_rows = ar == actual.rows.end() ? none : ar->second;
    const auto& expected_rows = er == expected.rows.end() ? none : er->second;
    if (actual_rows != expected_rows) {
      ADD_FAILURE() << "rows of " << name << " differ " << Difference(actual_rows, expected_rows);
    }
  }
}

std::map<std::string, std::string> TreeSnapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st;
    // lstat describes a link itself, not its target; entries it cannot stat are skipped.
    if (lstat(it->path().c_str(), &st) != 0) continue;
    // The mode includes the file type, and the link count reveals any second name a file has
    // gained.
    std::string what = std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) + " " +
                       std::to_string(st.st_nlink);
    if (it->is_symlink()) {
      what += " -> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      what += " " + Installation::ReadFile(it->path());
    }
    entries[it->path().string()] = what;
  }
  return entries;
}

void Put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// getpwnam gives nullptr when there is no user nobody, so callers skip on nullptr in either case.
const passwd* OtherUser() { return getuid() == 0 ? getpwnam("nobody") : nullptr; }

bool StillRunning(pid_t pid) {
  siginfo_t info = {};
  // WNOWAIT leaves an ended child to be reaped by its owner.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  return info.si_pid == 0;
}

std::string Installation::ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file leaves the stream failed, so the result is empty.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // done is checked before the deadline, so a true result on the last poll still counts; the
    // wait can run past the limit by one 50 ms sleep plus one call of done.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace pdremo::tools::testing
