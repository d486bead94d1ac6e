/*
 * Builds the psql command line and environment for the cluster named by the PDREMO_PG_* variables
 * and runs psql through RunTool. RunPsql is the single place psql is started. PsqlRows adds the
 * exit-code check and tab splitting on top of it, and SqlLiteral quotes texts before they are put
 * into the SQL passed in.
 */
#include "tools/psql.h"

#include <cstdlib>

#include "platform/base/error.h"

extern char** environ;

namespace pdremo::tools {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one set to the empty text both come back empty, so
  // PgServerFromEnvironment treats them alike.
  return value ? value : "";
}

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
  std::vector<std::string> env;
  // Copies the process environment without the three variables set below, so each of them appears
  // exactly once, with this run's value.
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
  // -X skips the psqlrc files, and -A, -t and -F with a tab give the unaligned, header-free lines
  // that TabSeparatedRows splits.
  return RunTool({PsqlPath(), "-X", "-q", "-A", "-t", "-F", "\t", "-v",
                  std::string("ON_ERROR_STOP=") + (stop_on_error ? "1" : "0"), "-h", server.host,
                  "-p", server.port, "-U", login.user, "-d", login.database},
                 sql, env);
}

std::vector<std::vector<std::string>> PsqlRows(const PgServer& server, const PgLogin& login,
                                               const std::string& sql) {
  PsqlResult result = RunPsql(server, login, sql, true);
  if (result.exit_code != 0) {
    throw Error("psql on " + login.database + " as " + login.user + " failed: " + result.err);
  }
  return TabSeparatedRows(result.out);
}

PgLogin AdminLogin(const PgServer& server, const std::string& database) {
  return {database, server.user, server.password};
}

std::string SqlLiteral(const std::string& text) {
  std::string literal = "'";
  for (char c : text) {
    literal += c;
    // Doubling each quote turns it's into 'it''s'.
    if (c == '\'') literal += '\'';
  }
  return literal + "'";
}

}  // namespace pdremo::tools
