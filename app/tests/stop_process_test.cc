// Stopping programs by executable name: the matching rule, and real processes killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "migration/tests/form_fixture.h"
#include "platform/win/processes.h"

namespace pdremo {

std::string_view ExeFileNamePart(std::string_view exe_name);
bool ExeNameMatches(std::string_view exe_name, std::string_view wanted);

namespace {

TEST(StopProcessTest, MatchesTheFileNamePartOrTheWholeNameWithoutAsciiCase) {
  struct Case {
    const char* exe_name;
    const char* wanted;
    bool matches;
  } cases[] = {
      {"Pdorvek.exe", "Pdorvek.exe", true},
      {"PDORVEK.EXE", "Pdorvek.exe", true},
      {"C:\\Program Files\\App\\pdorvek.exe", "Pdorvek.exe", true},
      {"C:Pdorvek.exe", "Pdorvek.exe", true},
      {"/usr/local/bin/Pdorvek.exe", "Pdorvek.exe", true},
      {"xPdorvek.exe", "Pdorvek.exe", false},
      {"Pdorvek.exe.bak", "Pdorvek.exe", false},
      {"Pdorvek.exe ", "Pdorvek.exe", false},
      {"C:\\App\\Pdorvek.exe", "c:\\app\\PDORVEK.exe", true},  // a name with a folder: whole
      {"D:\\App\\Pdorvek.exe", "C:\\App\\Pdorvek.exe", false},
      {"Ｐdorvek.exe", "ｐdorvek.exe", false},  // full-width letters are not folded
      {"资产.exe", "资产.exe", true},
      {"C:\\应用\\资产.EXE", "资产.exe", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExeNameMatches(c.exe_name, c.wanted), c.matches) << c.exe_name << " / " << c.wanted;
  }
  EXPECT_EQ(ExeFileNamePart("a\\b:c"), "c");
}

pid_t StartAs(const std::string& argv0) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sleep", argv0.c_str(), "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// True when the child was killed (it is reaped); false when it still runs.
bool Killed(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(StopProcessTest, KillsEveryRunningProcessWhoseNameMatches) {
  testing::FormFixture f;
  f.platform().processes = win::MakePosixProcesses();
  // Unusual names, so that nothing else on the machine matches.
  pid_t plain = StartAs("Pdorvek_t1.exe");
  pid_t upper = StartAs("PDORVEK_T1.EXE");
  pid_t full = StartAs("C:\\Program Files\\App\\Pdorvek_t1.exe");
  pid_t longer = StartAs("xPdorvek_t1.exe");
  pid_t chinese = StartAs("资产Pdorvek_t1.exe");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(f.form().StopProcessByExeName("Pdorvek_t1.exe"));
  EXPECT_TRUE(Killed(plain));
  EXPECT_TRUE(Killed(upper));
  EXPECT_TRUE(Killed(full));
  EXPECT_FALSE(Killed(longer));
  EXPECT_FALSE(Killed(chinese));
  EXPECT_FALSE(f.form().StopProcessByExeName("Pdorvek_t1.exe"));  // none left
  EXPECT_TRUE(f.form().StopProcessByExeName("资产Pdorvek_t1.exe"));
  EXPECT_TRUE(Killed(chinese));
  kill(longer, SIGKILL);
  waitpid(longer, nullptr, 0);
}

}  // namespace
}  // namespace pdremo
