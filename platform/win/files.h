// The file functions of the PC, on paths as the program gives them (see Paths). Each answers
// with success or failure, as the Windows functions do; none throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
  std::string name;
  std::uint32_t attributes = 0;
};

class Files {
 public:
  virtual ~Files() = default;

  // The entries of a folder, "." and ".." among them, in the order the file system gives
  // them. Attributes: read-only when the owner may not write, hidden for a name that starts
  // with a dot (but "." and ".."), directory for a folder, archive for every other entry;
  // never system. A symbolic link is an entry of its own, never a directory, so that a walk
  // over the tree does not follow it. nullopt when the path names no folder.
  virtual std::optional<std::vector<FolderEntry>> ListFolder(std::string_view folder) = 0;

  // Sets the attributes that the host keeps: with kAttrReadOnly nobody may write the entry,
  // without it the owner may. The other bits are not kept. A symbolic link is left as it is.
  // A folder may be given too. False when the entry is missing or cannot be changed.
  virtual bool SetAttributes(std::string_view path, std::uint32_t attributes) = 0;

  // Deletes a file, or a symbolic link itself. False for a folder, a missing entry, a file
  // that is read-only (see ListFolder) and one that cannot be deleted.
  virtual bool DeleteFile(std::string_view path) = 0;

  // Removes an empty folder. False otherwise.
  virtual bool RemoveFolder(std::string_view folder) = 0;

  // Copies a file's content over `to`, replacing an existing file: the content goes to a
  // temporary file beside `to` that is then renamed over it, so a failed copy leaves `to` as
  // it was. The copy gets the source's permissions. False when the source is no file, `to`'s
  // folder is missing (no folder is created) or anything fails.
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
  std::optional<std::vector<FolderEntry>> ListFolder(std::string_view folder) override {
    return target_->ListFolder(folder);
  }
  bool SetAttributes(std::string_view path, std::uint32_t attributes) override {
    return target_->SetAttributes(path, attributes);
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

}  // namespace pdremo::win
