#include <dirent.h>
#include <signal.h>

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

  bool Terminate(pid_t pid) override { return pid > 0 && kill(pid, SIGKILL) == 0; }
};

}  // namespace

std::unique_ptr<Processes> MakePosixProcesses() { return std::make_unique<PosixProcesses>(); }

}  // namespace pdremo::win
