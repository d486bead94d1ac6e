// Test support: real folders, files and Wine prefixes in temporary folders.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdremo::win::testing {

// A fresh folder under the system's temporary folder, removed with all it holds at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// A Wine prefix inside `dir`: "drive_c" and the link "dosdevices/c:" to it. Returns its path.
std::string MakePrefix(const TempDir& dir);

// Writes the bytes, making the folders the path needs.
void WriteFile(const std::string& path, std::string_view content);
// The prefix's system.reg as Wine writes a 32-bit hive, holding one key (written as it stands
// in a hive, backslashes doubled) with the given value lines.
void WriteHive(const std::string& prefix, std::string_view key, std::string_view value_lines);
std::string ReadFile(const std::string& path);
void MakeFolder(const std::string& path);
// The permission bits of the entry itself (a link is not followed); 0 when it is missing.
mode_t ModeOf(const std::string& path);
// Names in a folder, "." and ".." left out, sorted.
std::string ListNames(const std::string& folder);

// Gives `path` an access control list that lets the user `user` read, write and enter it
// besides what its mode allows (as "setfacl -m u:<user>:rwx" does). False where the file system
// keeps no such lists.
bool AllowByAcl(const std::string& path, uid_t user);

// An access control list besides the owner's and all others' permissions, which it takes from
// the mode: the owning group's permissions, the mask, and the entries of named users and groups
// (id, permissions), each permission as the mode's three bits (7: read, write and enter).
struct Acl {
  unsigned group_object = 7;
  unsigned mask = 7;
  std::vector<std::pair<unsigned, unsigned>> users;
  std::vector<std::pair<unsigned, unsigned>> groups;
};
// Gives `path` that list (as setfacl would). False where the file system keeps no such lists.
bool SetAcl(const std::string& path, const Acl& acl);

// Makes a file or folder immutable for as long as it lives, so that even root cannot change
// it; ok() is false where the file system does not allow that (then skip the test).
class Immutable {
 public:
  explicit Immutable(const std::string& path);
  ~Immutable();
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// A folder from which no entry can be removed for as long as it lives, though its files can
// still be changed: immutable when run by root, whom no mode stops, read-only otherwise. ok()
// is false where neither can be made (then skip the test).
class SealedFolder {
 public:
  explicit SealedFolder(const std::string& path);
  ~SealedFolder();
  SealedFolder(const SealedFolder&) = delete;
  SealedFolder& operator=(const SealedFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool immutable_ = false;
  bool ok_ = false;
};

// A mount for as long as it lives: `from` bound at `at`, or an empty tmpfs at `at` when `from`
// is empty. Mounts are made in a mount namespace of the test process's own, which the programs
// it starts share, so that nothing else on the machine sees them and none outlives the
// process. ok() is false where mounts cannot be made (not root): then skip the test.
class Mount {
 public:
  Mount(const std::string& from, const std::string& at);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string at_;
  bool ok_ = false;
};

}  // namespace pdremo::win::testing
