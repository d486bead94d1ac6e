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

std::uint32_t AttributesOf(const std::string& name, const struct stat& st) {
  std::uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= kAttrHidden;
  return attributes;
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

class PosixFiles : public Files {
 public:
  explicit PosixFiles(std::shared_ptr<const Paths> paths) : paths_(std::move(paths)) {}

  std::optional<std::vector<FolderEntry>> ListFolder(std::string_view folder) override {
    const std::string host = paths_->ToHost(folder);
    DIR* dir = opendir(host.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<FolderEntry> entries;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      struct stat st;
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entries.push_back(FolderEntry{name, AttributesOf(name, st)});
    }
    closedir(dir);
    return entries;
  }

  bool SetAttributes(std::string_view path, std::uint32_t attributes) override {
    const std::string host = paths_->ToHost(path);
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & kAttrReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
    return chmod(host.c_str(), mode) == 0;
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
    return rmdir(paths_->ToHost(folder).c_str()) == 0;
  }

  bool CopyFile(std::string_view from, std::string_view to) override {
    const int source = open(paths_->ToHost(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    struct stat st;
    bool ok = fstat(source, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
      ok = ReplaceHostFile(paths_->ToHost(to), st.st_mode, [&](int target) {
             return CopyContent(source, target);
           }) == ReplaceResult::kDone;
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
