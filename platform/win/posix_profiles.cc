#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/base/encoding.h"
#include "platform/base/error.h"
#include "platform/win/host_io.h"
#include "platform/win/profile_file.h"
#include "platform/win/profiles.h"

namespace pdremo::win {
namespace {

constexpr int kCodePage = 936;

// GBK bytes as UTF-8; a byte sequence that is no character becomes U+FFFD.
std::string DecodeLeniently(std::string_view bytes) {
  try {
    return ToUtf8(bytes, kCodePage);
  } catch (const Error&) {
  }
  std::string text;
  while (!bytes.empty()) {
    const std::string_view one = bytes.substr(0, ProfileCharLength(bytes, 0));
    try {
      text += ToUtf8(one, kCodePage);
    } catch (const Error&) {
      text += "\xEF\xBF\xBD";
    }
    bytes.remove_prefix(one.size());
  }
  return text;
}

class PosixProfileFiles : public ProfileFiles {
 public:
  explicit PosixProfileFiles(std::shared_ptr<const Paths> paths) : paths_(std::move(paths)) {}

  std::string ReadString(std::string_view file, std::string_view section, std::string_view key,
                         std::string_view default_value) override {
    std::string bytes;
    if (!ReadHostFile(paths_->ToHost(file), &bytes)) return std::string(default_value);
    std::optional<std::string> value;
    try {
      value = FindProfileValue(bytes, FromUtf8(section, kCodePage), FromUtf8(key, kCodePage));
    } catch (const Error&) {
      // A name with no form in GBK names nothing in the file.
    }
    if (!value) return std::string(default_value);
    return DecodeLeniently(LimitProfileValue(*value, kProfileBufferSize - 1));
  }

  void WriteString(std::string_view file, std::string_view section, std::string_view key,
                   std::string_view value) override {
    std::string section_bytes, key_bytes, value_bytes;
    try {
      section_bytes = FromUtf8(section, kCodePage);
      key_bytes = FromUtf8(key, kCodePage);
      value_bytes = FromUtf8(value, kCodePage);
    } catch (const Error&) {
      Unwritable(file);
    }
    const std::string host = paths_->ToHost(file);
    std::string old;
    if (!ReadHostFile(host, &old)) {
      if (errno != ENOENT) Unwritable(file);
      if (!CreateWhole(host, SetProfileValue("", section_bytes, key_bytes, value_bytes))) {
        Unwritable(file);
      }
      return;
    }
    // A read-only file takes no write, even one that would change nothing, as on Windows.
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || (st.st_mode & S_IWUSR) == 0) Unwritable(file);
    const std::string updated = SetProfileValue(old, section_bytes, key_bytes, value_bytes);
    if (updated == old) return;
    if (!Replace(host, updated)) Unwritable(file);
  }

 private:
  [[noreturn]] static void Unwritable(std::string_view file) {
    throw Error("Unable to write to " + std::string(file));
  }

  static bool CreateWhole(const std::string& host, std::string_view content) {
    const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, content);
    ok = (close(fd) == 0) && ok;
    if (!ok) unlink(host.c_str());
    return ok;
  }

  // Replaces the file whole through a file beside it, never in place: a write that cannot
  // make that file (a folder that takes no new file) fails and the file keeps every byte. A
  // symbolic link is the user's own way to keep the file elsewhere, so the file it leads to is
  // replaced, beside itself, and the link stays.
  static bool Replace(const std::string& host, std::string_view content) {
    char resolved[PATH_MAX];
    const std::string target = realpath(host.c_str(), resolved) != nullptr ? resolved : host;
    struct stat st;
    if (stat(target.c_str(), &st) != 0) return false;
    return ReplaceHostFile(target, st.st_mode, [&](int fd) { return WriteAll(fd, content); }) ==
           ReplaceResult::kDone;
  }

  std::shared_ptr<const Paths> paths_;
};

}  // namespace

std::unique_ptr<ProfileFiles> MakePosixProfileFiles(std::shared_ptr<const Paths> paths) {
  return std::make_unique<PosixProfileFiles>(std::move(paths));
}

}  // namespace pdremo::win
