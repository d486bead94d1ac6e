#include "platform/win/host_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/base/regular_file.h"

namespace pdremo::win {
namespace {

// A temporary file is "." + the target's name + kTemporaryMark + six random characters: hidden,
// and marked so that no file of the served application is taken for one.
constexpr std::string_view kTemporaryMark = ".~pdremo-";

// Removes the temporary files that replacements of `name` in `folder` left behind when they
// were killed. A writer holds a lock on its temporary file until the file is renamed or
// removed, and the lock ends with the process: a temporary file that nobody holds is a
// leftover, one that is held belongs to a replacement still at work.
void RemoveLeftovers(const std::string& folder, const std::string& name) {
  const std::string stem = "." + name + std::string(kTemporaryMark);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view entry_name = entry->d_name;
    if (!entry_name.starts_with(stem) || entry_name.size() != stem.size() + 6) continue;
    // Only a regular file is opened: a pipe or a device of that name is left alone.
    const int fd = OpenRegularFileAt(dirfd(dir), entry->d_name, false);
    if (fd < 0) continue;
    struct stat held, named;
    // The name must still be the file that is locked before it goes.
    if (fstat(fd, &held) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
    close(fd);
  }
  closedir(dir);
}

}  // namespace

bool ReadHostFile(const std::string& path, std::string* content) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  content->clear();
  const auto fail = [fd](int error) {
    close(fd);
    errno = error;
    return false;
  };
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(errno);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxHostFileSize) return fail(EFBIG);
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (content->size() + static_cast<std::size_t>(n) > kMaxHostFileSize) return fail(EFBIG);
    content->append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

ReplaceResult ReplaceHostFile(const std::string& path, mode_t mode,
                              const std::function<bool(int fd)>& fill) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  RemoveLeftovers(folder, name);
  std::string temp = folder + "." + name + std::string(kTemporaryMark) + "XXXXXX";
  std::vector<char> temp_name(temp.begin(), temp.end());
  temp_name.push_back('\0');
  const int fd = mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0) return ReplaceResult::kNoTemporaryFile;
  temp.assign(temp_name.data());
  // Held until the file has its final name: tells a later replacement that this one is at work.
  if (flock(fd, LOCK_EX) != 0) {
    // Without the lock a later replacement may take the file for a leftover; this one then
    // fails and `path` keeps its content.
  }

  struct stat old_stat;
  // Keeps the owner of a file that a Wine program of another user writes again later. Only
  // the file itself tells: a link's target may belong to anyone, who would then own the file.
  if (lstat(path.c_str(), &old_stat) == 0 && S_ISREG(old_stat.st_mode)) {
    if (fchown(fd, old_stat.st_uid, old_stat.st_gid) != 0) {
      // Only a privileged process may give a file away; the content matters more.
    }
  }
  bool ok = fchmod(fd, mode & 07777) == 0 && fill(fd);
  ok = (fsync(fd) == 0) && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  const int saved = errno;
  if (!ok) unlink(temp.c_str());
  // The content is on disk (fsync), so a failing close changes nothing of the outcome.
  close(fd);
  errno = saved;
  return ok ? ReplaceResult::kDone : ReplaceResult::kFailed;
}

}  // namespace pdremo::win
