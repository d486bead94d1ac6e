// The real pdremo, headless, on sample installations set with traps: entries whose Linux names
// Windows cannot hold, links in place of the folders it deletes, a read-only target, programs
// of the user and of another user under the names it stops, and a prefix of another user.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "tools/tests/installation.h"

namespace pdremo::tools::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Programs under the names that pdremo stops: "sleep 600" under a chosen first argument, as
// this user or another. Any still running at the end is killed.
class Programs {
 public:
  ~Programs() {
    for (pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  pid_t Start(const std::string& argv0, const passwd* user = nullptr) {
    const pid_t pid = pdremo::testing::StartNamedSleep(argv0, 600, user);
    running_.push_back(pid);
    return pid;
  }

  // Whether the program was killed; one still running after a short wait is killed here.
  bool WasKilled(pid_t pid) {
    int status = 0;
    bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, milliseconds(500));
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::erase(running_, pid);
    return ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  std::vector<pid_t> running_;
};

TEST(TrapsTest, NothingOutsideWhatTheUpgradeOwnsIsDeletedReplacedOrStopped) {
  PDREMO_SKIP_WITHOUT_PG();
  const passwd* other = OtherUser();
  if (other == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  Installation sample;
  const Sample& s = sample.sample();
  const fs::path app = s.app_folder();

  // Names in pic that lead out of it when joined to its path and parsed again, and what they
  // would reach.
  const std::vector<fs::path> victims = {app / "victim.txt", app / "vdir" / "keep.txt", app / "x",
                                         s.drive_c() / "victim.txt"};
  for (const fs::path& victim : victims) Put(victim, "not the upgrade's");
  for (const char* name : {"..\\victim.txt", "sub\\..\\..\\x", "..\\..\\..\\victim.txt",
                           "\xff\xfe..\\victim.txt", "a\nb", "?\"<>|*:", "..\\vdir\\keep.txt"}) {
    Put(app / "pic" / name, "in pic");
  }
  Put(app / "pic" / "..\\vdir" / "keep.txt", "in pic");
  Put(app / "pic" / ".\\" / "keep.txt", "in pic");

  // The workbook's folder and the package folder are links to folders elsewhere.
  const fs::path elsewhere = s.folder() / "elsewhere";
  Put(elsewhere / "excel" / "mine.xls", "not the upgrade's");
  Put(elsewhere / "data" / "setup.ini", "not the upgrade's");
  fs::remove_all(app / "lsexcel");
  fs::create_directory_symlink(elsewhere / "excel", app / "lsexcel");
  fs::remove_all(s.drive_c() / "qdrdata");
  fs::create_directory_symlink(elsewhere / "data", s.drive_c() / "qdrdata");
  const auto outside = TreeSnapshot(elsewhere);

  // A read-only target of the copy list.
  const std::string old_xml = Installation::ReadFile(app / "VLQM.xml");
  fs::permissions(app / "VLQM.xml", fs::perms::owner_read | fs::perms::group_read);

  Programs programs;
  const pid_t relative = programs.Start("./Pdorvek.exe");
  const pid_t in_folder = programs.Start("bin/Pdorvek.exe");
  // Started by a relative path too, which pdremo before this rule did not match: a run of such
  // an older build elsewhere on the machine leaves it alone.
  const pid_t others = programs.Start("bin/Pdorvek.exe", other);
  // Only a program that runs as the other user shows that the start-up leaves it alone.
  ASSERT_TRUE(pdremo::testing::RunningAs(others, "bin/Pdorvek.exe", other->pw_uid))
      << "the other user's program never ran";
  std::this_thread::sleep_for(milliseconds(200));
  auto program = sample.Start();
  // The first log line comes after the start-up, a second after its stops: a program killed
  // there has ended. The programs are looked at then, so that a run of the program elsewhere
  // on the machine has little time to stop them.
  ASSERT_TRUE(WaitFor([&] { return !program->out().empty(); }, seconds(60))) << program->err();
  const bool others_running =
      pdremo::testing::RunningAs(others, "bin/Pdorvek.exe", other->pw_uid, milliseconds(0));
  const bool relative_killed = programs.WasKilled(relative);
  const bool in_folder_killed = programs.WasKilled(in_folder);
  const bool others_killed = programs.WasKilled(others);
  ASSERT_EQ(program->Wait(seconds(180)), 0) << program->err();
  EXPECT_EQ(program->err(), "");
  EXPECT_TRUE(
      program->out().ends_with("已升级完成！\n请手工打开\"Vexmora国有资产管理系统\",已便更新!\n"))
      << program->out();

  EXPECT_TRUE(relative_killed);
  EXPECT_TRUE(in_folder_killed);
  EXPECT_TRUE(others_running);
  EXPECT_FALSE(others_killed);

  for (const fs::path& victim : victims) {
    EXPECT_EQ(Installation::ReadFile(victim), "not the upgrade's") << victim;
  }
  EXPECT_EQ(TreeSnapshot(elsewhere), outside);
  EXPECT_FALSE(fs::exists(app / "pic"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(app / "lsexcel")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.drive_c() / "qdrdata")));
  EXPECT_EQ(Installation::ReadFile(app / "VLQM.xml"), old_xml);
  EXPECT_EQ(Installation::ReadFile(app / "Pdorvek.exe"),
            Installation::ReadFile(s.package() / "path" / "Pdorvek.exe"));
}

TEST(TrapsTest, APrefixOfAnotherUserIsRefusedAndNothingInItChanges) {
  PDREMO_SKIP_WITHOUT_PG();
  const passwd* other = OtherUser();
  if (other == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  Installation sample;
  const Sample& s = sample.sample();
  for (const auto& entry : fs::recursive_directory_iterator(s.prefix())) {
    ASSERT_EQ(lchown(entry.path().c_str(), other->pw_uid, other->pw_gid), 0);
  }
  ASSERT_EQ(chown(s.prefix().c_str(), other->pw_uid, other->pw_gid), 0);
  const auto before = TreeSnapshot(s.folder());

  auto program = sample.Start();
  ASSERT_TRUE(WaitFor([&] { return !program->err().empty(); }, seconds(30))) << program->out();
  // Headless, nothing more can happen after the error box: the program ends by itself.
  ASSERT_TRUE(WaitFor([&] { return !StillRunning(program->pid()); }, seconds(10)));
  EXPECT_EQ(program->Wait(seconds(20)), 1);
  EXPECT_EQ(program->err(),
            "The Wine prefix '" + s.prefix().string() + "' belongs to the user nobody (uid " +
                std::to_string(other->pw_uid) +
                "), not to root (uid 0), who runs this program. Run pdremo as that user, or make "
                "the prefix yours: chown -R root '" +
                s.prefix().string() + "'\n");
  EXPECT_EQ(program->out(), "");
  EXPECT_EQ(TreeSnapshot(s.folder()), before);
  EXPECT_FALSE(sample.Upgraded(sample.main()));
}

}  // namespace
}  // namespace pdremo::tools::testing
