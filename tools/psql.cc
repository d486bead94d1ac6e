#include "tools/psql.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/base/error.h"

extern char** environ;

namespace pdremo::tools {
namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary folder for one psql run: the statements, its output and its messages.
class RunFolder {
 public:
  RunFolder() {
    std::string pattern = (fs::temp_directory_path() / "pdremo-psql.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw Error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
  }
  ~RunFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

}  // namespace

std::optional<PgServer> PgServerFromEnvironment() {
  PgServer server{Env("PDREMO_PG_HOST"), Env("PDREMO_PG_PORT"), Env("PDREMO_PG_USER"),
                  Env("PDREMO_PG_PASSWORD")};
  if (server.host.empty() || server.port.empty() || server.user.empty()) return std::nullopt;
  return server;
}

std::string PsqlPath() {
  std::string bin = Env("PDREMO_PG_BIN");
  return (bin.empty() ? std::string("/usr/lib/postgresql/15/bin") : bin) + "/psql";
}

PsqlResult RunPsql(const PgServer& server, const PgLogin& login, const std::string& sql,
                   bool stop_on_error) {
  RunFolder folder;
  const fs::path script = folder / "statements.sql";
  const fs::path out = folder / "out";
  const fs::path err = folder / "err";
  {
    std::ofstream file(script, std::ios::binary);
    file << sql;
    if (!file.flush()) throw Error("cannot write " + script.string());
  }

  std::vector<std::string> args = {
      PsqlPath(),     "-X",           "-q",
      "-A",           "-t",           "-F",
      "\t",           "-v",           std::string("ON_ERROR_STOP=") + (stop_on_error ? "1" : "0"),
      "-h",           server.host,    "-p",
      server.port,    "-U",           login.user,
      "-d",           login.database, "-f",
      script.string()};
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("PGPASSWORD=") || text.starts_with("PGCLIENTENCODING=") ||
        text.starts_with("PGCONNECT_TIMEOUT=")) {
      continue;
    }
    env.emplace_back(text);
  }
  env.push_back("PGPASSWORD=" + login.password);
  env.push_back("PGCLIENTENCODING=UTF8");
  env.push_back("PGCONNECT_TIMEOUT=20");

  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw Error("cannot start " + args[0] + ": " + std::strerror(spawned));

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw Error("cannot wait for psql: " + std::string(std::strerror(errno)));
  }
  PsqlResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadWhole(out);
  result.err = ReadWhole(err);
  return result;
}

std::vector<std::vector<std::string>> PsqlRows(const PgServer& server, const PgLogin& login,
                                               const std::string& sql) {
  PsqlResult result = RunPsql(server, login, sql, true);
  if (result.exit_code != 0) {
    throw Error("psql on " + login.database + " as " + login.user + " failed: " + result.err);
  }
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
      std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

PgLogin AdminLogin(const PgServer& server, const std::string& database) {
  return {database, server.user, server.password};
}

std::string SqlLiteral(const std::string& text) {
  std::string literal = "'";
  for (char c : text) {
    literal += c;
    if (c == '\'') literal += '\'';
  }
  return literal + "'";
}

}  // namespace pdremo::tools
