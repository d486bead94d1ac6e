/*
 * Provides the POSIX file backend for ByteSource and the search for a file that sits beside a
 * table. OpenFileSource opens only a regular file, takes its size once with fstat and hands the
 * descriptor to a PosixSource. PosixSource::ReadAt checks each request against that recorded size
 * and calls pread until the span is full. FindBeside first tries the stem with the extension cased
 * like the table's own extension, then scans the folder for a case-insensitive match. Every OS
 * failure becomes an Error through ThrowOsError.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/regular_file.h"
#include "platform/paradox/byte_source.h"

namespace pdremo::paradox {
namespace {

// The one place where an OS failure of this backend becomes an exception.
[[noreturn]] void ThrowOsError(const std::string& path, const std::string& what, int err) {
  throw Error(path + ": " + what + ": " + std::strerror(err));
}

// Owns one descriptor and closes it on destruction unless release() has handed it on; copying is
// deleted so two owners cannot close the same descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

class PosixSource : public ByteSource {
 public:
  PosixSource(std::string path, int fd, std::uint64_t size)
      : path_(std::move(path)), fd_(fd), size_(size) {}

  const std::string& name() const override { return path_; }
  std::uint64_t size() const override { return size_; }

  void ReadAt(std::uint64_t offset, std::span<char> out) override {
    // Written as out.size() > size_ - offset so no sum can overflow, and the first test keeps the
    // subtraction from wrapping; e.g. size 100, offset 90, 20 bytes: 20 > 10, refused.
    if (offset > size_ || out.size() > size_ - offset) {
      throw Error(path_ + ": read of " + std::to_string(out.size()) + " bytes at offset " +
                  std::to_string(offset) + " lies beyond the end of the file");
    }
    std::size_t done = 0;
    // pread may deliver fewer bytes than asked, so the loop advances buffer and offset by what
    // each call returned; EINTR repeats the same call.
    while (done < out.size()) {
      ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done,
                          static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowOsError(path_, "cannot read", errno);
      // A return of 0 inside the checked range means the file is now shorter than the size
      // recorded at open.
      if (n == 0) throw Error(path_ + ": the file became shorter while it was read");
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  std::string path_;
  Fd fd_;
  std::uint64_t size_;
};

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  // std::equal over both ranges also compares lengths; only A to Z are folded, and every other
  // byte must match exactly.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

bool IsLowerAscii(const std::string& s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string CaseLike(std::string text, bool lower) {
  for (char& c : text) {
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path) {
  // A named pipe or a device in place of the file is refused, neither waited on nor opened.
  int raw = OpenRegularFile(path);
  if (raw < 0 && errno == EINVAL) throw Error(path + ": not a regular file");
  if (raw < 0) ThrowOsError(path, "cannot open", errno);
  // Fd closes the descriptor if fstat fails; ownership passes to PosixSource only through
  // release() in the return.
  Fd fd(raw);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) ThrowOsError(path, "cannot read its size", errno);
  return std::make_unique<PosixSource>(path, fd.release(), static_cast<std::uint64_t>(st.st_size));
}

std::optional<std::string> FindBeside(const std::string& path, const std::string& extension) {
  std::size_t slash = path.rfind('/');
  // Example: "data/Cust.db" gives folder "data", prefix "data/", stem "Cust" and own extension
  // "db". "/x.db" gives folder "/" through the slash == 0 case.
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = file.rfind('.');
  std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  std::string own_extension = dot == std::string::npos ? "" : file.substr(dot + 1);

  // For "data/Cust.db" and "MB" the first try is "data/Cust.mb"; an empty own extension also
  // counts as lower case.
  std::string preferred = prefix + stem + "." + CaseLike(extension, IsLowerAscii(own_extension));
  if (IsRegularFile(preferred)) return preferred;

  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> matches;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() != stem.size() + 1 + extension.size()) continue;
    if (name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '.') continue;
    if (!EqualsIgnoringAsciiCase(name.substr(stem.size() + 1), extension)) continue;
    if (IsRegularFile(prefix + name)) matches.push_back(prefix + name);
  }
  ::closedir(dir);
  if (matches.empty()) return std::nullopt;
  // The stem must match exactly and only the extension's case may differ; the smallest name wins,
  // so the result does not depend on readdir order.
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace pdremo::paradox
