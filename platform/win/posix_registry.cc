/*
 * Reads string values from the system.reg hive of a Wine prefix, with one key open at a time.
 * OpenKey reads and parses the whole hive anew and requires write access to it. It maps the key
 * into the 32-bit view, and it may create the key and save the hive at once. The parsed copy and
 * the key path stay in the object until CloseKey or the next OpenKey. ReadString works only on
 * that copy, so later changes to the file show only after the key is reopened.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>

#include "platform/base/error.h"
#include "platform/win/hive.h"
#include "platform/win/host_io.h"
#include "platform/win/registry.h"
#include "platform/win/text.h"

namespace pdremo::win {
namespace {

// In a 64-bit prefix, "Software\X" of a 32-bit program is "Software\Wow6432Node\X".
std::string ThirtyTwoBitView(const Hive& hive, std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  // A hive that is not 64-bit has no redirected view.
  if (!hive.win64()) return std::string(key);
  const std::size_t end = key.find('\\');
  const std::string_view first = key.substr(0, end);
  // Only keys under Software are redirected: "\Software\Foo" becomes "Software\Wow6432Node\Foo".
  if (!EqualsIgnoringAsciiCase(first, "Software")) return std::string(key);
  std::string_view rest = end == std::string_view::npos ? "" : key.substr(end + 1);
  while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  const std::string_view second = rest.substr(0, rest.find('\\'));
  // A key already under Wow6432Node is left as it is.
  if (EqualsIgnoringAsciiCase(second, "Wow6432Node")) return std::string(key);
  return std::string(first) + "\\Wow6432Node" + (rest.empty() ? "" : "\\") + std::string(rest);
}

class PosixRegistry : public Registry {
 public:
  explicit PosixRegistry(std::string prefix)
      : prefix_(std::move(prefix)), hive_path_(prefix_ + "/system.reg") {}

  bool OpenKey(std::string_view key, bool can_create) override {
    // Closing first means a failed open leaves no key open.
    CloseKey();
    std::optional<Hive> hive = Load();
    // A missing, unreadable or unparsable hive and one the user cannot write all give false.
    if (!hive || !Writable()) return false;
    std::string path = ThirtyTwoBitView(*hive, key);
    if (!hive->HasKey(path)) {
      if (!can_create) return false;
      hive->AddKey(path, static_cast<std::int64_t>(std::time(nullptr)));
      // When saving the new key fails, nothing is kept open.
      if (!Save(*hive)) return false;
    }
    hive_ = std::move(hive);
    key_ = std::move(path);
    return true;
  }

  std::string ReadString(std::string_view name) override {
    if (!hive_) return {};
    const std::optional<HiveValue> value = hive_->FindValue(key_, name);
    // A missing value and one with empty data both give empty text, before any type check.
    if (!value || value->data.empty()) return {};
    if (value->type != kRegSz && value->type != kRegExpandSz) {
      throw Error("Invalid data type for '" + std::string(name) + "'");
    }
    return TextOfStringData(value->data);
  }

  void CloseKey() override {
    hive_.reset();
    key_.clear();
  }

 private:
  std::optional<Hive> Load() const {
    std::string text;
    if (!ReadHostFile(hive_path_, &text)) {
      // A file too large to read is reported rather than treated as absent; the limit is shown in
      // MB by shifting right 20 bits.
      if (errno == EFBIG) {
        throw Error(hive_path_ + ": the file is larger than " +
                    std::to_string(kMaxHostFileSize >> 20) + " MB, which no registry hive is");
      }
      return std::nullopt;
    }
    try {
      return Hive::Parse(std::move(text), hive_path_);
    } catch (const Error&) {
      return std::nullopt;
    }
  }

  // Full access needs the right to write the hive: the file itself, and its folder for the
  // temporary file that replaces it.
  bool Writable() const {
    // Asked without opening it: a device in its place is never opened.
    return faccessat(AT_FDCWD, hive_path_.c_str(), W_OK, AT_EACCESS) == 0 &&
           faccessat(AT_FDCWD, prefix_.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  }

  bool Save(const Hive& hive) const {
    struct stat st;
    // 0644 is used when the hive's own mode cannot be read.
    const mode_t mode = stat(hive_path_.c_str(), &st) == 0 ? st.st_mode : 0644;
    return ReplaceHostFile(hive_path_, mode, [&](int fd) { return WriteAll(fd, hive.text()); }) ==
           ReplaceResult::kDone;
  }

  std::string prefix_;
  std::string hive_path_;
  // Empty when no key is open.
  std::optional<Hive> hive_;
  std::string key_;
};

}  // namespace

std::unique_ptr<Registry> MakePosixRegistry(std::string prefix) {
  return std::make_unique<PosixRegistry>(std::move(prefix));
}

}  // namespace pdremo::win
