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

struct FolderEntry {
  std::string name;  // the entry's name as the host holds it: bytes, not necessarily text
  std::uint32_t attributes = 0;
};

// A folder held open for a walk. Its entries are acted on relative to it, by the names that
// List gives: a name is one entry of this folder and is never parsed as a path, so a Linux
// name that holds "\", ":", ".." or bytes that are no text cannot reach anything outside.
// "", ".", ".." and a name holding "/" name no entry: every call fails on them.
class Folder {
 public:
  virtual ~Folder() = default;

  // The entries, "." and ".." among them, in the order the file system gives them.
  // Attributes: read-only when the owner may not write, hidden for a name that starts with a
  // dot (but "." and ".."), directory for a folder, archive for every other entry; never
  // system. A symbolic link is an entry of its own, never a directory and never read-only, so
  // that a walk over the tree does not follow it.
  virtual std::vector<FolderEntry> List() = 0;

  // Sets the attributes that the host keeps: with kAttrReadOnly nobody may write the entry,
  // without it the owner may. The other bits are not kept. A symbolic link is left as it is
  // (true). False when the entry is missing or cannot be changed.
  virtual bool SetAttributes(std::string_view name, std::uint32_t attributes) = 0;

  // Deletes a file, or a symbolic link itself. False for a folder, a missing entry, a file
  // that is read-only and one that cannot be deleted.
  virtual bool DeleteFile(std::string_view name) = 0;

  // Opens a sub-folder. nullptr for a symbolic link (never followed), a file, a missing entry
  // and a folder that cannot be read.
  virtual std::unique_ptr<Folder> OpenFolder(std::string_view name) = 0;

  // Removes an empty sub-folder. False otherwise, and for a symbolic link.
  virtual bool RemoveFolder(std::string_view name) = 0;
};

class Files {
 public:
  virtual ~Files() = default;

  // Opens the folder that the path names. nullptr when it names no folder, or names a
  // symbolic link, which a walk never follows.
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
  // the source's permissions. False when the source is no file, `to` is read-only (see
  // Folder::List), `to`'s folder is missing (no folder is created) or anything fails.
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
  bool SetAttributes(std::string_view name, std::uint32_t attributes) override {
    return target_->SetAttributes(name, attributes);
  }
  bool DeleteFile(std::string_view name) override { return target_->DeleteFile(name); }
  std::unique_ptr<Folder> OpenFolder(std::string_view name) override {
    return target_->OpenFolder(name);
  }
  bool RemoveFolder(std::string_view name) override { return target_->RemoveFolder(name); }

 private:
  std::unique_ptr<Folder> target_;
};

}  // namespace pdremo::win
