// The real pdremo, headless, on sample installations that it must refuse before it stops,
// deletes or writes anything: an upgrade whose own files are not where it looks, an
// application folder that another user could steer, a UNC application folder. Each refused run
// ends with the error box's exit code and leaves the installation as it was, byte for byte;
// once the cause is gone, the next run completes. And a tool folder whose name holds a
// backslash is used as the one folder it is.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "platform/vcl/application.h"
#include "tools/tests/installation.h"

namespace pdremo::tools::testing {
namespace {

namespace fs = std::filesystem;

const char kCompletionEnd[] = "已升级完成！\n请手工打开\"Vexmora国有资产管理系统\",已便更新!\n";

// Names every entry that was added, removed or changed, rather than printing both trees.
void ExpectSameTree(const std::map<std::string, std::string>& after,
                    const std::map<std::string, std::string>& before) {
  std::vector<std::string> changed;
  for (const auto& [path, what] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      changed.push_back("removed " + path);
    } else if (it->second != what) {
      changed.push_back("changed " + path);
    }
  }
  for (const auto& [path, what] : after) {
    if (!before.contains(path)) changed.push_back("added " + path);
  }
  EXPECT_EQ(changed, std::vector<std::string>{});
}

struct Refusal {
  std::string what;
  std::function<void()> make;  // makes the installation one to refuse
  std::function<void()> undo;
  std::string err;  // the error box's text, headless
  // Where the program starts; the package folder when empty.
  fs::path folder;
};

// Each refusal on the same installation: exit code 1, the message, and no byte changed in the
// installation's folder (prefix, application folder, settings file, package) or its databases.
// Then, the last one undone, a run from the package folder completes the upgrade.
void ExpectRefusedThenCompleted(const Installation& sample, const std::vector<Refusal>& refusals) {
  const Sample& s = sample.sample();
  std::vector<DatabaseState> databases;
  for (const AccountSet& set : sample.databases()) databases.push_back(sample.State(set));
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    refusal.make();
    const auto before = TreeSnapshot(s.folder());
    const fs::path folder = refusal.folder.empty() ? s.package() : refusal.folder;
    Installation::Outcome run = sample.RunFrom(folder, s.program(), std::chrono::seconds(30));
    EXPECT_EQ(run.exit_code, vcl::kExitAfterErrorBox);
    EXPECT_EQ(run.err, refusal.err);
    EXPECT_EQ(run.out, "");
    ExpectSameTree(TreeSnapshot(s.folder()), before);
    refusal.undo();
  }
  for (std::size_t i = 0; i < databases.size(); ++i) {
    SCOPED_TRACE(sample.databases()[i].dsn);
    ExpectSameState(sample.State(sample.databases()[i]), databases[i]);
  }

  Installation::Outcome run = sample.Run();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with(kCompletionEnd)) << run.out;
  EXPECT_EQ(run.err, "");
  for (const AccountSet& set : sample.databases()) EXPECT_TRUE(sample.Upgraded(set)) << set.dsn;
  // Tables that only the reference table files make, and the menu table from its file.
  EXPECT_EQ(sample.Query(sample.main(), "select count(*) from country"), (Rows{{"3"}}));
  EXPECT_EQ(sample.Query(sample.main(), "select count(*) from qdr_gzgl_munu"), (Rows{{"5"}}));
  EXPECT_EQ(Installation::ReadFile(s.app_folder() / "Pdorvek.exe"),
            Installation::ReadFile(s.package() / "path" / "Pdorvek.exe"));
}

// Started from another folder, none of the reference table files is found; without the update
// folder nothing would be copied over the folders the refresh deletes. A UNC path in the
// registry names no folder of this computer, with either separator.
TEST(RefusalsTest, AnUpgradeWithoutItsFilesOrWithAUncFolderIsRefusedBeforeAnythingChanges) {
  PDREMO_SKIP_WITHOUT_PG();
  Installation sample;
  const Sample& s = sample.sample();
  const fs::path hive = s.prefix() / "system.reg";
  const std::string hive_text = Installation::ReadFile(hive);
  const std::string drive_value = "\"apppath\"=\"C:\\\\App\\\\\"";
  ASSERT_NE(hive_text.find(drive_value), std::string::npos);
  // The application folder as a UNC path of its host folder: "\\tmp\...\App\".
  std::string unc = s.app_folder().string() + "/";
  std::replace(unc.begin(), unc.end(), '/', '\\');
  unc = "\\" + unc;
  std::string unc_slashes = unc;
  std::replace(unc_slashes.begin(), unc_slashes.end(), '\\', '/');
  auto set_app_path = [&](const std::string& value) {
    std::string escaped;
    for (char c : value) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    std::string text = hive_text;
    text.replace(text.find(drive_value), drive_value.size(), "\"apppath\"=\"" + escaped + "\"");
    Put(hive, text);
  };
  auto restore_hive = [&] { Put(hive, hive_text); };
  auto nothing = [] {};

  ExpectRefusedThenCompleted(
      sample,
      {
          {"started from another folder", nothing, nothing,
           "None of the 39 reference table files of the upgrade (JC_IndustrySort.DB, classlb.DB, "
           "sbnm.DB ...) is in the current folder '" +
               s.folder().string() + "': start pdremo from the folder that holds them.\n",
           s.folder()},
          {"no update folder",
           [&] { fs::rename(s.package() / "path", s.folder() / "path"); },
           [&] { fs::rename(s.folder() / "path", s.package() / "path"); },
           "The update folder 'path' is missing from the program's folder '" +
               s.package().string() + "'\n",
           {}},
          {"an update folder that is a file",
           [&] {
             fs::rename(s.package() / "path", s.folder() / "path");
             Put(s.package() / "path", "");
           },
           [&] {
             fs::remove(s.package() / "path");
             fs::rename(s.folder() / "path", s.package() / "path");
           },
           "The update folder 'path' is missing from the program's folder '" +
               s.package().string() + "'\n",
           {}},
          {"UNC",
           [&] { set_app_path(unc); },
           restore_hive,
           "The application folder '" + unc +
               "' is a network path (UNC), which names no folder of this computer.\n",
           {}},
          {"UNC with slashes",
           [&] { set_app_path(unc_slashes); },
           restore_hive,
           "The application folder '" + unc_slashes +
               "' is a network path (UNC), which names no folder of this computer.\n",
           {}},
      });
}

// The application folder and its settings file are the user's to write, as the prefix is:
// another user who owns either, who may write either, or who made the settings file a link,
// could lead the upgrade's writes wherever that user chose.
TEST(RefusalsTest, AnApplicationFolderThatAnotherUserCouldSteerIsRefused) {
  PDREMO_SKIP_WITHOUT_PG();
  const passwd* nobody = getpwnam("nobody");
  if (getuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  Installation sample;
  const Sample& s = sample.sample();
  const fs::path app = s.app_folder();
  const fs::path settings = app / "kvt.ini";
  const std::string settings_text = Installation::ReadFile(settings);
  // A file that only root may read or write, which the link leads to.
  const fs::path secret = s.folder() / "secret.ini";
  Put(secret, "[root]\r\nkey=value\r\n");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);

  // As the messages name them: the drive path and the host entry judged.
  const std::string host_app = (s.prefix() / "dosdevices" / "c:" / "App").string();
  const std::string host_settings = host_app + "/kvt.ini";
  const std::string other = "nobody (uid " + std::to_string(nobody->pw_uid) + ")";
  const std::string who = "root (uid 0), who runs this program.\n";
  auto give_to = [](const fs::path& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
  };
  auto link_settings = [&](uid_t uid, gid_t gid) {
    fs::remove(settings);
    fs::create_symlink(secret, settings);
    give_to(settings, uid, gid);
  };
  const fs::perms app_mode = fs::status(app).permissions();
  const fs::perms settings_mode = fs::status(settings).permissions();
  auto unlink_settings = [&] {
    fs::remove(settings);
    Put(settings, settings_text);
  };

  ExpectRefusedThenCompleted(
      sample, {
                  {"folder writable by all",
                   [&] { fs::permissions(app, fs::perms::all); },
                   [&] { fs::permissions(app, app_mode); },
                   "The application folder 'C:\\App\\' (" + host_app +
                       ") may be written by all users (mode 0777)\n",
                   {}},
                  {"folder of another user",
                   [&] { give_to(app, nobody->pw_uid, nobody->pw_gid); },
                   [&] { give_to(app, 0, 0); },
                   "The application folder 'C:\\App\\' (" + host_app + ") belongs to the user " +
                       other + ", not to " + who,
                   {}},
                  {"settings file a link of another user",
                   [&] { link_settings(nobody->pw_uid, nobody->pw_gid); },
                   unlink_settings,
                   "The settings file 'C:\\App\\kvt.ini' (" + host_settings +
                       ") is a symbolic link made by the user " + other + ", not by " + who,
                   {}},
                  {"settings file a link to a file of another user",
                   [&] {
                     link_settings(0, 0);
                     give_to(secret, nobody->pw_uid, nobody->pw_gid);
                   },
                   [&] {
                     give_to(secret, 0, 0);
                     unlink_settings();
                   },
                   "The settings file 'C:\\App\\kvt.ini' (" + secret.string() +
                       ") belongs to the user " + other + ", not to " + who,
                   {}},
                  {"settings file of another user",
                   [&] { give_to(settings, nobody->pw_uid, nobody->pw_gid); },
                   [&] { give_to(settings, 0, 0); },
                   "The settings file 'C:\\App\\kvt.ini' (" + host_settings +
                       ") belongs to the user " + other + ", not to " + who,
                   {}},
                  {"settings file writable by all",
                   [&] { fs::permissions(settings, static_cast<fs::perms>(0666)); },
                   [&] { fs::permissions(settings, settings_mode); },
                   "The settings file 'C:\\App\\kvt.ini' (" + host_settings +
                       ") may be written by all users (mode 0666)\n",
                   {}},
              });
  EXPECT_EQ(Installation::ReadFile(secret), "[root]\r\nkey=value\r\n");
}

// The tool's folder is named "pkg\new". Beside it lie the folders pkg/new/path and pkg/new,
// with a program and a menu table file that are not the upgrade's: a folder name cut at its
// backslash would lead there. The update files and the menu table come from the tool's own
// folder.
TEST(RefusalsTest, ABackslashInTheToolsFolderIsPartOfItsName) {
  PDREMO_SKIP_WITHOUT_PG();
  Installation sample;
  const Sample& s = sample.sample();
  const fs::path folder = s.folder() / "pkg\\new";
  fs::rename(s.package(), folder);
  Put(s.folder() / "pkg" / "new" / "path" / "Pdorvek.exe", "not the upgrade's");
  fs::copy_file(folder / "classify6.DB", s.folder() / "pkg" / "new" / "qdr_gzgl_munu.db");

  Installation::Outcome run = sample.RunFrom(folder, folder / "pdremo");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with(kCompletionEnd)) << run.out;
  for (const auto& entry : fs::directory_iterator(folder / "path")) {
    const std::string name = entry.path().filename().string();
    if (name == "全国中小学教育装备基础表.xls") continue;  // its folder lsexcel is deleted
    EXPECT_EQ(Installation::ReadFile(s.app_folder() / name), Installation::ReadFile(entry.path()))
        << name;
  }
  EXPECT_EQ(sample.Query(sample.main(), "select count(*) from qdr_gzgl_munu"), (Rows{{"5"}}));
}

}  // namespace
}  // namespace pdremo::tools::testing
