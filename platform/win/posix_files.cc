#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/win/files.h"
#include "platform/win/host_io.h"

namespace pdremo::win {
namespace {

std::uint32_t AttributesOf(std::string_view name, const struct stat& st) {
  std::uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= kAttrHidden;
  return attributes;
}

// The mode that the attributes give an entry of mode `mode`.
mode_t ModeFor(mode_t mode, std::uint32_t attributes) {
  mode &= 07777;
  return (attributes & kAttrReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
}

// Whether the name is one entry of a folder: not empty, not "." or "..", no "/". The host
// takes every other byte string as a name, "\", ":" and ".." inside it included.
bool IsEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool CopyContent(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
  }
}

// Opens a folder for a walk, never through a symbolic link as its last part.
int OpenFolderAt(int at, const char* path) {
  return openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Every call acts through the open descriptor and one entry name, with *at functions that do
// not follow a symbolic link.
class PosixFolder : public Folder {
 public:
  explicit PosixFolder(int fd) : fd_(fd) {}
  ~PosixFolder() override { close(fd_); }
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;

  std::vector<FolderEntry> List() override {
    std::vector<FolderEntry> entries;
    // fdopendir takes over the descriptor it is given, so it gets a copy of its own.
    const int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return entries;
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
      close(copy);
      return entries;
    }
    rewinddir(dir);
    while (const dirent* entry = readdir(dir)) {
      struct stat st;
      // An entry that went meanwhile is no longer in the folder.
      if (fstatat(fd_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entries.push_back(FolderEntry{entry->d_name, AttributesOf(entry->d_name, st)});
    }
    closedir(dir);
    return entries;
  }

  bool SetAttributes(std::string_view name, std::uint32_t attributes) override {
    if (!IsEntryName(name)) return false;
    const std::string entry(name);
    struct stat st;
    if (fstatat(fd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;
    // With AT_SYMLINK_NOFOLLOW an entry that became a link meanwhile is refused, not followed.
    return fchmodat(fd_, entry.c_str(), ModeFor(st.st_mode, attributes), AT_SYMLINK_NOFOLLOW) == 0;
  }

  bool DeleteFile(std::string_view name) override {
    if (!IsEntryName(name)) return false;
    const std::string entry(name);
    struct stat st;
    if (fstatat(fd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
      return false;
    }
    // A read-only file is protected from deletion, as on Windows.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return false;
    return unlinkat(fd_, entry.c_str(), 0) == 0;
  }

  std::unique_ptr<Folder> OpenFolder(std::string_view name) override {
    if (!IsEntryName(name)) return nullptr;
    const int fd = OpenFolderAt(fd_, std::string(name).c_str());
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFolder>(fd);
  }

  bool RemoveFolder(std::string_view name) override {
    if (!IsEntryName(name)) return false;
    return unlinkat(fd_, std::string(name).c_str(), AT_REMOVEDIR) == 0;
  }

 private:
  int fd_;
};

class PosixFiles : public Files {
 public:
  explicit PosixFiles(std::shared_ptr<const Paths> paths) : paths_(std::move(paths)) {}

  std::unique_ptr<Folder> OpenFolder(std::string_view folder) override {
    const int fd = OpenFolderAt(AT_FDCWD, paths_->ToHost(folder).c_str());
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFolder>(fd);
  }

  bool DeleteFile(std::string_view path) override {
    const std::string host = paths_->ToHost(path);
    struct stat st;
    if (lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // A read-only file is protected from deletion, as on Windows.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return false;
    return unlink(host.c_str()) == 0;
  }

  bool RemoveFolder(std::string_view folder) override {
    const std::string host = paths_->ToHost(folder);
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) return rmdir(host.c_str()) == 0;
    struct stat target;
    return stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode) && unlink(host.c_str()) == 0;
  }

  bool CopyFile(std::string_view from, std::string_view to) override {
    const std::string target = paths_->ToHost(to);
    if (target.empty()) return false;  // a path that names no local entry takes no copy
    struct stat old;
    // A read-only target is refused, as on Windows; a link is replaced itself.
    if (lstat(target.c_str(), &old) == 0 && !S_ISLNK(old.st_mode) && (old.st_mode & S_IWUSR) == 0) {
      return false;
    }
    const int source = open(paths_->ToHost(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    struct stat st;
    bool ok = fstat(source, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
      ok = ReplaceHostFile(target, st.st_mode, [&](int fd) { return CopyContent(source, fd); }) ==
           ReplaceResult::kDone;
    }
    close(source);
    return ok;
  }

  bool FileExists(std::string_view path) override {
    struct stat st;
    return stat(paths_->ToHost(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  std::string ModuleFileName() override {
    std::vector<char> buffer(4096);
    for (;;) {
      const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
      if (n < 0) return {};
      if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
      buffer.resize(buffer.size() * 2);
    }
  }

 private:
  std::shared_ptr<const Paths> paths_;
};

}  // namespace

std::unique_ptr<Files> MakePosixFiles(std::shared_ptr<const Paths> paths) {
  return std::make_unique<PosixFiles>(std::move(paths));
}

}  // namespace pdremo::win
