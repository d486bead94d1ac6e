// The real pdremo, headless, on sample installations that it must refuse before it stops,
// deletes or writes anything: an upgrade package that is not where it looks or not whole, an
// entry on the way to what it reads or writes that another user could change, a UNC
// application folder. Each refused run
// ends with the error box's exit code and leaves the installation as it was, byte for byte;
// once the cause is gone, the next run completes. And a tool folder whose name holds a
// backslash is used as the one folder it is.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/vcl/application.h"
#include "platform/win/host_trust.h"
#include "platform/win/testing/temp_dir.h"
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
  // The error box's text, headless; with `starts`, only its beginning, and `ends` its end.
  std::string err;
  fs::path folder = {};  // where the program starts; the package folder when empty
  std::string ends = {};
  bool starts = false;
};

// Each refusal on the same installation: exit code 1, the message, and no byte changed in the
// installation's folder (prefix, application folder, settings file, package, and the files
// beside them) or its databases. Then, the last one undone, a run from the package folder
// completes the upgrade.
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
    if (refusal.starts) {
      EXPECT_TRUE(run.err.starts_with(refusal.err)) << run.err;
      EXPECT_TRUE(run.err.ends_with(refusal.ends)) << run.err;
    } else {
      EXPECT_EQ(run.err, refusal.err);
    }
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
// folder nothing would be copied over the folders the refresh deletes. A package that lacks a
// table file, or holds one that cannot be read whole, would leave an account set upgraded
// without that table for good: each is refused, naming the file. A UNC path in the registry
// names no folder of this computer, with either separator. Once the package is whole again,
// one run leaves the databases as a clean run does.
TEST(RefusalsTest, AnUpgradeWithoutItsWholePackageOrWithAUncFolderIsRefusedBeforeAnythingChanges) {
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
  const fs::path package = s.package();
  const fs::path aside = s.folder() / "aside";
  fs::create_directory(aside);
  auto put_aside = [&](const std::string& name) {
    return [&, name] { fs::rename(package / name, aside / name); };
  };
  auto put_back = [&](const std::string& name) {
    return [&, name] {
      fs::remove(package / name);
      fs::rename(aside / name, package / name);
    };
  };
  const std::string not_whole =
      "The upgrade package is not whole: each of its table files must be there and read whole, "
      "or an account set would be marked upgraded without the table it makes:\n" +
      package.string() + "/";
  const std::string put_there =
      "\nPut the package's files there: the reference table files in "
      "the current folder '" +
      package.string() + "', the menu table files beside pdremo in '" + package.string() + "'\n";
  const std::string unc_end =
      "' is a network path (UNC), which names no folder of this computer: set the registry "
      "value apppath to a drive path such as C:\\App\\ instead.\n";

  ExpectRefusedThenCompleted(
      sample,
      {
          {"started from another folder", nothing, nothing,
           "None of the 39 reference table files of the upgrade (JC_IndustrySort.DB, classlb.DB, "
           "sbnm.DB ...) is in the current folder '" +
               s.folder().string() +
               "': start pdremo from the folder that holds them (cd into it first)\n",
           s.folder()},
          {"no update folder", put_aside("path"), put_back("path"),
           "The update folder 'path' is missing from the program's folder '" + package.string() +
               "': put the package's folder path beside pdremo, or start the pdremo that lies "
               "beside it.\n"},
          {"an update folder that is a file",
           [&] {
             put_aside("path")();
             Put(package / "path", "");
           },
           put_back("path"),
           "The update folder 'path' in the program's folder '" + package.string() +
               "' is no folder: put the package's folder path there in its place.\n"},
          {"a reference table file missing", put_aside("xueke.DB"), put_back("xueke.DB"),
           not_whole + "xueke.DB: missing" + put_there},
          {"a named pipe as a reference table file",
           [&] {
             put_aside("classify2010.DB")();
             ASSERT_EQ(mkfifo((package / "classify2010.DB").c_str(), 0644), 0);
           },
           put_back("classify2010.DB"), not_whole + "classify2010.DB: no regular file" + put_there},
          // Its header whole, its first record block cut short.
          {"a reference table file cut short",
           [&] {
             fs::copy_file(package / "country.DB", aside / "country.DB");
             fs::resize_file(package / "country.DB", 2060);
           },
           put_back("country.DB"),
           not_whole + "country.DB: cannot be read whole: ",
           {},
           put_there,
           true},
          // Read from the current folder and from beside pdremo, here one file: named once.
          {"the menu table file missing", put_aside("qdr_gzgl_munu.db"),
           put_back("qdr_gzgl_munu.db"), not_whole + "qdr_gzgl_munu.db: missing" + put_there},
          {"the fallback menu table file missing", put_aside("qdr_gzgl_munu66.db"),
           put_back("qdr_gzgl_munu66.db"), not_whole + "qdr_gzgl_munu66.db: missing" + put_there},
          {"UNC", [&] { set_app_path(unc); }, restore_hive,
           "The application folder '" + unc + unc_end},
          {"UNC with slashes", [&] { set_app_path(unc_slashes); }, restore_hive,
           "The application folder '" + unc_slashes + unc_end},
      });

  // The databases end as on a clean run.
  Installation clean;
  ASSERT_EQ(clean.Run().exit_code, 0);
  for (std::size_t i = 0; i < sample.databases().size(); ++i) {
    SCOPED_TRACE(sample.databases()[i].dsn);
    ExpectSameState(sample.State(sample.databases()[i]), clean.State(clean.databases().at(i)));
  }
}

// Every folder and file on the way to what the upgrade reads or writes must be safe from other
// users: owned by root or the user, writable by no other user (through its mode, its group or
// an access control list). Else another user could swap what root writes, deletes, installs
// or connects to between the start-up's look and its use: the application folder and its
// files, the drive above it, the prefix's registry and drive link, the update folder and its
// files, the table files. Each is refused with the command that makes it safe; nothing
// changes, neither in the installation nor in the root-only files beside it.
TEST(RefusalsTest, AnEntryThatAnotherUserCouldChangeIsRefused) {
  PDREMO_SKIP_WITHOUT_PG();
  const passwd* nobody = getpwnam("nobody");
  if (getuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  Installation sample;
  const Sample& s = sample.sample();
  const fs::path app = s.app_folder();
  const fs::path drive_c = s.drive_c();
  const fs::path settings = app / "kvt.ini";
  const fs::path catalogue = app / "alldatabase.DB";
  const fs::path update = s.package() / "path";
  const fs::path hive = s.prefix() / "system.reg";
  const fs::path drive_link = s.prefix() / "dosdevices" / "c:";
  const fs::path drive_d = s.prefix() / "dosdevices" / "d:";
  const fs::path their_link = s.folder() / "clink";  // another user's link to root's folder
  const fs::path roots_c = s.folder() / "rootc";
  const std::string hive_text = Installation::ReadFile(hive);
  const std::string drive_value = "\"apppath\"=\"C:\\\\App\\\\\"";
  ASSERT_NE(hive_text.find(drive_value), std::string::npos);
  ASSERT_TRUE(fs::exists(catalogue));
  const std::string settings_text = Installation::ReadFile(settings);
  // A file and a folder that only root may read or write, where a swap would lead.
  const fs::path secret = s.folder() / "secret.ini";
  Put(secret, "[root]\r\nkey=value\r\n");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path vault = s.folder() / "vault";
  Put(vault / "kept.txt", "root's");
  fs::permissions(vault, fs::perms::owner_all);
  // A folder of the other user's, holding a copy of the application folder.
  const fs::path theirs = s.folder() / "theirs";
  fs::create_directories(theirs);
  fs::copy(app, theirs / "App", fs::copy_options::recursive);
  ASSERT_EQ(chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  const std::string other = "nobody (uid " + std::to_string(nobody->pw_uid) + ")";
  const std::string their_group = win::DescribeGroup(nobody->pw_gid);
  auto give_to = [](const fs::path& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
  };
  auto set_mode = [](const fs::path& path, unsigned bits) {
    return [path, bits] { fs::permissions(path, static_cast<fs::perms>(bits)); };
  };
  auto link_settings = [&](uid_t uid) {
    fs::remove(settings);
    fs::create_symlink(secret, settings);
    give_to(settings, uid, 0);
  };
  auto unlink_settings = [&] {
    fs::remove(settings);
    Put(settings, settings_text);
  };
  // "<what> could be changed by another user: the <kind> '<path>' (<facts>) <problem>. To
  // make it safe: <fix> '<path>'".
  auto refused = [](const std::string& what, const std::string& kind, const fs::path& path,
                    const std::string& facts, const std::string& problem, const std::string& fix) {
    return what + " could be changed by another user: the " + kind + " '" + path.string() + "' (" +
           facts + ") " + problem + ". To make it safe: " + fix + " '" + path.string() + "'\n";
  };
  // An entry outside the installation and the package, reached through a link: the link is
  // what to mend.
  auto replace_link = [](const fs::path& link) {
    return "replace the symbolic link '" + link.string() +
           "' by the file or folder that it stands for, or by a link to one that no other user "
           "can change.\n";
  };
  const std::string by_all = "may be written by all users";
  const std::string of_other = "belongs to another user than root";
  const std::string roots = "owner root (uid 0), group root (gid 0), mode ";
  const std::string others = "owner " + other + ", group root (gid 0), mode ";
  const std::string app_what = "The application folder 'C:\\App\\'";
  const std::string settings_what = "The settings file 'C:\\App\\kvt.ini'";
  const std::string catalogue_what = "The catalogue table file 'C:\\App\\alldatabase.DB'";
  // The group's members are the machine's: the message is checked up to them and from the fix.
  auto group_writable = [&](const std::string& what, const std::string& kind, const fs::path& path,
                            const std::string& mode) {
    return what + " could be changed by another user: the " + kind + " '" + path.string() +
           "' (owner root (uid 0), group " + their_group + ", mode " + mode +
           ") may be written by its group " + their_group +
           ", which has members besides root (uid 0): ";
  };
  auto group_fix = [](const fs::path& path) {
    return ". To make it safe: chmod g-w '" + path.string() + "'\n";
  };

  ExpectRefusedThenCompleted(
      sample,
      {
          {"folder writable by all", set_mode(app, 0777), set_mode(app, 0755),
           refused(app_what, "folder", app, roots + "0777", by_all, "chmod o-w")},
          {"folder writable by a group that holds another user",
           [&] {
             give_to(app, 0, nobody->pw_gid);
             fs::permissions(app, static_cast<fs::perms>(02775));
           },
           [&] {
             give_to(app, 0, 0);
             fs::permissions(app, static_cast<fs::perms>(0755));
           },
           group_writable(app_what, "folder", app, "2775"),
           {},
           group_fix(app),
           true},
          {"folder writable by another user through an access control list",
           [&] { ASSERT_TRUE(win::testing::AllowByAcl(app.string(), nobody->pw_uid)); },
           [&] {
             ASSERT_EQ(removexattr(app.c_str(), "system.posix_acl_access"), 0);
             fs::permissions(app, static_cast<fs::perms>(0755));
           },
           refused(app_what, "folder", app, roots + "0775",
                   "has an access control list entry that lets the user " + other + " write it",
                   "setfacl -x u:" + std::to_string(nobody->pw_uid))},
          {"folder of another user", [&] { give_to(app, nobody->pw_uid, 0); },
           [&] { give_to(app, 0, 0); },
           refused(app_what, "folder", app, others + "0755", of_other, "chown root")},
          {"the drive above writable by all", set_mode(drive_c, 0777), set_mode(drive_c, 0755),
           refused(app_what, "folder", drive_c, roots + "0777", by_all, "chmod o-w")},
          {"the drive's link leading into another user's folder",
           [&] {
             fs::remove(drive_link);
             fs::create_directory_symlink(theirs, drive_link);
           },
           [&] {
             fs::remove(drive_link);
             fs::create_directory_symlink("../drive_c", drive_link);
           },
           app_what + " could be changed by another user: the folder '" + theirs.string() +
               "' (owner " + other + ", group " + their_group + ", mode 0755) " + of_other +
               ". To make it safe: " + replace_link(drive_link)},
          // The package on drive C is deleted whatever drive the application is on.
          {"drive C's package behind a link of another user, the application on D:",
           [&] {
             std::string text = hive_text;
             text.replace(text.find(drive_value), drive_value.size(),
                          "\"apppath\"=\"D:\\\\App\\\\\"");
             Put(hive, text);
             fs::create_directory_symlink("../drive_c", drive_d);
             Put(roots_c / "upqdrdata.rar", "root's");
             Put(roots_c / "upqdrdata.exe", "root's");
             Put(roots_c / "qdrdata" / "kept.txt", "root's");
             fs::create_directory_symlink(roots_c, their_link);
             give_to(their_link, nobody->pw_uid, nobody->pw_gid);
             fs::remove(drive_link);
             fs::create_directory_symlink(their_link, drive_link);
           },
           [&] {
             Put(hive, hive_text);
             fs::remove(drive_d);
             fs::remove(drive_link);
             fs::create_directory_symlink("../drive_c", drive_link);
             fs::remove(their_link);
             fs::remove_all(roots_c);
           },
           "The upgrade package's file 'c:\\upqdrdata.rar' could be changed by another user: the "
           "symbolic link '" +
               their_link.string() + "' (owner " + other + ", group " + their_group +
               ", mode 0777) " + of_other + ". To make it safe: " + replace_link(drive_link)},
          {"registry file writable by all", set_mode(hive, 0666), set_mode(hive, 0644),
           refused(
               "The registry file 'system.reg' of the Wine prefix '" + s.prefix().string() + "'",
               "file", hive, roots + "0666", by_all, "chmod o-w")},
          {"settings file a link of another user", [&] { link_settings(nobody->pw_uid); },
           unlink_settings,
           refused(settings_what, "symbolic link", settings, others + "0777", of_other,
                   "chown -h root")},
          {"settings file a link to a file of another user",
           [&] {
             link_settings(0);
             give_to(secret, nobody->pw_uid, 0);
           },
           [&] {
             give_to(secret, 0, 0);
             unlink_settings();
           },
           settings_what + " could be changed by another user: the file '" + secret.string() +
               "' (" + others + "0600) " + of_other +
               ". To make it safe: " + replace_link(settings)},
          {"settings file of another user", [&] { give_to(settings, nobody->pw_uid, 0); },
           [&] { give_to(settings, 0, 0); },
           refused(settings_what, "file", settings, others + "0644", of_other, "chown root")},
          {"settings file writable by all", set_mode(settings, 0666), set_mode(settings, 0644),
           refused(settings_what, "file", settings, roots + "0666", by_all, "chmod o-w")},
          {"settings file writable by a group that holds another user",
           [&] {
             give_to(settings, 0, nobody->pw_gid);
             fs::permissions(settings, static_cast<fs::perms>(0664));
           },
           [&] {
             give_to(settings, 0, 0);
             fs::permissions(settings, static_cast<fs::perms>(0644));
           },
           group_writable(settings_what, "file", settings, "0664"),
           {},
           group_fix(settings),
           true},
          {"catalogue of another user", [&] { give_to(catalogue, nobody->pw_uid, 0); },
           [&] { give_to(catalogue, 0, 0); },
           refused(catalogue_what, "file", catalogue, others + "0644", of_other, "chown root")},
          {"catalogue writable by all", set_mode(catalogue, 0666), set_mode(catalogue, 0644),
           refused(catalogue_what, "file", catalogue, roots + "0666", by_all, "chmod o-w")},
          {"update folder writable by all", set_mode(update, 0777), set_mode(update, 0755),
           refused("The update folder 'path'", "folder", update, roots + "0777", by_all,
                   "chmod o-w")},
          {"update file writable by all", set_mode(update / "Pdorvek.exe", 0666),
           set_mode(update / "Pdorvek.exe", 0644),
           refused("The update file 'path\\Pdorvek.exe'", "file", update / "Pdorvek.exe",
                   roots + "0666", by_all, "chmod o-w")},
          {"reference table file writable by all", set_mode(s.package() / "xueke.DB", 0666),
           set_mode(s.package() / "xueke.DB", 0644),
           refused("The reference table file 'xueke.DB'", "file", s.package() / "xueke.DB",
                   roots + "0666", by_all, "chmod o-w")},
      });
  EXPECT_EQ(Installation::ReadFile(secret), "[root]\r\nkey=value\r\n");
  EXPECT_EQ(Installation::ReadFile(vault / "kept.txt"), "root's");
}

// The other side: a user's own installation made with umask 002, whose files the user's
// private group may write, below a folder of root's that root's group may write; an update
// folder that is a link of the user's own to a folder of theirs. The upgrade completes.
TEST(RefusalsTest, AUsersOwnInstallationWithAPrivateGroupAndALinkedUpdateFolderIsUpgraded) {
  PDREMO_SKIP_WITHOUT_PG();
  // A system user whose group is its own.
  const passwd* user = getpwnam("www-data");
  if (getuid() != 0 || user == nullptr) GTEST_SKIP() << "needs root and the user www-data";
  Installation sample;
  const Sample& s = sample.sample();
  const fs::path update = s.folder() / "update";
  fs::rename(s.package() / "path", update);
  fs::create_directory_symlink(update, s.package() / "path");
  // Every entry the user's, as umask 002 makes them: the group may write.
  for (const auto& entry : fs::recursive_directory_iterator(s.folder())) {
    ASSERT_EQ(lchown(entry.path().c_str(), user->pw_uid, user->pw_gid), 0) << entry.path();
    if (entry.is_symlink()) continue;
    fs::permissions(entry.path(), fs::perms::group_write, fs::perm_options::add);
  }
  // Root's own group may write the folder above the installation: root is no other user.
  ASSERT_EQ(chown(s.folder().c_str(), 0, 0), 0);
  fs::permissions(s.folder(), static_cast<fs::perms>(0775));

  Installation::Outcome run =
      sample.RunFrom(s.package(), s.program(), std::chrono::seconds(180), user);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with(kCompletionEnd)) << run.out;
  EXPECT_EQ(run.err, "");
  for (const AccountSet& set : sample.databases()) EXPECT_TRUE(sample.Upgraded(set)) << set.dsn;
  EXPECT_EQ(Installation::ReadFile(s.app_folder() / "Pdorvek.exe"),
            Installation::ReadFile(update / "Pdorvek.exe"));
}

// The lines of a refusal after "To make them safe:", each a command or what to do.
std::vector<std::string> Mending(const std::string& refusal) {
  const std::string mark = "\nTo make them safe:\n";
  const std::size_t at = refusal.find(mark);
  if (at == std::string::npos) return {};
  std::vector<std::string> lines;
  std::string rest = refusal.substr(at + mark.size());
  if (rest.ends_with("\n")) rest.pop_back();
  if (rest.ends_with(".")) rest.pop_back();
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    lines.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// As a new user would meet them, as root: a package copied with "cp -a" from another user's
// folder, so still theirs and written with that user's loose umask, is refused once, naming
// its entries; the refusal's commands, run once, make the next run go through. A package in a
// folder of another user's, and a table file that is a link to a device, are refused without
// any command that would change that folder or the device.
TEST(RefusalsTest, OneRefusalNamesEveryUnsafeEntryAndItsCommandsMakeThemSafeWithoutHarm) {
  PDREMO_SKIP_WITHOUT_PG();
  const passwd* nobody = getpwnam("nobody");
  if (getuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  Installation sample;
  const Sample& s = sample.sample();
  const fs::path package = s.package();
  const std::string quoted = "'" + package.string() + "'";
  const std::string first_line =
      "entries on the way to what the upgrade reads or writes could be changed by another user:";

  // Another user's files, group-writable as umask 002 makes them.
  for (const auto& entry : fs::recursive_directory_iterator(package)) {
    ASSERT_EQ(lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    if (!entry.is_symlink())
      fs::permissions(entry.path(), fs::perms::group_write, fs::perm_options::add);
  }
  ASSERT_EQ(chown(package.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  fs::permissions(package, fs::perms::group_write, fs::perm_options::add);
  Installation::Outcome run = sample.RunFrom(package, s.program(), std::chrono::seconds(60));
  ASSERT_EQ(run.exit_code, vcl::kExitAfterErrorBox) << run.err;
  EXPECT_NE(run.err.find(first_line), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\nand "), std::string::npos) << run.err;
  const std::vector<std::string> commands = Mending(run.err);
  EXPECT_EQ(commands,
            (std::vector<std::string>{"chown -R root " + quoted, "chmod -R go-w " + quoted}))
      << run.err;
  for (const std::string& command : commands) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  run = sample.RunFrom(package, s.program(), std::chrono::seconds(180));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const AccountSet& set : sample.databases()) EXPECT_TRUE(sample.Upgraded(set)) << set.dsn;

  // Root's package inside another user's folder; a table file that is a link to a device.
  const fs::path home = s.folder() / "home";
  fs::create_directory(home);
  const fs::path moved = home / "pkg";
  fs::rename(package, moved);
  ASSERT_EQ(chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  fs::remove(moved / "xueke.DB");
  fs::create_symlink("/dev/null", moved / "xueke.DB");
  const auto before = TreeSnapshot(s.folder());
  run = sample.RunFrom(moved, moved / "pdremo", std::chrono::seconds(60));
  ASSERT_EQ(run.exit_code, vcl::kExitAfterErrorBox) << run.err;
  EXPECT_NE(run.err.find(first_line), std::string::npos) << run.err;
  const std::vector<std::string> advice = Mending(run.err);
  EXPECT_EQ(advice, (std::vector<std::string>{
                        "replace the symbolic link '" + (moved / "xueke.DB").string() +
                            "' by the file or folder that it stands for, or by a link to one "
                            "that no other user can change",
                        "copy the upgrade package into a folder of root's and start pdremo there: "
                        "cp -r --no-preserve=ownership '" +
                            moved.string() + "' '/root/' && cd '/root/pkg'"}))
      << run.err;
  for (const std::string& line : advice) {
    EXPECT_EQ(line.find("/dev/null"), std::string::npos) << line;
    EXPECT_EQ(line.find("chown"), std::string::npos) << line;
    EXPECT_EQ(line.find("chmod"), std::string::npos) << line;
  }
  ExpectSameTree(TreeSnapshot(s.folder()), before);
  // Out of that folder, only the link is left to mend.
  ASSERT_EQ(chown(home.c_str(), 0, 0), 0);
  run = sample.RunFrom(moved, moved / "pdremo", std::chrono::seconds(60));
  ASSERT_EQ(run.exit_code, vcl::kExitAfterErrorBox) << run.err;
  EXPECT_TRUE(run.err.ends_with("To make it safe: replace the symbolic link '" +
                                (moved / "xueke.DB").string() +
                                "' by the file or folder that it stands for, or by a link to one "
                                "that no other user can change.\n"))
      << run.err;
}

// The application folder is named in the registry with another letter case than it has, in a
// shared folder of root's where all may add entries (as /tmp is). The start-up finds it
// ignoring case and judges it; once the programs are stopped, another user adds a folder under
// the exact name, holding a link to a folder of the user's. The run goes on with the folder it
// judged, and never writes into the other user's folder or behind its links.
TEST(RefusalsTest, TheFolderThatTheStartUpJudgedIsTheFolderThatTheRunUses) {
  PDREMO_SKIP_WITHOUT_PG();
  // pdremo and the program it stops run as a user of their own, so that no other test's run
  // stops that program first.
  const passwd* runner = getpwnam("daemon");
  const passwd* nobody = getpwnam("nobody");
  if (getuid() != 0 || runner == nullptr || nobody == nullptr) {
    GTEST_SKIP() << "needs root and the users daemon and nobody";
  }
  Installation sample;
  const Sample& s = sample.sample();
  const fs::path shared = s.folder() / "shared";
  fs::create_directory(shared);
  const fs::path app = shared / "app";
  fs::rename(s.app_folder(), app);
  const fs::path vault = s.folder() / "vault";  // the user's, where the other user's link leads
  Put(vault / "kept.txt", "the user's");
  for (const auto& entry : fs::recursive_directory_iterator(s.folder())) {
    ASSERT_EQ(lchown(entry.path().c_str(), runner->pw_uid, runner->pw_gid), 0) << entry.path();
  }
  ASSERT_EQ(chown(shared.c_str(), 0, 0), 0);
  fs::permissions(shared, static_cast<fs::perms>(01777));
  fs::create_directory_symlink("/", s.prefix() / "dosdevices" / "z:");
  std::string windows = shared.string() + "\\APP\\";
  std::replace(windows.begin(), windows.end(), '/', '\\');
  std::string escaped;
  for (char c : "Z:" + windows) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  const fs::path hive = s.prefix() / "system.reg";
  std::string hive_text = Installation::ReadFile(hive);
  const std::string drive_value = "\"apppath\"=\"C:\\\\App\\\\\"";
  ASSERT_NE(hive_text.find(drive_value), std::string::npos);
  hive_text.replace(hive_text.find(drive_value), drive_value.size(),
                    "\"apppath\"=\"" + escaped + "\"");
  Put(hive, hive_text);

  // The other user's folder, made ready in the shared folder under another name: a copy of the
  // application folder that anyone may write, whose lsexcel leads to the user's folder.
  const fs::path ready = shared / "ready";
  fs::copy(app, ready, fs::copy_options::recursive);
  fs::remove_all(ready / "lsexcel");
  fs::create_directory_symlink(vault, ready / "lsexcel");
  for (const auto& entry : fs::recursive_directory_iterator(ready)) {
    ASSERT_EQ(lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::all);
  }
  ASSERT_EQ(chown(ready.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  fs::permissions(ready, fs::perms::all);
  const auto relative = [](const std::map<std::string, std::string>& tree, const fs::path& root) {
    std::map<std::string, std::string> named;
    for (const auto& [path, what] : tree) named[path.substr(root.string().size())] = what;
    return named;
  };
  const auto theirs = relative(TreeSnapshot(ready), ready);
  const auto users = TreeSnapshot(vault);

  // When the user's Pdorvek.exe is stopped, the other user's folder appears as "APP".
  const pid_t pdorvek = pdremo::testing::StartNamedSleep("Pdorvek.exe", 300, runner);
  ASSERT_TRUE(pdremo::testing::RunningAs(pdorvek, "Pdorvek.exe", runner->pw_uid));
  std::thread other_user([&] {
    waitpid(pdorvek, nullptr, 0);
    fs::rename(ready, shared / "APP");
  });
  const Installation::Outcome run =
      sample.RunFrom(s.package(), s.program(), std::chrono::seconds(180), runner);
  kill(pdorvek, SIGKILL);
  other_user.join();

  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with(kCompletionEnd)) << run.out;
  ExpectSameTree(relative(TreeSnapshot(shared / "APP"), shared / "APP"), theirs);
  ExpectSameTree(TreeSnapshot(vault), users);
  EXPECT_EQ(Installation::ReadFile(app / "Pdorvek.exe"),
            Installation::ReadFile(s.package() / "path" / "Pdorvek.exe"));
  EXPECT_NE(Installation::ReadFile(app / "kvt.ini").find("Vbrenq.13.05.10"), std::string::npos);
  for (const AccountSet& set : sample.databases()) EXPECT_TRUE(sample.Upgraded(set)) << set.dsn;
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
