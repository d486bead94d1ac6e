// make_sample <folder> [--unreachable] [--sqlite]: makes a sample installation in <folder> on
// the PostgreSQL cluster of the PDREMO_PG_* variables (scripts/pg.sh env), or with --sqlite on
// SQLite database files in the folder, and prints the shell lines that run pdremo on it.
#include <cstdio>
#include <exception>
#include <string>

#include "tools/sample.h"

int main(int argc, char** argv) {
  std::string folder;
  pdremo::tools::SampleOptions options = pdremo::tools::DefaultSampleOptions();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--unreachable") {
      options.unreachable = true;
    } else if (arg == "--sqlite") {
      options.sqlite = true;
    } else if (folder.empty() && !arg.starts_with("--")) {
      folder = arg;
    } else {
      folder.clear();
      break;
    }
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: make_sample <folder> [--unreachable] [--sqlite]\n");
    return 2;
  }
  auto server = pdremo::tools::PgServerFromEnvironment();
  if (!server && !options.sqlite) {
    std::fprintf(stderr,
                 "make_sample: PDREMO_PG_HOST, PDREMO_PG_PORT and PDREMO_PG_USER are not set "
                 "(eval \"$(scripts/pg.sh env)\" after scripts/pg.sh start)\n");
    return 1;
  }
  try {
    auto sample =
        pdremo::tools::Sample::Build(folder, server.value_or(pdremo::tools::PgServer{}), options);
    std::fputs(sample.ShellLines().c_str(), stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample: %s\n", error.what());
    return 1;
  }
  return 0;
}
