#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>

#include "platform/win/host_io.h"
#include "platform/win/processes.h"

namespace pdremo::win {
namespace {

// A name of /proc that is a process id, or 0.
pid_t PidOf(const char* name) {
  pid_t pid = 0;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (*c - '0');
  }
  return pid;
}

// The process descriptor functions by their system calls: the C library's header of them
// lacks C linkage in some versions.
int OpenProcessHandle(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
bool KillByHandle(int handle) {
  return syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0) == 0;
}

// Whether the process runs as the user running this program: its real and its effective user
// id are both that user's.
bool RunsAsThisUser(pid_t pid) {
  std::string status;
  if (!ReadHostFile("/proc/" + std::to_string(pid) + "/status", &status)) return false;
  std::istringstream lines(status);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream ids(line.substr(4));
    long real = -1, effective = -1;
    ids >> real >> effective;
    const uid_t user = getuid();
    return real == static_cast<long>(user) && effective == static_cast<long>(user);
  }
  return false;
}

class PosixProcesses : public Processes {
 public:
  std::vector<ProcessEntry> Snapshot() override {
    std::vector<ProcessEntry> entries;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return entries;
    while (const dirent* entry = readdir(proc)) {
      const pid_t pid = PidOf(entry->d_name);
      if (pid <= 0) continue;
      const std::string folder = std::string("/proc/") + entry->d_name;
      std::string name;
      // A process that ended meanwhile has nothing to read: it is no longer in the list.
      if (!ReadHostFile(folder + "/cmdline", &name)) continue;
      name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
      if (name.empty()) {
        if (!ReadHostFile(folder + "/comm", &name)) continue;
        if (!name.empty() && name.back() == '\n') name.pop_back();
      }
      entries.push_back(ProcessEntry{pid, std::move(name)});
    }
    closedir(proc);
    return entries;
  }

  bool Terminate(pid_t pid) override {
    if (pid <= 0) return false;
    // The kill goes through a descriptor of this very process: when the id has been taken by
    // another process since the owner was looked at, it fails instead of reaching that one.
    const int handle = OpenProcessHandle(pid);
    if (handle < 0) {
      if (errno != ENOSYS && errno != EPERM) return false;
      return RunsAsThisUser(pid) && kill(pid, SIGKILL) == 0;
    }
    const bool killed = RunsAsThisUser(pid) && KillByHandle(handle);
    close(handle);
    return killed;
  }
};

}  // namespace

std::unique_ptr<Processes> MakePosixProcesses() { return std::make_unique<PosixProcesses>(); }

}  // namespace pdremo::win
