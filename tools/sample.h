// A sample installation of the served application, for the demo, the end-to-end tests and
// the upgrade benchmark. In a folder of its own it makes:
//
//   prefix/        the Wine prefix: system.reg with the application folder, drive C
//     drive_c/App/   the application folder: kvt.ini (GBK), LoadInfo.ini, alldatabase.DB, old
//                    program files, the folders pic, lsexcel and 分类目录表
//     drive_c/       the upgrade package: upqdrdata.rar, upqdrdata.exe, qdrdata/
//   package/       the tool's own folder: a copy of pdremo, the update folder path/ with the
//                  seventeen files, the reference table files and the two menu table files
//   odbc/          odbcinst.ini and odbc.ini with one data source per account set
//   account_sets.txt   "<data source> <database>" of every account set that has a database
//
// and on the PostgreSQL cluster one database per account set, each owned by a login role of
// its own and loaded with the served database schema (tools/sample_db/schema). With the
// option sqlite, each account set's database is instead a SQLite database file in
//
//   databases/     <data source>.db
//
// and the cluster is not used.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/psql.h"

namespace pdremo::tools {

struct SampleOptions {
  // The registry's "apppath": a folder on drive C, ending with a backslash.
  std::string app_path = "C:\\App\\";
  // Further account sets besides the main one (each gets a database).
  int further_account_sets = 2;
  // Adds, between the further account sets, a catalogue row whose account set cannot be
  // connected (its role and database do not exist).
  bool unreachable = false;
  // The pdremo binary copied into the package.
  std::filesystem::path pdremo;
  // Folder of the schema files ("<name>.sql" and "<name>.postgres.sql", or "<name>.sqlite.sql"
  // with sqlite, are run in name order).
  std::filesystem::path schema;
  // SQLite database files instead of databases on the cluster; logins and passwords are then
  // kept in the settings file and the catalogue but checked by nothing.
  bool sqlite = false;
};

// The schema folder and the pdremo binary of this build.
SampleOptions DefaultSampleOptions();

struct AccountSet {
  std::string dsn;       // ODBC data source name, also the BDE alias
  std::string database;  // database on the cluster, or the SQLite file; empty when it has none
  std::string login;
  std::string password;
  bool main = false;
};

class Sample {
 public:
  // Makes the installation in `folder` (created; an existing folder must be empty) and its
  // databases on the cluster. Throws pdremo::Error naming what could not be made; the folder
  // and the databases made before the failure are removed again.
  static Sample Build(const std::filesystem::path& folder, const PgServer& server,
                      const SampleOptions& options);

  Sample(Sample&&) = default;
  Sample& operator=(Sample&&) = default;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path prefix() const { return folder_ / "prefix"; }
  std::filesystem::path drive_c() const { return prefix() / "drive_c"; }
  // The application folder on the host.
  const std::filesystem::path& app_folder() const { return app_folder_; }
  std::filesystem::path package() const { return folder_ / "package"; }
  std::filesystem::path program() const { return package() / "pdremo"; }
  std::filesystem::path odbc_folder() const { return folder_ / "odbc"; }

  // Catalogue order: the main account set first.
  const std::vector<AccountSet>& account_sets() const { return account_sets_; }
  const AccountSet& main_account_set() const { return account_sets_.front(); }

  // The environment that pdremo runs in: WINEPREFIX, ODBCSYSINI and ODBCINI.
  std::map<std::string, std::string> Environment() const;
  // Shell lines that export that environment and change to the package folder.
  std::string ShellLines() const;

  // Drops the databases and roles of the account sets on the cluster (SQLite files go with
  // the folder). Throws pdremo::Error.
  void DropDatabases(const PgServer& server) const;

 private:
  Sample() = default;

  bool sqlite_ = false;

  std::filesystem::path folder_;
  std::filesystem::path app_folder_;
  std::vector<AccountSet> account_sets_;
};

// Writes the reference table files and the two menu table files into `folder`.
void WriteReferenceTables(const std::filesystem::path& folder);

// The catalogue table file: one row (Alldatabase, Username, Password1) per account set.
void WriteCatalogue(const std::filesystem::path& file, const std::vector<AccountSet>& sets);

}  // namespace pdremo::tools
