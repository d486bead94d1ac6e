/*
 * Runs SQL on a SQLite file through the sqlite3 shell and splits its tab-separated list output
 * into rows, throwing with the shell's standard error when it fails.
 */
#include "tools/sqlite.h"

#include "platform/base/error.h"
#include "tools/run_tool.h"

namespace pdremo::tools {

std::vector<std::vector<std::string>> SqliteRows(const std::filesystem::path& database,
                                                 const std::string& sql) {
  // -bail makes the shell stop at the first failing statement with a nonzero exit code, which the
  // check below turns into the error.
  ToolResult result = RunTool({"sqlite3", "-batch", "-bail", "-list", "-separator", "\t",
                               "-nullvalue", "", database.string()},
                              sql);
  if (result.exit_code != 0) {
    throw Error("sqlite3 on " + database.string() + " failed: " + result.err);
  }
  return TabSeparatedRows(result.out);
}

}  // namespace pdremo::tools
