// The processes running on the PC: a point-in-time list, and termination of one of them.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace pdremo::win {

struct ProcessEntry {
  pid_t pid = 0;
  // The executable name: the process's first command-line argument as it was started (for a
  // Wine program the Windows path of its .exe, possibly with blanks), or its short name when
  // that is empty. A full path or a bare file name; the caller takes the part it matches.
  std::string exe_name;
};

class Processes {
 public:
  virtual ~Processes() = default;

  // Every process running when the list is taken. Empty when no list can be taken. Never
  // throws.
  virtual std::vector<ProcessEntry> Snapshot() = 0;

  // Kills the process at once (no request to close). True when the kill was delivered; false
  // for a process that is gone or may not be killed, and for a pid that names no single
  // process (0 or less). Only a process of the user running the program may be killed, as on
  // Windows for a user without special rights: one that runs as another user is refused, also
  // when the program runs as root. Does not wait for the end. Never throws.
  virtual bool Terminate(pid_t pid) = 0;
};

// Reads /proc; terminates with SIGKILL.
std::unique_ptr<Processes> MakePosixProcesses();

// Forwards every call to another Processes, so that a test double overrides only what it
// needs.
class ProcessesWrapper : public Processes {
 public:
  explicit ProcessesWrapper(Processes* target) : target_(target) {}
  std::vector<ProcessEntry> Snapshot() override { return target_->Snapshot(); }
  bool Terminate(pid_t pid) override { return target_->Terminate(pid); }

 private:
  Processes* target_;
};

}  // namespace pdremo::win
