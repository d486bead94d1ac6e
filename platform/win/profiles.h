// Private-profile (INI) files of the served application, read and written one key at a time
// as the Windows functions GetPrivateProfileString and WritePrivateProfileString do. The files
// hold bytes of code page 936 (GBK); names and values are UTF-8 here. Nothing is cached: each
// call goes to the file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win/paths.h"

namespace pdremo::win {

// Bytes of the read buffer, its final NUL included: a value keeps at most 2,047 bytes.
inline constexpr std::size_t kProfileBufferSize = 2048;

class ProfileFiles {
 public:
  virtual ~ProfileFiles() = default;

  // The value of `key` in `section` of the file (names match after trimming blanks, ASCII
  // letter case ignored), trimmed and with one pair of surrounding quotes removed, cut to the
  // whole characters that fit in kProfileBufferSize - 1 bytes of the file's code page.
  // `default_value` when the file, the section or the key is missing or cannot be read; a file
  // that is no regular file (a named pipe, a device) or is larger than any settings file
  // (64 MB) cannot be read. Never throws.
  virtual std::string ReadString(std::string_view file, std::string_view section,
                                 std::string_view key, std::string_view default_value) = 0;

  // Sets `key` of `section` to `value`: replaces the key's line, or adds the key, the section
  // or the file; every other byte of the file stays as it was. Throws Error
  // "Unable to write to <file>" (the path as given) when the file cannot be read or written,
  // is read-only (the owner may not write it) or a text has no form in the file's code page;
  // the file then keeps its old content.
  virtual void WriteString(std::string_view file, std::string_view section, std::string_view key,
                           std::string_view value) = 0;
};

// Finds files through `paths`; an existing file is replaced whole through a temporary file
// beside it, which fails where its folder takes no new file; a new one is created.
std::unique_ptr<ProfileFiles> MakePosixProfileFiles(std::shared_ptr<const Paths> paths);

// Forwards every call to another ProfileFiles, so that a test double overrides only what it
// needs.
class ProfileFilesWrapper : public ProfileFiles {
 public:
  explicit ProfileFilesWrapper(ProfileFiles* target) : target_(target) {}
  std::string ReadString(std::string_view file, std::string_view section, std::string_view key,
                         std::string_view default_value) override {
    return target_->ReadString(file, section, key, default_value);
  }
  void WriteString(std::string_view file, std::string_view section, std::string_view key,
                   std::string_view value) override {
    target_->WriteString(file, section, key, value);
  }

 private:
  ProfileFiles* target_;
};

}  // namespace pdremo::win
