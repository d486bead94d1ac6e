// Test support: runs a program as a child process with a changed environment, collects its
// standard output and error, and waits for it with a time limit.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pdremo::testing {

class ChildProcess {
 public:
  // env: variables to set; a variable mapped to std::nullopt is removed.
  ChildProcess(const std::vector<std::string>& argv,
               const std::map<std::string, std::optional<std::string>>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal_number);
  // The exit code, or -1 when it did not end in time (it is then killed) or ended by a signal.
  int Wait(std::chrono::milliseconds limit);
  // What the child wrote so far (complete once Wait returned).
  const std::string& out();
  const std::string& err();

 private:
  void Drain(bool block);
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  bool reaped_ = false;
};

// Starts "sleep <seconds>" under the first argument `argv0`, as the user `user` when one is
// given (the caller must be root then), so that it shows in the process list under that name.
// The caller reaps it. A child that cannot become the user or start sleep ends at once
// (exit code 126 or 127), so a test that needs it running must say so with RunningAs.
pid_t StartNamedSleep(const std::string& argv0, int seconds, const passwd* user = nullptr);

// Whether the process list (/proc) shows `pid` running, not ended, under the first argument
// `argv0` with `uid` as its real and effective user; waits up to `limit` for it to show so (a
// child that has not yet started its program still shows its parent's name).
bool RunningAs(pid_t pid, const std::string& argv0, uid_t uid,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

}  // namespace pdremo::testing
