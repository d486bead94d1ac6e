// The folder-tree deletion against "rm -rf": a folder of 100,000 files is made twice in the
// same way, one copy is deleted by DeleteFolderTree and the other by rm -rf, in the same
// round; rounds alternate which is made and deleted first, so that where a tree lies on the
// disk and a drift of the disk meet both alike.
// Each round prints both times; the last line gives the median of our time divided by rm's
// (goal: at most 1.1).
//
//   delete_tree [folder [files [rounds]]]
//
// folder: where the trees are made (default: the system's temporary folder); files: how many
// (default 100,000); rounds: how many (default 11).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "filerefresh/delete_folder_tree.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A folder of `files` empty files, as the unpacked pictures of the application lie in pic.
void MakeTree(const fs::path& folder, int files) {
  fs::create_directories(folder);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(folder.c_str());
    std::exit(1);
  }
  char name[32];
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "photo_%06d.jpg", i);
    const int file = openat(fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) {
      std::perror(name);
      std::exit(1);
    }
    close(file);
  }
  close(fd);
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double TimeOurs(pdremo::win::Files& files, const fs::path& folder) {
  const auto start = Clock::now();
  const bool removed = pdremo::DeleteFolderTree(files, folder.string());
  const double seconds = Seconds(start);
  if (!removed || fs::exists(folder)) {
    std::fprintf(stderr, "DeleteFolderTree left %s\n", folder.c_str());
    std::exit(1);
  }
  return seconds;
}

double TimeRm(const fs::path& folder) {
  std::string rm = "/bin/rm", flags = "-rf", path = folder.string();
  char* argv[] = {rm.data(), flags.data(), path.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid;
  int status = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "rm -rf %s failed\n", folder.c_str());
    std::exit(1);
  }
  return Seconds(start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const int files = argc > 2 ? std::atoi(argv[2]) : 100'000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 11;
  if (argc > 4 || files < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: delete_tree [folder [files [rounds]]]\n");
    return 2;
  }
  std::string pattern = (base / "pdremo-delete-tree-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(pattern.c_str());
    return 1;
  }
  const fs::path work = pattern;
  auto host_files = pdremo::win::MakePosixFiles(pdremo::win::MakePosixPaths(work.string()));

  std::vector<double> ratios;
  for (int round = 1; round <= rounds; ++round) {
    const fs::path ours = work / "ours" / "pic", theirs = work / "rm" / "pic";
    const bool ours_first = round % 2 == 1;
    MakeTree(ours_first ? ours : theirs, files);
    MakeTree(ours_first ? theirs : ours, files);
    // What the making left to write goes to the disk now, not during either deletion.
    sync();
    double our_seconds, rm_seconds;
    if (ours_first) {
      our_seconds = TimeOurs(*host_files, ours);
      rm_seconds = TimeRm(theirs);
    } else {
      rm_seconds = TimeRm(theirs);
      our_seconds = TimeOurs(*host_files, ours);
    }
    ratios.push_back(our_seconds / rm_seconds);
    std::printf("round %d: %d files: DeleteFolderTree %.3f s, rm -rf %.3f s, ratio %.2f\n", round,
                files, our_seconds, rm_seconds, ratios.back());
    std::fflush(stdout);
  }
  fs::remove_all(work);
  std::printf("median ratio DeleteFolderTree / rm -rf over %d rounds: %.2f (goal: at most 1.1)\n",
              rounds, Median(ratios));
  return 0;
}
