/*
 * Builds the process's private ODBC configuration once. The constructor makes a uniquely named
 * temporary folder, writes the driver list and an empty data-source file into it, and exports both
 * through ODBCSYSINI and ODBCINI. AddDsn then appends sections to that data-source file, and the
 * destructor removes the folder.
 */
#include "platform/odbc/testing/odbc_config.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace pdremo::odbc::testing {

namespace {

constexpr const char* kOdbcInst =
    "[SQLite3]\n"
    "Description=SQLite3 ODBC driver\n"
    "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
    "\n"
    "[PostgreSQL]\n"
    "Description=PostgreSQL ODBC driver (Unicode)\n"
    "Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n";

}  // namespace

OdbcConfig& OdbcConfig::Get() {
  // A function-local static is built on the first call only, and destroyed at process exit, which
  // runs the destructor that removes the folder.
  static OdbcConfig config;
  return config;
}

OdbcConfig::OdbcConfig() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pdremo-odbc.XXXXXX").string();
  // mkdtemp replaces the trailing X's in place in pattern's buffer, so afterwards pattern names
  // the folder it created.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  folder_ = pattern;
  std::ofstream(folder_ / "odbcinst.ini") << kOdbcInst;
  std::ofstream(folder_ / "odbc.ini") << "";
  // The overwrite flag 1 replaces any value inherited from the environment, so the ODBC manager
  // reads only these files.
  setenv("ODBCSYSINI", folder_.c_str(), 1);
  setenv("ODBCINI", (folder_ / "odbc.ini").c_str(), 1);
}

OdbcConfig::~OdbcConfig() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void OdbcConfig::AddDsn(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& attributes) {
  std::ofstream out(folder_ / "odbc.ini", std::ios::app);
  out << "\n[" << name << "]\n";
  for (const auto& [key, value] : attributes) out << key << '=' << value << '\n';
  out.flush();
  // flush before the check so that a failed write shows in the stream state here, not silently at
  // close.
  if (!out) throw std::runtime_error("cannot write " + (folder_ / "odbc.ini").string());
}

std::string OdbcConfig::UniqueName(const std::string& prefix) {
  return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter_);
}

}  // namespace pdremo::odbc::testing
