#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/win/files.h"
#include "platform/win/host_io.h"

namespace pdremo::win {
namespace {

// The attributes that an entry's name and type give it, all but read-only.
std::uint32_t TypeAttributes(std::string_view name, bool folder) {
  std::uint32_t attributes = folder ? kAttrDirectory : kAttrArchive;
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= kAttrHidden;
  return attributes;
}

std::uint32_t AttributesOf(std::string_view name, mode_t mode) {
  std::uint32_t attributes = TypeAttributes(name, S_ISDIR(mode));
  if (!S_ISLNK(mode) && (mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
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

// An entry as the host sees it, the entry itself and not what a link leads to, without
// mounting what an automounter would mount there. `name` "" looks at the descriptor `at`.
bool Look(int at, const char* name, struct statx* st) {
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
  return statx(at, name, flags, STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_MNT_ID,
               st) == 0;
}

std::uint64_t DeviceOf(const struct statx& st) {
  return makedev(st.stx_dev_major, st.stx_dev_minor);
}

// Where a folder lies: its file system (device and mount) and its inode.
struct Place {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t mount = 0;
  bool mount_known = false;
};

Place PlaceOf(const struct statx& st) {
  return Place{DeviceOf(st), st.stx_ino, st.stx_mnt_id, (st.stx_mask & STATX_MNT_ID) != 0};
}

bool IsMountRoot(const struct statx& st) {
  return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Whether an entry seen as `st` lies on another file system than the folder at `folder`: a
// mount point, a folder or file bound there from elsewhere (same device, another mount), or a
// file system of its own on the same mount (another device, as a btrfs subvolume).
bool OnOtherFileSystem(const struct statx& st, const Place& folder) {
  if (IsMountRoot(st) || DeviceOf(st) != folder.device) return true;
  return folder.mount_known && (st.stx_mask & STATX_MNT_ID) != 0 && st.stx_mnt_id != folder.mount;
}

HostEntryFacts FactsOf(const struct statx& st, const Place& folder) {
  return HostEntryFacts{.known = true,
                        .foreign = OnOtherFileSystem(st, folder),
                        .mode = st.stx_mode,
                        .links = st.stx_nlink,
                        .device = DeviceOf(st),
                        .inode = st.stx_ino};
}

bool IsSharedFile(const HostEntryFacts& facts) {
  return !S_ISDIR(facts.mode) && !S_ISLNK(facts.mode) && facts.links > 1;
}

// The folders that a folder of a walk was opened from, nearest first, so that the walk can
// open them again by ".." and know that it reached the same folder.
struct Lineage {
  Place folder;
  std::shared_ptr<Lineage> parent;

  ~Lineage() {
    // A chain as long as the tree is deep goes one link at a time, not by a recursion.
    std::shared_ptr<Lineage> next = std::move(parent);
    while (next && next.use_count() == 1) next = std::move(next->parent);
  }
};

// Every call acts through the open descriptor and one entry name, with *at functions that do
// not follow a symbolic link.
class PosixFolder : public Folder {
 public:
  PosixFolder(int fd, std::shared_ptr<Lineage> lineage) : fd_(fd), lineage_(std::move(lineage)) {}
  ~PosixFolder() override { close(fd_); }
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;

  std::vector<FolderEntry> List() override { return Read(/*look_at_files=*/true); }

  std::vector<FolderEntry> ListToDelete() override { return Read(/*look_at_files=*/false); }

  bool SetAttributes(FolderEntry& entry, std::uint32_t attributes) override {
    if (!IsEntryName(entry.name) || (!entry.host.known && !LookUp(entry))) return false;
    const HostEntryFacts& facts = entry.host;
    if (facts.foreign) return false;
    if (S_ISLNK(facts.mode)) return true;
    if (IsSharedFile(facts)) {
      entry.attributes = (entry.attributes & ~kAttrReadOnly) | (attributes & kAttrReadOnly);
      return true;
    }
    const mode_t mode = ModeFor(facts.mode, attributes);
    if (mode != (facts.mode & 07777) && !ChangeMode(entry, mode)) return false;
    entry.host.mode = (facts.mode & ~mode_t{07777}) | mode;
    entry.attributes = AttributesOf(entry.name, entry.host.mode);
    return true;
  }

  bool DeleteFile(const FolderEntry& entry) override {
    FolderEntry seen = entry;
    if (!IsEntryName(seen.name) || (!seen.host.known && !LookUp(seen))) return false;
    if (seen.host.foreign || S_ISDIR(seen.host.mode)) return false;
    // A read-only file is protected from deletion, as on Windows.
    if (seen.attributes & kAttrReadOnly) return false;
    return unlinkat(fd_, seen.name.c_str(), 0) == 0;
  }

  bool DeleteFileClearingAttributes(const FolderEntry& entry) override {
    if (!IsEntryName(entry.name)) return false;
    if (entry.host.known && (entry.host.foreign || S_ISDIR(entry.host.mode))) return false;
    // The unlink alone first: it never removes a folder and fails on a mount point, and the
    // host lets a file go whatever its mode, so a file that went needed no mode cleared.
    if (unlinkat(fd_, entry.name.c_str(), 0) == 0) return true;
    // Where it failed, what clearing the attributes and then deleting would have done.
    FolderEntry seen = entry;
    if (!seen.host.known && !LookUp(seen)) return false;
    // A folder that took the file's name meanwhile is not a file whose mode to clear.
    if (seen.host.foreign || S_ISDIR(seen.host.mode)) return false;
    return SetAttributes(seen, 0) && DeleteFile(seen);
  }

  std::unique_ptr<Folder> OpenFolder(const FolderEntry& entry) override {
    FolderEntry seen = entry;
    if (!IsEntryName(seen.name) || (!seen.host.known && !LookUp(seen))) return nullptr;
    if (seen.host.foreign || !S_ISDIR(seen.host.mode)) return nullptr;
    const int fd = OpenFolderAt(fd_, seen.name.c_str());
    if (fd < 0) return nullptr;
    struct statx st;
    // What opened must be the folder listed, and on this folder's file system still.
    if (!Look(fd, "", &st) || DeviceOf(st) != seen.host.device || st.stx_ino != seen.host.inode ||
        OnOtherFileSystem(st, lineage_->folder)) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<PosixFolder>(fd,
                                         std::make_shared<Lineage>(Lineage{PlaceOf(st), lineage_}));
  }

  std::unique_ptr<Folder> OpenParent() override {
    const std::shared_ptr<Lineage>& parent = lineage_->parent;
    if (!parent) return nullptr;
    const int fd = OpenFolderAt(fd_, "..");
    if (fd < 0) return nullptr;
    struct statx st;
    if (!Look(fd, "", &st) || DeviceOf(st) != parent->folder.device ||
        st.stx_ino != parent->folder.inode) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<PosixFolder>(fd, parent);
  }

  bool RemoveFolder(const FolderEntry& entry) override {
    FolderEntry seen = entry;
    if (!IsEntryName(seen.name) || (!seen.host.known && !LookUp(seen))) return false;
    if (seen.host.foreign) return false;
    return unlinkat(fd_, seen.name.c_str(), AT_REMOVEDIR) == 0;
  }

 private:
  // The entries; with `look_at_files` false, the type that the folder records for an entry
  // that is neither a folder nor a link stands for a look at it (see ListToDelete).
  std::vector<FolderEntry> Read(bool look_at_files) const {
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
      FolderEntry listed;
      listed.name = entry->d_name;
      if (entry->d_type == DT_LNK) {
        // All that a link needs is known: it is never opened, changed or followed.
        listed.host = HostEntryFacts{.known = true, .mode = S_IFLNK | 0777, .links = 1};
        listed.attributes = AttributesOf(listed.name, listed.host.mode);
      } else if (!look_at_files && entry->d_type != DT_UNKNOWN &&
                 (entry->d_type != DT_DIR || !IsEntryName(listed.name))) {
        // The type alone; what else a call needs, it looks up.
        listed.attributes = TypeAttributes(listed.name, entry->d_type == DT_DIR);
      } else if (!LookUp(listed)) {
        continue;  // an entry that went meanwhile is no longer in the folder
      }
      entries.push_back(std::move(listed));
    }
    closedir(dir);
    return entries;
  }

  // Fills in what the host tells of the entry named; false when it is missing.
  bool LookUp(FolderEntry& entry) const {
    struct statx st;
    if (!Look(fd_, entry.name.c_str(), &st)) return false;
    entry.host = FactsOf(st, lineage_->folder);
    entry.attributes = AttributesOf(entry.name, entry.host.mode);
    return true;
  }

  // Gives the entry the permission bits `mode`, when it is still the entry listed: not
  // replaced meanwhile, not a link, not given a second name, not on another file system.
  bool ChangeMode(const FolderEntry& entry, mode_t mode) const {
    // A descriptor that only names the entry: opening a device or a pipe would act on it.
    const int fd = openat(fd_, entry.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct statx st;
    bool ok = Look(fd, "", &st) && DeviceOf(st) == entry.host.device &&
              st.stx_ino == entry.host.inode && !S_ISLNK(st.stx_mode) &&
              (S_ISDIR(st.stx_mode) || st.stx_nlink == 1) &&
              !OnOtherFileSystem(st, lineage_->folder);
    // A descriptor of O_PATH takes no fchmod; its name in /proc reaches the same inode.
    ok = ok && chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode) == 0;
    close(fd);
    return ok;
  }

  int fd_;
  std::shared_ptr<Lineage> lineage_;
};

class PosixFiles : public Files {
 public:
  explicit PosixFiles(std::shared_ptr<const Paths> paths) : paths_(std::move(paths)) {}

  std::unique_ptr<Folder> OpenFolder(std::string_view folder) override {
    const int fd = OpenFolderAt(AT_FDCWD, paths_->ToHost(folder).c_str());
    if (fd < 0) return nullptr;
    struct statx st, parent;
    if (!Look(fd, "", &st) || IsMountRoot(st) || !Look(fd, "..", &parent) ||
        DeviceOf(parent) != DeviceOf(st)) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<PosixFolder>(fd, std::make_shared<Lineage>(Lineage{PlaceOf(st), {}}));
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
    // A named pipe or a device in place of the source is refused, neither waited on nor opened.
    const int source = OpenRegularFile(paths_->ToHost(from));
    if (source < 0) return false;
    struct stat st;
    bool ok = fstat(source, &st) == 0;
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
