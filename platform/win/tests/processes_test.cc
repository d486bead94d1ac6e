#include "platform/win/processes.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace pdremo::win {
namespace {

// Starts "sleep 60" under the first argument `argv0`.
pid_t StartSleeper(const std::string& argv0) {
  std::string arg0 = argv0, seconds = "60";
  char* argv[] = {arg0.data(), seconds.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) return 0;
  return pid;
}

// Starts "sleep 60" under the first argument `argv0` as another user.
pid_t StartSleeperAs(uid_t uid, gid_t gid, const std::string& argv0) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
    execl("/bin/sleep", argv0.c_str(), "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

std::string NameOf(const std::vector<ProcessEntry>& entries, pid_t pid) {
  for (const ProcessEntry& entry : entries) {
    if (entry.pid == pid) return entry.exe_name;
  }
  return "<not listed>";
}

TEST(ProcessesTest, ListsProcessesByTheirFirstArgumentAndKillsThem) {
  const std::vector<std::string> names = {"C:\\App\\Pdorvek.exe",
                                          "C:\\Program Files\\应用\\pnalu.exe", "/opt/x/pnalu.exe"};
  std::vector<pid_t> pids;
  for (const std::string& name : names) pids.push_back(StartSleeper(name));
  const pid_t unnamed = StartSleeper("");
  for (pid_t pid : pids) ASSERT_GT(pid, 0);
  ASSERT_GT(unnamed, 0);

  auto processes = MakePosixProcesses();
  // A program that has just been started lists its arguments only once it has set them up;
  // until then it goes by its short name. Wait for that, up to five seconds.
  std::vector<ProcessEntry> snapshot;
  for (int tries = 0; tries < 250; ++tries) {
    snapshot = processes->Snapshot();
    bool all_named = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
      all_named = all_named && NameOf(snapshot, pids[i]) == names[i];
    }
    if (all_named) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(NameOf(snapshot, pids[i]), names[i]);
  EXPECT_EQ(NameOf(snapshot, unnamed), "sleep");  // the short name when argv[0] is empty
  EXPECT_NE(NameOf(snapshot, getpid()).find("win_tests"), std::string::npos);

  pids.push_back(unnamed);
  for (pid_t pid : pids) {
    EXPECT_TRUE(processes->Terminate(pid));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(processes->Terminate(pid));  // gone
    EXPECT_EQ(NameOf(processes->Snapshot(), pid), "<not listed>");
  }
}

// A user without special rights stops only their own programs; so does root here.
TEST(ProcessesTest, RefusesToKillAProcessOfAnotherUser) {
  const passwd* nobody = getpwnam("nobody");
  if (getuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  const pid_t other = StartSleeperAs(nobody->pw_uid, nobody->pw_gid, "C:\\App\\Other_user.exe");
  ASSERT_GT(other, 0);
  auto processes = MakePosixProcesses();
  for (int i = 0; i < 100 && NameOf(processes->Snapshot(), other) != "C:\\App\\Other_user.exe";
       ++i) {
    usleep(10000);  // until the child runs the program as that user
  }
  EXPECT_EQ(NameOf(processes->Snapshot(), other), "C:\\App\\Other_user.exe");  // listed
  EXPECT_FALSE(processes->Terminate(other));
  usleep(100000);
  int status = 0;
  EXPECT_EQ(waitpid(other, &status, WNOHANG), 0);  // still running
  kill(other, SIGKILL);
  ASSERT_EQ(waitpid(other, &status, 0), other);
}

}  // namespace
}  // namespace pdremo::win
