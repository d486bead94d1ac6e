// Fresh databases for tests, each reachable through its own DSN of the private configuration
// (OdbcConfig). PostgreSQL databases live on the cluster that scripts/pg.sh started, found
// through PDREMO_PG_HOST, PDREMO_PG_PORT, PDREMO_PG_USER and PDREMO_PG_PASSWORD.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/odbc/session.h"

namespace pdremo::odbc::testing {

// The real ODBC driver, made after the private configuration; shared by the fixtures.
Driver& RealDriver();

// A new SQLite database file in the configuration's folder with a DSN "sqlite_<pid>_<n>".
class SqliteDatabase {
 public:
  SqliteDatabase();
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  const std::string& dsn() const { return dsn_; }
  const std::filesystem::path& path() const { return path_; }
  // A new connection through the real driver.
  std::unique_ptr<Session> Connect() const;

 private:
  std::string dsn_;
  std::filesystem::path path_;
};

// The cluster's address and login, from the environment.
struct PgServer {
  std::string host;
  std::string port;
  std::string user;
  std::string password;
};

// The cluster when the four variables are set, else nothing.
std::optional<PgServer> FindPgServer();

// Why PostgreSQL tests cannot run, for the skip message; empty when they can.
std::string PgUnavailableReason();

// True when PDREMO_REQUIRE_PG=1: missing PostgreSQL is then a failure, not a skip.
bool PgRequired();

// A new UTF-8 database on the cluster with a DSN "pg_<pid>_<n>" (user and password of the
// cluster's role in the DSN), dropped on destruction. Throws when the cluster is missing;
// tests start with PDREMO_SKIP_WITHOUT_PG().
class PostgresDatabase {
 public:
  PostgresDatabase();
  ~PostgresDatabase();
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  const std::string& dsn() const { return dsn_; }
  const std::string& name() const { return name_; }
  std::unique_ptr<Session> Connect() const;
  // A connection to the cluster's "postgres" database as the cluster's role (it may create
  // databases and roles).
  static std::unique_ptr<Session> ConnectAdmin();

 private:
  std::string dsn_;
  std::string name_;
};

}  // namespace pdremo::odbc::testing

// Skips the test (or fails it when PDREMO_REQUIRE_PG=1) when no cluster is configured.
#define PDREMO_SKIP_WITHOUT_PG()                                                   \
  do {                                                                             \
    std::string pdremo_pg_reason = ::pdremo::odbc::testing::PgUnavailableReason(); \
    if (!pdremo_pg_reason.empty()) {                                               \
      if (::pdremo::odbc::testing::PgRequired()) FAIL() << pdremo_pg_reason;       \
      GTEST_SKIP() << pdremo_pg_reason;                                            \
    }                                                                              \
  } while (0)
