// A private ODBC configuration for one test process: a temporary folder holding odbcinst.ini
// (drivers "SQLite3" and "PostgreSQL") and odbc.ini, exported through ODBCSYSINI and ODBCINI.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pdremo::odbc::testing {

class OdbcConfig {
 public:
  // The one configuration of the process, made on the first call; it must come before the
  // first ODBC call of the process (any fixture of this library makes it). Removed at exit.
  static OdbcConfig& Get();

  const std::filesystem::path& folder() const { return folder_; }

  // Appends a data source section "[name]" with the attribute lines (name, value) to odbc.ini.
  void AddDsn(const std::string& name,
              const std::vector<std::pair<std::string, std::string>>& attributes);

  // A name not used before in this process, "<prefix>_<pid>_<n>", good as a DSN, a file or a
  // database name.
  std::string UniqueName(const std::string& prefix);

  OdbcConfig(const OdbcConfig&) = delete;
  OdbcConfig& operator=(const OdbcConfig&) = delete;
  ~OdbcConfig();

 private:
  OdbcConfig();
  std::filesystem::path folder_;
  int counter_ = 0;
};

}  // namespace pdremo::odbc::testing
