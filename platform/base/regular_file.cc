#include "platform/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pdremo {

int OpenRegularFile(const std::string& path) { return OpenRegularFileAt(AT_FDCWD, path, true); }

int OpenRegularFileAt(int folder, const std::string& name, bool follow) {
  const int entry = openat(folder, name.c_str(), O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (entry < 0) return -1;
  struct stat st;
  int fd = -1;
  if (fstat(entry, &st) != 0) {
    // errno tells why
  } else if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
  } else {
    // The handle's own name in /proc opens the entry it holds, not whatever the path names now.
    fd = open(("/proc/self/fd/" + std::to_string(entry)).c_str(),
              O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  const int error = errno;
  close(entry);
  errno = error;
  return fd;
}

}  // namespace pdremo
