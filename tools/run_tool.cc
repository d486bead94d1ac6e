/*
 * Runs an external program with a given standard input and collects its exit code, standard output
 * and standard error. It also splits tab-separated output into rows. RunTool writes the input to a
 * file in a fresh temporary folder, starts the program with its three standard streams opened on
 * files there, waits for it and reads the files back. The folder's destructor removes everything
 * when RunTool returns or throws. Because the streams are files, no pipe has to be drained while
 * the child runs.
 */
#include "tools/run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/base/error.h"

extern char** environ;

namespace pdremo::tools {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary folder for one run: its input, its output and its messages.
class RunFolder {
 public:
  RunFolder() {
    std::string pattern = (fs::temp_directory_path() / "pdremo-tool.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the pattern's own buffer is passed and
    // then kept as the path.
    if (mkdtemp(pattern.data()) == nullptr) {
      throw Error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
  }
  ~RunFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The pointers point into texts, so texts must outlive the result and must not be resized. RunTool
// copies args for this reason, since a const string's data() is not writable.
std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& args, const std::string& input,
                   const std::optional<std::vector<std::string>>& env) {
  RunFolder folder;
  const fs::path in = folder / "in", out = folder / "out", err = folder / "err";
  {
    std::ofstream file(in, std::ios::binary);
    file << input;
    if (!file.flush()) throw Error("cannot write " + in.string());
  }

  std::vector<std::string> arg_texts = args, env_texts = env.value_or(std::vector<std::string>{});
  std::vector<char*> argv = NullTerminated(arg_texts), envp = NullTerminated(env_texts);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int spawned =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw Error("cannot start " + args[0] + ": " + std::strerror(spawned));

  int status = 0;
  // A wait interrupted by a signal is retried rather than reported.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      throw Error("cannot wait for " + args[0] + ": " + std::string(std::strerror(errno)));
    }
  }
  ToolResult result;
  // A child killed by a signal gets 128 plus the signal number, so SIGKILL (9) reads as 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadWhole(out);
  result.err = ReadWhole(err);
  return result;
}

std::vector<std::vector<std::string>> TabSeparatedRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  // A line without a tab gives one field, and an empty line gives one empty field. The line a,
  // tab, tab, b gives a, an empty text and b.
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
      std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace pdremo::tools
