// Command-line programs that the sample builder drives (psql, sqlite3): one run with a script on
// standard input and both outputs kept, and the tab-separated rows they print.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pdremo::tools {

struct ToolResult {
  int exit_code = 0;  // 128 + the signal's number when a signal ended the program
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs args[0] (looked up in PATH when it holds no slash) with the arguments, `input` as its
// standard input and the environment `env` ("NAME=value" entries; this process's when
// nothing), and waits for its end. Throws pdremo::Error when it cannot be started.
ToolResult RunTool(const std::vector<std::string>& args, const std::string& input,
                   const std::optional<std::vector<std::string>>& env = std::nullopt);

// The lines of `text`, each split at its tabs.
std::vector<std::vector<std::string>> TabSeparatedRows(const std::string& text);

}  // namespace pdremo::tools
