// The PostgreSQL cluster of the sample installations and the demo, reached with the cluster's
// own client (psql), so that building a sample needs no ODBC configuration of the process.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/run_tool.h"

namespace pdremo::tools {

// The cluster's address and its administrating role (a superuser on the test cluster).
struct PgServer {
  std::string host;
  std::string port;
  std::string user;
  std::string password;
};

// The cluster that scripts/pg.sh started: PDREMO_PG_HOST, PDREMO_PG_PORT, PDREMO_PG_USER and
// PDREMO_PG_PASSWORD; nothing when one of the first three is missing.
std::optional<PgServer> PgServerFromEnvironment();

// One login on one database of the cluster.
struct PgLogin {
  std::string database;
  std::string user;
  std::string password;
};

// The psql program: $PDREMO_PG_BIN/psql, by default that of PostgreSQL 15.
std::string PsqlPath();

using PsqlResult = ToolResult;

// Runs the statements of `sql` through psql (-X, UTF-8 client encoding, the password passed
// in the environment, never on the command line) with rows printed unaligned, one per line,
// fields separated by a tab, NULL as the empty text, no headers. With stop_on_error the run
// ends at the first failing statement. Throws pdremo::Error when psql cannot be started.
PsqlResult RunPsql(const PgServer& server, const PgLogin& login, const std::string& sql,
                   bool stop_on_error = true);

// RunPsql that stops at the first error and throws pdremo::Error with psql's message when
// any statement failed; returns the rows that the statements printed, each split at tabs.
std::vector<std::vector<std::string>> PsqlRows(const PgServer& server, const PgLogin& login,
                                               const std::string& sql);

// The administrating role on the database "postgres".
PgLogin AdminLogin(const PgServer& server, const std::string& database = "postgres");

// A text as an SQL string literal: in single quotes, quotes inside doubled.
std::string SqlLiteral(const std::string& text);

}  // namespace pdremo::tools
