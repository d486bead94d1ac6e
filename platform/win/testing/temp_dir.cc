/*
 * Builds the real file-system setups the tests need: a temporary folder that removes itself, Wine
 * prefix and hive files inside it, access control lists written directly as the kernel's extended
 * attribute, and scoped guards that make a path immutable, seal a folder or mount something for
 * their lifetime. Each guard records in ok_ whether its setup succeeded, and its destructor undoes
 * the setup only then. A test that skips on !ok() therefore leaves nothing changed. All mounts
 * share one private mount namespace, entered at most once per process and only by root.
 */
#include "platform/win/testing/temp_dir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace pdremo::win::testing {
namespace {

// Sets or clears the immutable flag; false where the file system refuses.
bool SetImmutable(const std::string& path, bool on) {
  // O_NONBLOCK keeps the open from waiting on a named pipe or device. The flag ioctls need only a
  // read-only descriptor, which also works for a folder.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Only the immutable bit changes; every other flag is written back as it was read.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

// Moves the process, once, into a mount namespace of its own whose mounts propagate nowhere.
bool OwnMountNamespace() {
  // The function-local static runs this once, and a failure is remembered as well, so later mounts
  // report false without trying again. Making / private recursively keeps new mounts from reaching
  // the parent namespace.
  static const bool own = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                          mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return own;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pdremo-win-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable
  // NUL-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

TempDir::~TempDir() {
  // Errors are collected here rather than thrown, since a destructor must not throw; whatever
  // cannot be removed stays.
  std::error_code error;
  // Gives write permission back everywhere first, so that the removal cannot be refused.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Links are skipped, because changing permissions through a link would follow it to a target
    // that may lie outside the folder.
    if (!it->is_symlink()) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    }
  }
  std::filesystem::remove_all(path_, error);
}

std::string MakePrefix(const TempDir& dir) {
  const std::string prefix = dir / "prefix";
  std::filesystem::create_directories(prefix + "/drive_c");
  std::filesystem::create_directories(prefix + "/dosdevices");
  // The link is relative, so it stays valid wherever the temporary folder lies.
  std::filesystem::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
  return prefix;
}

void WriteFile(const std::string& path, std::string_view content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // trunc replaces any old content, and binary keeps bytes such as CR LF unchanged.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteHive(const std::string& prefix, std::string_view key, std::string_view value_lines) {
  // The #arch=win32 line marks a 32-bit hive, so a registry reads the key where it is written, not
  // below Wow6432Node.
  WriteFile(prefix + "/system.reg",
            "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n[" +
                std::string(key) + "] 1700000000\n" + std::string(value_lines) + "\n");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file yields an empty string, not an error.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }

mode_t ModeOf(const std::string& path) {
  struct stat st;
  // lstat reports a link's own mode; 07777 keeps the permission, set-id and sticky bits and drops
  // the file type.
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string ListNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The directory iterator gives no order, so sorting makes lists comparable: "b a" on disk
  // becomes "a b".
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : " ") + name;
  return list;
}

bool AllowByAcl(const std::string& path, uid_t user) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  // The owning group keeps its mode bits, the mask restricts nothing, and `user` gets a named rwx
  // entry. Example: mode 0750 gives a group_object of (0750 >> 3) & 7 = 5.
  return SetAcl(path, {(st.st_mode >> 3) & 7u, 7, {{user, 7}}, {}});
}

bool SetAcl(const std::string& path, const Acl& acl) {
  struct stat st;
  // The mode is read first because the owner and others entries come from it, not from acl.
  if (stat(path.c_str(), &st) != 0) return false;
  // The list as the kernel keeps it: version 2, then (tag, permissions, id) entries in the
  // order of their tags and ids, little-endian; the mask is what the mode shows as the
  // group's permissions.
  std::string list;
  auto put = [&list](unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i) list += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  auto entry = [&](unsigned tag, unsigned permissions, unsigned id) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  };
  const unsigned any = 0xFFFFFFFF;
  auto users = acl.users;
  auto groups = acl.groups;
  // acl is const, so copies are sorted; pairs sort by id, then by permissions.
  std::sort(users.begin(), users.end());
  std::sort(groups.begin(), groups.end());
  put(2, 4);
  entry(0x01, (st.st_mode >> 6) & 7, any);  // the owner
  for (const auto& [id, permissions] : users) entry(0x02, permissions, id);
  entry(0x04, acl.group_object, any);
  for (const auto& [id, permissions] : groups) entry(0x08, permissions, id);
  entry(0x10, acl.mask, any);
  entry(0x20, st.st_mode & 7, any);  // all others
  // Flag 0 creates or replaces the attribute. A file system without such lists refuses, giving
  // false.
  return setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) == 0;
}

Immutable::Immutable(const std::string& path) : path_(path), ok_(SetImmutable(path, true)) {}

Immutable::~Immutable() {
  // Clears the flag only when this object set it.
  if (ok_) SetImmutable(path_, false);
}

SealedFolder::SealedFolder(const std::string& path) : path_(path), immutable_(geteuid() == 0) {
  // Root is not stopped by modes, so only the flag can prevent removal. Other users get 0555,
  // which takes away write permission on the folder, so no entry can be added or removed.
  ok_ = immutable_ ? SetImmutable(path, true) : chmod(path.c_str(), 0555) == 0;
}

SealedFolder::~SealedFolder() {
  if (!ok_) return;
  if (immutable_) {
    SetImmutable(path_, false);
  } else {
    // Restores 0755, not the folder's earlier mode.
    chmod(path_.c_str(), 0755);
  }
}

Mount::Mount(const std::string& from, const std::string& at) : at_(at) {
  // Without the namespace, ok_ stays false and the destructor does nothing.
  if (!OwnMountNamespace()) return;
  // A bind works for a file as well as a folder.
  ok_ = from.empty() ? mount("pdremo-test", at.c_str(), "tmpfs", 0, "mode=0755") == 0
                     : mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

Mount::~Mount() {
  // MNT_DETACH unmounts lazily, so a file still open below the mount point does not make the
  // unmount fail.
  if (ok_) umount2(at_.c_str(), MNT_DETACH);
}

}  // namespace pdremo::win::testing
