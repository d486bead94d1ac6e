// Where a path of the served application lies on this host. The Windows PC is a Wine prefix:
// drive letters are its `dosdevices/<letter>:` links.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pdremo::win {

class Paths {
 public:
  virtual ~Paths() = default;

  // The host path of a path as the program gives it:
  // - "C:\App\kvt.ini": a drive path, under `<prefix>/dosdevices/c:` (letter lower-cased);
  // - "/opt/x/path\pic.rar" or "\tmp\x": a host path from the host's root;
  // - "path\pic.rar": relative to the process's current folder.
  // Backslash and slash both separate; empty and "." components are dropped and ".." steps
  // back one component, never above the drive or the root. Each component that exists under
  // its exact name is taken as it is; else an entry of that folder whose name differs only
  // in ASCII letter case is taken, as Windows finds it; else the component stays as given
  // (so that a file can be created under it). Never throws for a path it cannot find.
  virtual std::string ToHost(std::string_view path) const = 0;

  // Throws Error when the prefix folder belongs to another user than the one running the
  // program: Wine works on no such prefix, since its drives, links and registry are that
  // user's to set and would lead the program wherever that user chose. The message names the
  // prefix and its owner. A prefix that does not exist passes: nothing in it can be reached.
  virtual void CheckPrefixOwner() const = 0;
};

// The prefix of the environment: $WINEPREFIX, else "~/.wine" of the user.
std::string WinePrefixFromEnvironment();

// Maps drive paths through the prefix folder `prefix`.
std::unique_ptr<Paths> MakePosixPaths(std::string prefix);

// Forwards every call to another Paths, so that a test double overrides only what it needs.
class PathsWrapper : public Paths {
 public:
  explicit PathsWrapper(const Paths* target) : target_(target) {}
  std::string ToHost(std::string_view path) const override { return target_->ToHost(path); }
  void CheckPrefixOwner() const override { target_->CheckPrefixOwner(); }

 private:
  const Paths* target_;
};

}  // namespace pdremo::win
