// Where a path of the served application lies on this host. The Windows PC is a Wine prefix:
// drive letters are its `dosdevices/<letter>:` links.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/win/host_trust.h"

namespace pdremo::win {

class Paths {
 public:
  virtual ~Paths() = default;

  // The host path of a path as the program gives it:
  // - "C:\App\kvt.ini": a drive path, under `<prefix>/dosdevices/c:` (letter lower-cased);
  // - "/opt/x/path\pic.rar" or "\tmp\x": a host path from the host's root;
  // - "path\pic.rar": relative to the process's current folder;
  // - "\\server\share\x" (two separators first): a UNC path, which names a network share,
  //   not a local folder: the empty text, which names no entry.
  // Backslash and slash both separate; empty and "." components are dropped and ".." steps
  // back one component, never above the drive or the root. Each component that exists under
  // its exact name is taken as it is; else an entry of that folder whose name differs only
  // in ASCII letter case is taken, as Windows finds it; else the component stays as given
  // (so that a file can be created under it). A name found ignoring case is found once: the
  // same name in the same folder leads to that entry for as long as this object lives, also
  // when an entry of the exact name appears there later (in a folder where others may add
  // entries, what was judged stays what is used). Never throws for a path it cannot find.
  virtual std::string ToHost(std::string_view path) const = 0;

  // Throws Error when the prefix folder belongs to another user than the one running the
  // program (Wine works on no such prefix, since its drives, links and registry are that
  // user's to set; the message names the prefix and its owner). A prefix that does not exist
  // passes: nothing in it can be reached. Then adds the prefix to `trust` as an own tree and
  // judges the way to its registry file "system.reg" there.
  virtual void CheckPrefix(TrustCheck& trust) const = 0;

  // A path in the form ToHost takes that names the host folder `host_folder` (a host path)
  // whatever its name holds: "\" and ":" are parts of a name there, not separators. The
  // folder is held open while this object lives and named through that handle
  // ("/proc/self/fd/<n>/"), so the path holds no backslash, ends with a separator for a
  // relative name to follow, and keeps naming the same folder should it be renamed. The same
  // folder asked again gives the same path. Throws Error when the folder cannot be opened.
  virtual std::string HostFolder(std::string_view host_folder) const = 0;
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
  void CheckPrefix(TrustCheck& trust) const override { target_->CheckPrefix(trust); }
  std::string HostFolder(std::string_view host_folder) const override {
    return target_->HostFolder(host_folder);
  }

 private:
  const Paths* target_;
};

}  // namespace pdremo::win
