/*
 * Starts a program with pipes on its standard output and error and collects what it writes; Drain
 * gathers the pipes' text and Wait polls for the end within a time limit, killing the child when
 * the limit passes. The reaped_ flag, set by Wait, keeps the destructor from killing or waiting on
 * a pid that is already reaped. StartNamedSleep and RunningAs start a named process, possibly as
 * another user, and watch it through /proc.
 */
#include "app/tests/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace pdremo::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& env) {
  // The inherited environment comes first and env then overrides it; a nullopt value removes the
  // variable. An inherited entry without '=' is dropped, and the map hands the child its variables
  // sorted by name.
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  // env_strings and args own the text that envp and argp point into, so they must live until
  // posix_spawn returns.
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : merged) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // The child holds only the write ends, as descriptors 1 and 2.
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  // posix_spawn does not search PATH, so argv[0] must be a path to the program, such as
  // /usr/bin/env.
  int rc = posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Without the parent's copies of the write ends, a read returns end of file once the child's
  // side is closed.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  if (rc != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));
  // Non-blocking reads let Drain(false) return as soon as a pipe is empty.
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

void ChildProcess::Signal(int signal_number) { kill(pid_, signal_number); }

void ChildProcess::Drain(bool block) {
  char buffer[4096];
  for (auto [fd, text] : {std::pair{out_fd_, &out_}, std::pair{err_fd_, &err_}}) {
    while (true) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text->append(buffer, static_cast<size_t>(n));
        continue;
      }
      // In blocking mode an empty pipe is polled for up to 200 ms; the loop ends at end of file or
      // after 200 ms with nothing to read.
      if (n < 0 && errno == EAGAIN && block) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) continue;
      }
      break;
    }
  }
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    // Draining on each turn keeps a child that fills a pipe's buffer from stalling until the
    // limit.
    Drain(false);
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      reaped_ = true;
      Drain(true);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reaped_ = true;
  Drain(true);
  // A child ended by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string& ChildProcess::out() {
  Drain(false);
  return out_;
}

const std::string& ChildProcess::err() {
  Drain(false);
  return err_;
}

pid_t StartNamedSleep(const std::string& argv0, int seconds, const passwd* user) {
  const std::string duration = std::to_string(seconds);
  pid_t pid = fork();
  if (pid == 0) {
    // Groups are dropped before the gid and the gid is set before the uid, because after setuid
    // the process may no longer change them.
    if (user != nullptr &&
        (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)) {
      _exit(126);
    }
    // The first argument given to execl is the name the process list shows.
    execl("/bin/sleep", argv0.c_str(), duration.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

namespace {

// The process's state letter, real and effective user and first argument as /proc shows them
// now; false when it is not there.
bool ProcessListEntry(pid_t pid, char& state, uid_t& real, uid_t& effective, std::string& argv0) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/";
  std::ifstream status(dir + "status");
  std::ifstream cmdline(dir + "cmdline", std::ios::binary);
  if (!status || !cmdline) return false;
  bool have_state = false, have_uid = false;
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    // The Uid line holds real, effective, saved and file-system uid in that order; only the first
    // two are read.
    if (key == "State:") have_state = static_cast<bool>(fields >> state);
    if (key == "Uid:") have_uid = static_cast<bool>(fields >> real >> effective);
  }
  // cmdline separates arguments with NUL bytes, so the first field is argv0.
  std::getline(cmdline, argv0, '\0');
  return have_state && have_uid;
}

}  // namespace

bool RunningAs(pid_t pid, const std::string& argv0, uid_t uid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    char state = 0;
    uid_t real = 0, effective = 0;
    std::string name;
    if (!ProcessListEntry(pid, state, real, effective, name)) return false;
    if (state == 'Z' || state == 'X') return false;  // ended, not yet reaped
    if (name == argv0 && real == uid && effective == uid) return true;
    // The limit is checked only after a look, so a zero limit still reads /proc once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace pdremo::testing
