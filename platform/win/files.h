// The file functions of the PC, on paths as the program gives them (see Paths). Each answers
// with success or failure, as the Windows functions do; none throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/paths.h"

namespace pdremo::win {

// Attribute bits as Windows numbers them.
inline constexpr std::uint32_t kAttrReadOnly = 1;
inline constexpr std::uint32_t kAttrHidden = 2;
inline constexpr std::uint32_t kAttrSystem = 4;
inline constexpr std::uint32_t kAttrDirectory = 16;
inline constexpr std::uint32_t kAttrArchive = 32;

// What the backend saw of an entry when it listed it. The calls on the entry take it instead of
// asking the host again; callers pass it on untouched.
struct HostEntryFacts {
  bool known = false;      // false in an entry made by hand, and in a file that ListToDelete
                           // gave: the backend then looks the name up when it needs to
  bool foreign = false;    // the entry is on another file system than its folder (a mount point)
  std::uint32_t mode = 0;  // type and permission bits
  std::uint64_t links = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

struct FolderEntry {
  std::string name;  // the entry's name as the host holds it: bytes, not necessarily text
  std::uint32_t attributes = 0;
  HostEntryFacts host;
};

// A folder held open for a walk. Its entries are acted on relative to it, as List gives them:
// a name is one entry of this folder and is never parsed as a path, so a Linux name that holds
// "\", ":", ".." or bytes that are no text cannot reach anything outside. "", ".", ".." and a
// name holding "/" name no entry: every call fails on them.
//
// The calls take an entry as List or ListToDelete gave it, with what the host told of it then;
// an entry made by hand (a name alone) is looked up first. They stay on the folder's file
// system: an entry on another one (a mount point, also a folder or file bound there from
// elsewhere) is never opened, changed or removed, and every call on it fails. A file with more
// than one name shares its mode with names outside the folder, so its mode is never changed;
// only the name goes.
class Folder {
 public:
  virtual ~Folder() = default;

  // The entries, "." and ".." among them, in the order the file system gives them.
  // Attributes: read-only when the owner may not write, hidden for a name that starts with a
  // dot (but "." and ".."), directory for a folder, archive for every other entry; never
  // system. A symbolic link is an entry of its own, never a directory and never read-only, so
  // that a walk over the tree does not follow it.
  virtual std::vector<FolderEntry> List() = 0;

  // The entries as List gives them, in the same order, for a walk that deletes them (with
  // DeleteFileClearingAttributes, RemoveFolder and a walk of each sub-folder), which needs no
  // file's mode. The folder's own record gives each entry's type, so a file (any entry but a
  // folder or a symbolic link) is not looked at: its attributes are archive, and hidden as
  // List gives it, but never read-only, which only a look at the file tells; a call that
  // needs more of it looks it up, as it looks up an entry made by hand. A folder is looked at
  // as List looks at it, since entering it needs to know where it lies, and so is an entry
  // whose type the file system does not record. "." and ".." are given as folders without a
  // look: they name no entry.
  virtual std::vector<FolderEntry> ListToDelete() = 0;

  // Sets the attributes that the host keeps: with kAttrReadOnly nobody may write the entry,
  // without it the owner may. The other bits are not kept. The host is asked only when this
  // changes the entry's mode; `entry` then holds the attributes set. A symbolic link is left
  // as it is (true). A file with more than one name keeps its mode: the attributes are set on
  // this entry only, so that a DeleteFile of it that follows removes the name (true). False
  // when the entry is missing, on another file system, or cannot be changed.
  virtual bool SetAttributes(FolderEntry& entry, std::uint32_t attributes) = 0;

  // Deletes a file, or a symbolic link itself. False for a folder, a missing entry, an entry
  // on another file system, a file that is read-only and one that cannot be deleted.
  virtual bool DeleteFile(const FolderEntry& entry) = 0;

  // Clears a file's attributes and deletes it, or a symbolic link itself: the outcome of
  // SetAttributes(entry, 0) followed by DeleteFile(entry), so a read-only file goes too. The
  // host lets a file go whatever its mode (its folder decides), and a file that went needs no
  // mode: so the file is deleted first, with no other call to the host, and looked at only
  // when that fails. Its mode is then cleared as SetAttributes clears it and the deletion tried
  // once more, so that a file that cannot go is left with its attributes cleared, as that pair
  // of calls leaves it. A file with more than one name keeps its mode. False for a folder, a
  // missing entry, an entry on another file system (never changed; a file bound there from
  // elsewhere cannot be unlinked) and a file that cannot be deleted.
  virtual bool DeleteFileClearingAttributes(const FolderEntry& entry) = 0;

  // Opens a sub-folder. nullptr for a symbolic link (never followed), a file, a missing entry,
  // a folder on another file system, one that is no longer the folder that was listed, and
  // one that cannot be read.
  virtual std::unique_ptr<Folder> OpenFolder(const FolderEntry& entry) = 0;

  // Opens again, through "..", the folder that this one was opened from by OpenFolder, so
  // that a walk need not hold every folder above it open. nullptr for a folder that
  // Files::OpenFolder opened, and when ".." is no longer the folder it came from (moved or
  // replaced meanwhile).
  virtual std::unique_ptr<Folder> OpenParent() = 0;

  // Removes an empty sub-folder. False otherwise, for a symbolic link, and for a folder on
  // another file system.
  virtual bool RemoveFolder(const FolderEntry& entry) = 0;
};

class Files {
 public:
  virtual ~Files() = default;

  // Opens the folder that the path names. nullptr when it names no folder, names a symbolic
  // link, which a walk never follows, or names a mount point: a folder on another file system
  // than the folder that holds it is never walked.
  virtual std::unique_ptr<Folder> OpenFolder(std::string_view folder) = 0;

  // Deletes a file, or a symbolic link itself. False for a folder, a missing entry, a file
  // that is read-only (see Folder::List) and one that cannot be deleted.
  virtual bool DeleteFile(std::string_view path) = 0;

  // Removes an empty folder; a symbolic link to a folder is removed itself, as Windows removes
  // a folder link, and its target is left alone. False otherwise (a file, a link to anything
  // but a folder, a missing entry, a folder that is not empty).
  virtual bool RemoveFolder(std::string_view folder) = 0;

  // Copies a file's content over `to`, replacing an existing file: the content goes to a
  // temporary file beside `to` that is then renamed over it, so a failed copy leaves `to` as
  // it was, and the next copy onto `to` removes what a killed one left behind. The copy gets
  // the source's permissions, and the owner of the file it replaces where the process may set
  // it; a symbolic link in place of `to` is replaced itself and gives no owner. The source is
  // opened for reading only when it is a regular file; a pipe or device is never opened. False when
  // the source is no regular file, `to` is read-only (see Folder::List), `to`'s folder is missing
  // (no folder is created) or anything fails.
  virtual bool CopyFile(std::string_view from, std::string_view to) = 0;

  // True when the path names a file (not a folder).
  virtual bool FileExists(std::string_view path) = 0;

  // The full host path of the running program.
  virtual std::string ModuleFileName() = 0;
};

// Finds entries through `paths`.
std::unique_ptr<Files> MakePosixFiles(std::shared_ptr<const Paths> paths);

// Forwards every call to another Files, so that a test double overrides only what it needs.
class FilesWrapper : public Files {
 public:
  explicit FilesWrapper(Files* target) : target_(target) {}
  std::unique_ptr<Folder> OpenFolder(std::string_view folder) override {
    return target_->OpenFolder(folder);
  }
  bool DeleteFile(std::string_view path) override { return target_->DeleteFile(path); }
  bool RemoveFolder(std::string_view folder) override { return target_->RemoveFolder(folder); }
  bool CopyFile(std::string_view from, std::string_view to) override {
    return target_->CopyFile(from, to);
  }
  bool FileExists(std::string_view path) override { return target_->FileExists(path); }
  std::string ModuleFileName() override { return target_->ModuleFileName(); }

 private:
  Files* target_;
};

// Forwards every call to another Folder, which it owns.
class FolderWrapper : public Folder {
 public:
  explicit FolderWrapper(std::unique_ptr<Folder> target) : target_(std::move(target)) {}
  std::vector<FolderEntry> List() override { return target_->List(); }
  std::vector<FolderEntry> ListToDelete() override { return target_->ListToDelete(); }
  bool SetAttributes(FolderEntry& entry, std::uint32_t attributes) override {
    return target_->SetAttributes(entry, attributes);
  }
  bool DeleteFile(const FolderEntry& entry) override { return target_->DeleteFile(entry); }
  bool DeleteFileClearingAttributes(const FolderEntry& entry) override {
    return target_->DeleteFileClearingAttributes(entry);
  }
  std::unique_ptr<Folder> OpenFolder(const FolderEntry& entry) override {
    return target_->OpenFolder(entry);
  }
  std::unique_ptr<Folder> OpenParent() override { return target_->OpenParent(); }
  bool RemoveFolder(const FolderEntry& entry) override { return target_->RemoveFolder(entry); }

 private:
  std::unique_ptr<Folder> target_;
};

}  // namespace pdremo::win
