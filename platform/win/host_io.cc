#include "platform/win/host_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace pdremo::win {

bool ReadHostFile(const std::string& path, std::string* content) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  content->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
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
  std::string temp = folder + "." + name + ".XXXXXX";
  std::vector<char> temp_name(temp.begin(), temp.end());
  temp_name.push_back('\0');
  const int fd = mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0) return ReplaceResult::kNoTemporaryFile;
  temp.assign(temp_name.data());

  struct stat old_stat;
  if (stat(path.c_str(), &old_stat) == 0) {
    // Keeps the owner of a file that a Wine program of another user writes again later.
    if (fchown(fd, old_stat.st_uid, old_stat.st_gid) != 0) {
      // Only a privileged process may give a file away; the content matters more.
    }
  }
  bool ok = fchmod(fd, mode & 07777) == 0 && fill(fd);
  ok = (fsync(fd) == 0) && ok;
  ok = (close(fd) == 0) && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return ReplaceResult::kDone;
  const int saved = errno;
  unlink(temp.c_str());
  errno = saved;
  return ReplaceResult::kFailed;
}

}  // namespace pdremo::win
