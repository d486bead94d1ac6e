// Read-only random access to the bytes of one file: the seam between the table-file reader
// and the file system. The real backend reads a host file with positioned reads, so a large
// table is never loaded whole; an in-memory source serves the fuzz target and tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pdremo::paradox {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The file's path (or another name), used in error messages.
  virtual const std::string& name() const = 0;
  // Size in bytes, fixed when the source was opened.
  virtual std::uint64_t size() const = 0;
  // Fills out with the bytes from offset on. Throws pdremo::Error naming the file when they
  // cannot all be read (an I/O error, or a range beyond size()).
  virtual void ReadAt(std::uint64_t offset, std::span<char> out) = 0;
};

// Forwards every call to another source, so a test double overrides only what it needs.
class ByteSourceWrapper : public ByteSource {
 public:
  explicit ByteSourceWrapper(std::unique_ptr<ByteSource> target) : target_(std::move(target)) {}

  ByteSource* target() const { return target_.get(); }

  const std::string& name() const override { return target_->name(); }
  std::uint64_t size() const override { return target_->size(); }
  void ReadAt(std::uint64_t offset, std::span<char> out) override { target_->ReadAt(offset, out); }

 private:
  std::unique_ptr<ByteSource> target_;
};

// Opens a host file for reading when it is a regular file (OpenRegularFile). Throws
// pdremo::Error naming the path when it cannot be opened or is not a regular file (a named
// pipe or a device is never opened for reading).
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path);

// A source over bytes held in memory.
std::unique_ptr<ByteSource> MakeMemorySource(std::string name, std::string bytes);

// The file beside `path` with the same name but the extension `extension`, whatever the ASCII
// letter case of the extension on disk (T.DB finds T.MB, T.mb or T.Mb). A file whose extension
// is spelled exactly as `extension` in the letter case of path's own extension is preferred.
// Returns std::nullopt when there is none.
std::optional<std::string> FindBeside(const std::string& path, const std::string& extension);

}  // namespace pdremo::paradox
