/*
 * Maps Windows-style paths to host paths inside a Wine prefix, matching each name against the host
 * file system while ignoring ASCII letter case, and caching the names it finds. A path with a
 * drive letter goes under the prefix's dosdevices folder. A path that opens with one separator
 * goes from the host root. Any other path starts from the current folder. HostFolder keeps each
 * folder it is asked for open and hands back a /proc/self/fd path to it, and these descriptors
 * close only with the object. One mutex guards both caches.
 */
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"

namespace pdremo::win {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow a final symbolic link, so a dangling link still counts as present.
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` named like `name` but for ASCII letter case, or empty text.
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  // An unreadable folder gives empty text, and the caller then keeps the name as given.
  if (dir == nullptr) return {};
  std::string found;
  // readdir's order is unspecified, so among several case variants the first one it returns wins.
  while (const dirent* entry = readdir(dir)) {
    if (EqualsIgnoringAsciiCase(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Any failure other than a too-small buffer falls back to ".", which makes the result
    // relative.
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

class PosixPaths : public Paths {
 public:
  explicit PosixPaths(std::string prefix) : prefix_(std::move(prefix)) {}
  ~PosixPaths() override {
    for (const auto& [folder, fd] : folders_) close(fd);
  }
  PosixPaths(const PosixPaths&) = delete;
  PosixPaths& operator=(const PosixPaths&) = delete;

  std::string ToHost(std::string_view path) const override {
    // A path that opens with two separators maps to no host path: the result is empty.
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return {};
    std::string base;
    if (!path.empty() && IsSeparator(path[0])) {
      base = "";
      path.remove_prefix(1);
    } else if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0])) {
      // OR-ing 0x20 lower-cases the ASCII letter ('C' 0x43 becomes 'c' 0x63), so "C:\Windows" and
      // "c:Windows" both start at prefix + "/dosdevices/c:".
      base = prefix_ + "/dosdevices/" + static_cast<char>(path[0] | 0x20) + ":";
      path.remove_prefix(2);
    } else {
      base = CurrentFolder();
      // Clearing the root keeps the join from producing "//name".
      if (base == "/") base.clear();
    }

    std::vector<std::string> parts;
    std::size_t start = 0;
    // Using <= also takes the text after the last separator; an empty last part is skipped.
    while (start <= path.size()) {
      std::size_t end = path.find_first_of("/\\", start);
      if (end == std::string_view::npos) end = path.size();
      const std::string_view part = path.substr(start, end - start);
      start = end + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        // A ".." with nothing before it is dropped, so "C:\..\x" stays under the drive folder.
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.emplace_back(part);
    }

    std::string host = base;
    for (const std::string& part : parts) {
      // Each name is resolved against the host path built so far, so a folder found in another
      // case leads the lookup of the next name.
      host += "/" + Found(host.empty() ? "/" : host, part);
    }
    // The root base with no parts leaves the text empty, which stands for "/".
    return host.empty() ? "/" : host;
  }

  void CheckPrefix(TrustCheck& trust) const override {
    struct stat st;
    // Wine compares the prefix's owner with the real user id, and so does this.
    const uid_t user = getuid();
    // A prefix that cannot be stat-ed is not refused here.
    if (stat(prefix_.c_str(), &st) == 0 && st.st_uid != user) {
      throw Error("The Wine prefix '" + prefix_ + "' belongs to the user " +
                  DescribeUser(st.st_uid) + ", not to " + DescribeUser(user) +
                  ", who runs this program. Run pdremo as that user, or make the prefix yours: "
                  "chown -R " +
                  UserNameOrId(user) + " " + ShellQuoted(prefix_));
    }
    trust.AddOwnTree(prefix_, "the Wine prefix", false);
    trust.Check(prefix_ + "/system.reg",
                "The registry file 'system.reg' of the Wine prefix '" + prefix_ + "'");
  }

  std::string HostFolder(std::string_view host_folder) const override {
    std::string folder(host_folder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
      // O_PATH opens the folder only as a reference, and the returned /proc/self/fd path keeps
      // leading to that opened folder.
      const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) throw Error("The folder '" + folder + "' cannot be opened");
      it = folders_.emplace(folder, fd).first;
    }
    return "/proc/self/fd/" + std::to_string(it->second) + "/";
  }

 private:
  static bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  // The name under which `name` is found in the host folder `folder`: the name itself when an
  // entry of that name is there, else the first one found ignoring case, once and for good.
  std::string Found(const std::string& folder, const std::string& name) const {
    const std::string key = folder + "/" + name;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto it = found_.find(key); it != found_.end()) return it->second;
    }
    // An exact match is returned without caching, so it is checked again on each call.
    if (Exists((folder == "/" ? "" : folder) + "/" + name)) return name;
    std::string other = FindIgnoringCase(folder, name);
    // When no entry matches, the name stays as given, which is what a file about to be created
    // needs.
    if (other.empty()) return name;
    std::lock_guard<std::mutex> lock(mutex_);
    // If another thread stored this key first, emplace keeps that entry and returns it.
    return found_.emplace(key, std::move(other)).first->second;
  }

  std::string prefix_;
  // The folders that HostFolder holds open, by host path.
  mutable std::mutex mutex_;
  mutable std::map<std::string, int> folders_;
  // The names found ignoring case, by folder and name as given.
  mutable std::map<std::string, std::string> found_;
};

}  // namespace

// Takes WINEPREFIX when it is set and not empty; otherwise uses HOME, or the password entry's
// home, plus "/.wine". With no home at all the result is "/.wine".
std::string WinePrefixFromEnvironment() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
    return prefix;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : "";
  }
  return std::string(home) + "/.wine";
}

std::unique_ptr<Paths> MakePosixPaths(std::string prefix) {
  return std::make_unique<PosixPaths>(std::move(prefix));
}

}  // namespace pdremo::win
