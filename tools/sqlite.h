// SQLite databases of the sample installations, reached with SQLite's own command-line shell
// (sqlite3), so that building a sample needs no ODBC configuration of the process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pdremo::tools {

// Runs the statements of `sql` on the database file (made when missing) with the sqlite3
// shell, stopping at the first failing statement; returns the rows that the statements
// printed, fields separated by a tab, NULL as the empty text. Throws pdremo::Error with the
// shell's message when a statement failed or the shell cannot be started.
std::vector<std::vector<std::string>> SqliteRows(const std::filesystem::path& database,
                                                 const std::string& sql);

}  // namespace pdremo::tools
