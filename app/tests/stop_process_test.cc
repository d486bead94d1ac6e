// Stopping programs by executable name: the matching rule, and real processes killed.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/tests/child_process.h"
#include "migration/tests/form_fixture.h"
#include "platform/base/error.h"
#include "platform/win/processes.h"
#include "platform/win/testing/temp_dir.h"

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
      {"./Pdorvek.exe", "Pdorvek.exe", true},  // host programs started by a relative path
      {"bin/pdorvek.EXE", "Pdorvek.exe", true},
      {"bin/xPdorvek.exe", "Pdorvek.exe", false},
      {"C:/App/Pdorvek.exe", "Pdorvek.exe", true},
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

pid_t StartAs(const std::string& argv0, const passwd* user = nullptr) {
  return testing::StartNamedSleep(argv0, 60, user);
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
  pid_t relative = StartAs("./Pdorvek_t1.exe");
  pid_t in_folder = StartAs("bin/Pdorvek_t1.exe");
  pid_t longer = StartAs("xPdorvek_t1.exe");
  pid_t chinese = StartAs("资产Pdorvek_t1.exe");
  // Each must run before it is stopped or left alone, or its check says nothing.
  for (auto [pid, name] : {std::pair{longer, "xPdorvek_t1.exe"}, {chinese, "资产Pdorvek_t1.exe"}}) {
    ASSERT_TRUE(testing::RunningAs(pid, name, getuid())) << name;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(f.form().StopProcessByExeName("Pdorvek_t1.exe"));
  EXPECT_TRUE(Killed(plain));
  EXPECT_TRUE(Killed(upper));
  EXPECT_TRUE(Killed(full));
  EXPECT_TRUE(Killed(relative));
  EXPECT_TRUE(Killed(in_folder));
  EXPECT_FALSE(Killed(longer));
  EXPECT_FALSE(Killed(chinese));
  EXPECT_FALSE(f.form().StopProcessByExeName("Pdorvek_t1.exe"));  // none left
  EXPECT_TRUE(f.form().StopProcessByExeName("资产Pdorvek_t1.exe"));
  EXPECT_TRUE(Killed(chinese));
  kill(longer, SIGKILL);
  waitpid(longer, nullptr, 0);
}

// As root, a program of another user is not stopped: the attempt fails.
TEST(StopProcessTest, LeavesAProgramOfAnotherUserRunning) {
  const passwd* nobody = getpwnam("nobody");
  if (getuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  testing::FormFixture f;
  f.platform().processes = win::MakePosixProcesses();
  const std::string name = "C:\\App\\Pdorvek_t2.exe";
  pid_t other = StartAs(name, nobody);
  ASSERT_TRUE(testing::RunningAs(other, name, nobody->pw_uid)) << "it never ran as nobody";
  EXPECT_FALSE(f.form().StopProcessByExeName("Pdorvek_t2.exe"));
  EXPECT_FALSE(Killed(other));
  EXPECT_TRUE(testing::RunningAs(other, name, nobody->pw_uid, std::chrono::milliseconds(0)));
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

void WriteHive(const std::filesystem::path& prefix) {
  win::testing::WriteHive(prefix.string(), "Software\\\\Varnel\\\\Brenq\\\\Pelt",
                          "\"apppath\"=\"C:\\\\App\\\\\"");
}

// The start-up stops both programs first, whatever follows; no other program is stopped.
TEST(StopProcessTest, TheStartUpStopsBothProgramsFirst) {
  testing::FormFixture f;  // no registry: the application is then not found
  f.PutWholePackage();
  const pid_t pdorvek = f.AddProcess("C:\\Program Files\\App\\Pdorvek.exe");
  f.AddProcess("C:\\App\\P_wexo_MAIN.exe");
  const pid_t pnalu = f.AddProcess("PNALU.EXE");
  f.AddProcess("C:\\App\\Pdorvek.exe.bak");
  const pid_t relative = f.AddProcess("./pdorvek.exe");
  f.AddProcess("pnalu.exe ");
  f.form().FormShow(&f.form());
  EXPECT_EQ(f.terminated(), (std::vector<pid_t>{pdorvek, relative, pnalu}));
  EXPECT_EQ(f.messages(), (std::vector<std::string>{"系统没有检测到\"Vexmora国有资产管理系统\""}));
  EXPECT_EQ(f.sleeps(), (std::vector<int>{500}));
}

// On a prefix of another user the start-up stops, deletes and writes nothing: its error
// escapes to the error box at once.
TEST(StopProcessTest, TheStartUpRefusesAPrefixOfAnotherUserBeforeStoppingAnything) {
  const passwd* nobody = getpwnam("nobody");
  if (getuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  testing::FormFixture f;
  f.PutWholePackage();
  const std::filesystem::path app = f.prefix() / "drive_c" / "App";
  WriteHive(f.prefix());
  win::testing::WriteFile((app / "LoadInfo.ini").string(), "x");
  win::testing::WriteFile((app / "kvt.ini").string(), "[x]\r\n");
  const std::string hive = win::testing::ReadFile((f.prefix() / "system.reg").string());
  f.AddProcess("Pdorvek.exe");
  AppPath.clear();
  ASSERT_EQ(chown(f.prefix().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  try {
    f.form().FormShow(&f.form());
    ADD_FAILURE() << "not refused";
  } catch (const Error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("'" + f.prefix().string() + "'"), std::string::npos) << text;
    EXPECT_NE(text.find("nobody"), std::string::npos) << text;
  }
  EXPECT_TRUE(f.terminated().empty());
  EXPECT_TRUE(f.sleeps().empty());
  EXPECT_TRUE(std::filesystem::exists(app / "LoadInfo.ini"));
  EXPECT_EQ(win::testing::ReadFile((app / "kvt.ini").string()), "[x]\r\n");
  EXPECT_EQ(win::testing::ReadFile((f.prefix() / "system.reg").string()), hive);
  EXPECT_EQ(AppPath, "");
  ASSERT_EQ(chown(f.prefix().c_str(), 0, 0), 0);
}

}  // namespace
}  // namespace pdremo
