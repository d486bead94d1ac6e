/*
 * Sets up throwaway databases for tests. Each one is registered as a DSN in the process-wide
 * OdbcConfig and reached through one shared real driver. A SQLite database is a file in the
 * configuration's folder and is removed on destruction. A PostgreSQL database is created on the
 * cluster named by environment variables, through an admin DSN for the cluster's "postgres"
 * database, and is dropped through that same admin connection on destruction. FindPgServer reads
 * the environment afresh on each call, so the skip reason and both constructors see the same
 * variables.
 */
#include "platform/odbc/testing/test_databases.h"

#include <cstdlib>

#include "platform/odbc/testing/odbc_config.h"

namespace pdremo::odbc::testing {

namespace {

// An unset variable yields an empty string, so callers treat unset and empty alike.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The DSN of the cluster's "postgres" database, added once.
const std::string& AdminDsn() {
  // A function-local static runs this lambda on the first call only. If it throws, the static
  // stays uninitialized and the next call tries again, so the admin DSN is added once.
  static const std::string dsn = [] {
    std::optional<PgServer> server = FindPgServer();
    if (!server) throw Error(PgUnavailableReason());
    OdbcConfig& config = OdbcConfig::Get();
    std::string name = config.UniqueName("pgadmin");
    config.AddDsn(name, {{"Driver", "PostgreSQL"},
                         {"Servername", server->host},
                         {"Port", server->port},
                         {"Database", "postgres"},
                         {"Username", server->user},
                         {"Password", server->password}});
    return name;
  }();
  return dsn;
}

}  // namespace

// Getting the configuration before the static driver is made ensures it exists before the driver
// reads any DSN.
Driver& RealDriver() {
  OdbcConfig::Get();
  // Created on the first call and shared by every fixture for the rest of the process.
  static std::unique_ptr<Driver> driver = MakeOdbcDriver();
  return *driver;
}

SqliteDatabase::SqliteDatabase() {
  OdbcConfig& config = OdbcConfig::Get();
  dsn_ = config.UniqueName("sqlite");
  // The database file is named after the DSN plus ".db", so each DSN has its own file.
  path_ = config.folder() / (dsn_ + ".db");
  config.AddDsn(dsn_, {{"Driver", "SQLite3"}, {"Database", path_.string()}});
}

SqliteDatabase::~SqliteDatabase() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when the file is already gone or
  // cannot be removed.
  std::filesystem::remove(path_, ignored);
}

std::unique_ptr<Session> SqliteDatabase::Connect() const { return RealDriver().Connect({dsn_}); }

std::optional<PgServer> FindPgServer() {
  PgServer server{Env("PDREMO_PG_HOST"), Env("PDREMO_PG_PORT"), Env("PDREMO_PG_USER"),
                  Env("PDREMO_PG_PASSWORD")};
  // An empty password does not count as missing; host, port and user must each be non-empty.
  if (server.host.empty() || server.port.empty() || server.user.empty()) return std::nullopt;
  return server;
}

std::string PgUnavailableReason() {
  if (FindPgServer()) return "";
  return "PostgreSQL tests need PDREMO_PG_HOST, PDREMO_PG_PORT, PDREMO_PG_USER and "
         "PDREMO_PG_PASSWORD (eval \"$(scripts/pg.sh env)\" after scripts/pg.sh start)";
}

// Only the exact text "1" turns a missing cluster into a failure; any other value, or none, allows
// the skip.
bool PgRequired() { return Env("PDREMO_REQUIRE_PG") == "1"; }

std::unique_ptr<Session> PostgresDatabase::ConnectAdmin() {
  return RealDriver().Connect({AdminDsn()});
}

PostgresDatabase::PostgresDatabase() {
  std::optional<PgServer> server = FindPgServer();
  if (!server) throw Error(PgUnavailableReason());
  OdbcConfig& config = OdbcConfig::Get();
  dsn_ = config.UniqueName("pg");
  // The database name is the DSN with a "pdremo_" prefix, so every instance gets its own database.
  name_ = "pdremo_" + dsn_;
  // The database is created before the DSN is added, so a failed CREATE leaves no DSN pointing at
  // a missing database. UTF8 with template0 avoids clashing with the encoding of template1. The
  // admin session is a temporary that closes at the end of this statement.
  ConnectAdmin()->Execute("CREATE DATABASE " + name_ + " ENCODING 'UTF8' TEMPLATE template0");
  config.AddDsn(dsn_, {{"Driver", "PostgreSQL"},
                       {"Servername", server->host},
                       {"Port", server->port},
                       {"Database", name_},
                       {"Username", server->user},
                       {"Password", server->password}});
}

PostgresDatabase::~PostgresDatabase() {
  // IF EXISTS tolerates a database that is already gone, and WITH (FORCE) ends other sessions
  // still connected to it so the drop is not blocked.
  Guarded([&] { ConnectAdmin()->Execute("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"); });
}

std::unique_ptr<Session> PostgresDatabase::Connect() const { return RealDriver().Connect({dsn_}); }

}  // namespace pdremo::odbc::testing
