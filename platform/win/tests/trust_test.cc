// The judgement of every entry on the way to a host path: whether another user could change
// what the path leads to, and a refusal that names every such entry with what makes it safe.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/base/error.h"
#include "platform/win/host_trust.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo::win {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

struct Case {
  const char* what;
  std::function<void(const std::string& dir)> make;
  std::string path;  // relative to the test's folder
  // What the path names when it is safe; else what the refusal says after "It could be
  // changed by another user: ", with "<dir>" for the test's folder.
  std::optional<HostEntryType> type;
  std::string refusal;
};

std::string Replaced(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("<dir>")) != std::string::npos;) {
    text.replace(at, 5, dir);
  }
  return text;
}

// The judgement of `path` with the folder `tree` as the upgrade's own: "type <n>" when it is
// safe, else the refusal.
std::string Judged(const std::string& tree, const std::string& path) {
  TrustCheck check;
  check.AddOwnTree(tree, "the upgrade package", true);
  const HostEntryType type = check.Check(path, "It");
  return check.Safe() ? "type " + std::to_string(static_cast<int>(type)) : check.Refusal();
}

// Runs `judge` in a child process as the user `user` and gives what it returned (or what it
// threw). Needs root.
std::string AsUser(const passwd& user, const std::function<std::string()>& judge) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    if (setgroups(0, nullptr) != 0 || setresgid(user.pw_gid, user.pw_gid, user.pw_gid) != 0 ||
        setresuid(user.pw_uid, user.pw_uid, user.pw_uid) != 0) {
      out = "cannot become the user";
    } else {
      try {
        out = judge();
      } catch (const std::exception& error) {
        out = std::string("threw: ") + error.what();
      }
    }
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

// Each case in a fresh folder holding a/b/file, with that folder as the upgrade's own tree;
// judged by the user running the test, or in a child process as `as`.
void ExpectJudged(const std::vector<Case>& cases, const passwd* as = nullptr) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::MakeFolder(dir / "a/b");
    WriteFile(dir / "a/b/file", "x");
    if (as != nullptr) {
      fs::permissions(dir.path(), static_cast<fs::perms>(0755));
      for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        ASSERT_EQ(lchown(entry.path().c_str(), as->pw_uid, as->pw_gid), 0);
      }
    }
    c.make(dir.path());
    const auto judge = [&] { return Judged(dir.path(), dir / c.path); };
    const std::string judged = as == nullptr ? judge() : AsUser(*as, judge);
    if (c.type) {
      EXPECT_EQ(judged, "type " + std::to_string(static_cast<int>(*c.type)));
    } else {
      EXPECT_EQ(judged, "It could be changed by another user: " + Replaced(c.refusal, dir.path()));
    }
  }
}

void Chmod(const std::string& path, unsigned mode) {
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// "(owner ..., group ..., mode ...)" of an entry of the user `uid` and group `gid`.
std::string Facts(uid_t uid, gid_t gid, const std::string& mode) {
  return "(owner " + DescribeUser(uid) + ", group " + DescribeGroup(gid) + ", mode " + mode + ")";
}
// ... of an entry of the user running the test.
std::string Mine(const std::string& mode) { return Facts(getuid(), getgid(), mode); }

// A group id that no group and no user has: a group without members.
gid_t FreeGroup() {
  for (gid_t gid = 47000;; ++gid) {
    if (getgrgid(gid) != nullptr) continue;
    bool primary = false;
    setpwent();
    while (const passwd* user = getpwent()) primary = primary || user->pw_gid == gid;
    endpwent();
    if (!primary) return gid;
  }
}

TEST(TrustTest, AnEntryThatOthersMayWriteOnTheWayIsRefused) {
  // Modes without the group's write, so that the user's group makes no difference.
  const passwd* other = getpwnam(getuid() == 1 ? "nobody" : "daemon");
  ASSERT_NE(other, nullptr);
  const gid_t empty = FreeGroup();
  const auto nothing = [](const std::string&) {};
  const auto acl = [](testing::Acl list) {
    return [list](const std::string& d) { ASSERT_TRUE(testing::SetAcl(d + "/a", list)); };
  };
  ExpectJudged({
      {"a file", nothing, "a/b/file", HostEntryType::kFile, ""},
      {"a folder", nothing, "a/b", HostEntryType::kFolder, ""},
      {"nothing there", nothing, "a/b/missing/kvt.ini", HostEntryType::kNothing, ""},
      {"a named pipe", [](const std::string& d) { mkfifo((d + "/a/pipe").c_str(), 0600); },
       "a/pipe", HostEntryType::kOther, ""},
      {"the file writable by all", [](const std::string& d) { Chmod(d + "/a/b/file", 0646); },
       "a/b/file", std::nullopt,
       "the file '<dir>/a/b/file' " + Mine("0646") +
           " may be written by all users. To make it safe: chmod o-w '<dir>/a/b/file'"},
      {"a folder above writable by all", [](const std::string& d) { Chmod(d + "/a", 0757); },
       "a/b/file", std::nullopt,
       "the folder '<dir>/a' " + Mine("0757") +
           " may be written by all users. To make it safe: chmod o-w '<dir>/a'"},
      // Anyone could put a file there.
      {"nothing there, in a folder writable by all",
       [](const std::string& d) { Chmod(d + "/a/b", 0757); }, "a/b/kvt.ini", std::nullopt,
       "the folder '<dir>/a/b' " + Mine("0757") +
           " may be written by all users. To make it safe: chmod o-w '<dir>/a/b'"},
      // A link of the user's own leads on; what it leads to is judged.
      {"a link to a file writable by all",
       [](const std::string& d) {
         fs::create_symlink("../a/b/file", d + "/a/link");
         Chmod(d + "/a/b/file", 0646);
       },
       "a/link", std::nullopt,
       "the file '<dir>/a/b/file' " + Mine("0646") +
           " may be written by all users. To make it safe: chmod o-w '<dir>/a/b/file'"},
      {"a link through .. to a safe folder",
       [](const std::string& d) { fs::create_directory_symlink("../a/b", d + "/a/up"); },
       "a/up/file", HostEntryType::kFile, ""},
      {"a link to a folder that ends at a folder writable by all",
       [](const std::string& d) {
         fs::create_directory_symlink("..", d + "/a/b/parent");
         Chmod(d + "/a", 0757);
       },
       "a/b/parent", std::nullopt,
       "the folder '<dir>/a' " + Mine("0757") +
           " may be written by all users. To make it safe: chmod o-w '<dir>/a'"},
      {"an access control list that lets another user write",
       [&](const std::string& d) { ASSERT_TRUE(testing::AllowByAcl(d + "/a", other->pw_uid)); },
       "a/b/file", std::nullopt,
       "the folder '<dir>/a' " + Mine("0775") + " has an access control list entry that lets " +
           "the user " + DescribeUser(other->pw_uid) + " write it. To make it safe: setfacl -x u:" +
           std::to_string(other->pw_uid) + " '<dir>/a'"},
      // The mask bounds what a named entry gives.
      {"an access control list whose mask keeps another user from writing",
       acl({5, 5, {{other->pw_uid, 7}}, {}}), "a/b/file", HostEntryType::kFile, ""},
      {"an access control list that lets a group write", acl({5, 7, {}, {{empty, 7}}}), "a/b/file",
       std::nullopt,
       "the folder '<dir>/a' " + Mine("0775") +
           " has an access control list entry that lets the group " + DescribeGroup(empty) +
           ", which has no member, write it. To make it safe: setfacl -x g:" +
           std::to_string(empty) + " '<dir>/a'"},
  });
}

// A path that leads through 40 links is followed to its end; one more link, or a loop, is
// refused as such.
TEST(TrustTest, APathLeadsThroughAtMost40Links) {
  for (const int links : {40, 41, 0}) {
    SCOPED_TRACE(links);
    TempDir dir;
    WriteFile(dir / "file", "x");
    if (links == 0) {
      fs::create_symlink("link1", dir / "link0");
      fs::create_symlink("link0", dir / "link1");
    } else {
      for (int i = 0; i < links; ++i) {
        fs::create_symlink(i + 1 == links ? "file" : "link" + std::to_string(i + 1),
                           dir / ("link" + std::to_string(i)));
      }
    }
    try {
      EXPECT_EQ(CheckTrustedHostPath(dir / "link0", "It"), HostEntryType::kFile);
      EXPECT_EQ(links, 40) << "not refused";
    } catch (const Error& error) {
      EXPECT_NE(links, 40);
      EXPECT_EQ(std::string(error.what()), "It cannot be checked: '" + (dir / "link0") +
                                               "' leads through more than 40 symbolic links");
    }
  }
}

// A folder of root's with the sticky bit (/tmp, above every test folder) may be written by
// all: nobody else may rename or remove what root or the user put there. As the entry itself,
// or as the folder that would hold a missing one, or where the path ends at it through "..",
// it is not safe: anyone may add an entry.
TEST(TrustTest, AFolderOfRootsWithTheStickyBitIsSafeOnlyAboveTheEntry) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the folder must be root's";
  const auto shared = [](unsigned mode) {
    return [mode](const std::string& d) {
      testing::MakeFolder(d + "/shared/sub");
      WriteFile(d + "/shared/file", "x");
      Chmod(d + "/shared", mode);
    };
  };
  const std::string refusal = "the folder '<dir>/shared' " + Mine("1777") +
                              " may be written by all users, who may add entries to it. To make "
                              "it safe: use a folder of your own inside '<dir>/shared' instead of "
                              "the folder itself";
  ExpectJudged({
      {"above the entry", shared(01777), "shared/file", HostEntryType::kFile, ""},
      {"the entry", shared(01777), "shared", std::nullopt, refusal},
      {"nothing there", shared(01777), "shared/missing", std::nullopt, refusal},
      {"the end of the path through ..", shared(01777), "shared/sub/..", std::nullopt, refusal},
      {"without the sticky bit", shared(0777), "shared/file", std::nullopt,
       "the folder '<dir>/shared' " + Mine("0777") +
           " may be written by all users. To make it safe: chmod o-w '<dir>/shared'"},
  });
}

// Owners and groups: an entry or a link of another user, and a group that another user is a
// member of (as the users' primary group or in the group's list of members), or that has no
// member at all, are refused; a group whose one member is the user (a private group) is not.
// With an access control list, its owning group's entry and the mask tell what the group may.
TEST(TrustTest, AnEntryOfAnotherUserOrWritableByTheirGroupIsRefused) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  const uid_t other = nobody->pw_uid;
  const gid_t their_group = nobody->pw_gid;  // nobody is one of its members
  const gid_t empty = FreeGroup();
  const std::string theirs =
      "owner " + DescribeUser(other) + ", group " + DescribeGroup(their_group);
  const auto group_of_a = [](gid_t gid, unsigned mode) {
    return [gid, mode](const std::string& d) {
      ASSERT_EQ(chown((d + "/a").c_str(), 0, gid), 0);
      Chmod(d + "/a", mode);
    };
  };
  const auto with_acl = [&](gid_t gid, testing::Acl list) {
    return [gid, list](const std::string& d) {
      ASSERT_EQ(chown((d + "/a").c_str(), 0, gid), 0);
      ASSERT_TRUE(testing::SetAcl(d + "/a", list));
    };
  };
  const std::string no_member = "the folder '<dir>/a' " + Facts(0, empty, "0775") +
                                " may be written by its group " + DescribeGroup(empty) +
                                ", which has no member. To make it safe: chmod g-w '<dir>/a'";
  std::vector<Case> cases = {
      {"a file of another user",
       [&](const std::string& d) { ASSERT_EQ(chown((d + "/a/b/file").c_str(), other, 0), 0); },
       "a/b/file", std::nullopt,
       "the file '<dir>/a/b/file' (owner " + DescribeUser(other) + ", group " + DescribeGroup(0) +
           ", mode 0644) belongs to another user than root. To make it safe: chown root "
           "'<dir>/a/b/file'"},
      {"a link of another user to a file of root's",
       [&](const std::string& d) {
         fs::create_symlink("b/file", d + "/a/link");
         ASSERT_EQ(lchown((d + "/a/link").c_str(), other, their_group), 0);
       },
       "a/link", std::nullopt,
       "the symbolic link '<dir>/a/link' (" + theirs +
           ", mode 0777) belongs to another user than root. To make it safe: chown -h root "
           "'<dir>/a/link'"},
      {"a folder above of another user",
       [&](const std::string& d) { ASSERT_EQ(chown((d + "/a").c_str(), other, their_group), 0); },
       "a/b/file", std::nullopt,
       "the folder '<dir>/a' (" + theirs +
           ", mode 0755) belongs to another user than root. To make it safe: chown root "
           "'<dir>/a'"},
      // Root's own group has no other member.
      {"a private group",
       [&](const std::string& d) {
         Chmod(d + "/a", 02775);
         Chmod(d + "/a/b/file", 0664);
       },
       "a/b/file", HostEntryType::kFile, ""},
      {"a group with no member", group_of_a(empty, 0775), "a/b/file", std::nullopt, no_member},
      {"a group with no member, through its access control list entry",
       with_acl(empty, {7, 7, {{0, 7}}, {}}), "a/b/file", std::nullopt, no_member},
      // The mode shows the mask: the owning group's own entry does not let it write.
      {"a group that its access control list entry does not let write",
       with_acl(empty, {5, 7, {{0, 7}}, {}}), "a/b/file", HostEntryType::kFile, ""},
  };
  // A group that lists a member besides root and is nobody's primary group: its list decides.
  setgrent();
  while (const group* listed = getgrent()) {
    std::string members;
    for (char** name = listed->gr_mem; *name != nullptr; ++name) {
      const passwd* member = getpwnam(*name);
      if (member != nullptr && member->pw_uid != 0) {
        members += (members.empty() ? "" : ", ") + std::string(*name);
      }
    }
    bool primary = false;
    setpwent();
    while (const passwd* user = getpwent()) primary = primary || user->pw_gid == listed->gr_gid;
    endpwent();
    if (members.empty() || primary || members.find(',') != std::string::npos) continue;
    cases.push_back({"a group that lists another user", group_of_a(listed->gr_gid, 0775),
                     "a/b/file", std::nullopt,
                     "the folder '<dir>/a' " + Facts(0, listed->gr_gid, "0775") +
                         " may be written by its group " + DescribeGroup(listed->gr_gid) +
                         ", which has members besides root (uid 0): " + members +
                         ". To make it safe: chmod g-w '<dir>/a'"});
    break;
  }
  endgrent();
  ExpectJudged(cases);

  // A group with another member as its primary group: the message lists the members (which
  // this machine decides).
  TempDir dir;
  WriteFile(dir / "a/file", "x");
  ASSERT_EQ(chown((dir / "a").c_str(), 0, their_group), 0);
  Chmod(dir / "a", 02777);
  try {
    CheckTrustedHostPath(dir / "a/file", "It");
    ADD_FAILURE() << "not refused";
  } catch (const Error& error) {
    const std::string message = error.what();
    const std::string start = "It could be changed by another user: the folder '" + (dir / "a") +
                              "' (owner root (uid 0), group " + DescribeGroup(their_group) +
                              ", mode 2777) may be written by its group " +
                              DescribeGroup(their_group) +
                              ", which has members besides root (uid 0): ";
    EXPECT_TRUE(message.starts_with(start)) << message;
    EXPECT_NE(message.find("nobody"), std::string::npos) << message;
    EXPECT_TRUE(
        message.ends_with(" and may be written by all users. To make it safe: chmod "
                          "g-w,o-w '" +
                          (dir / "a") + "'"))
        << message;
  }
}

// For a user other than root: root, as owner, as a member of a group or in an access control
// list, is no other user, nor is the user in its own list; a sticky folder above must be
// root's, even one of the user's own.
TEST(TrustTest, RootIsNoOtherUserForAnotherUser) {
  const passwd* user = getpwnam("www-data");
  if (geteuid() != 0 || user == nullptr) GTEST_SKIP() << "needs root and the user www-data";
  const passwd runner = *user;
  const auto root_folder = [](unsigned mode) {
    return [mode](const std::string& d) {
      ASSERT_EQ(chown((d + "/a").c_str(), 0, 0), 0);
      Chmod(d + "/a", mode);
    };
  };
  const auto acl = [](testing::Acl list) {
    return [list](const std::string& d) { ASSERT_TRUE(testing::SetAcl(d + "/a", list)); };
  };
  ExpectJudged(
      {
          {"a folder of root's that root's group may write", root_folder(0775), "a/b/file",
           HostEntryType::kFile, ""},
          {"root in an access control list", acl({5, 7, {{0, 7}}, {{0, 7}}}), "a/b/file",
           HostEntryType::kFile, ""},
          {"the user in its own access control list", acl({5, 7, {{runner.pw_uid, 7}}, {}}),
           "a/b/file", HostEntryType::kFile, ""},
          {"a folder of root's that all may write", root_folder(0777), "a/b/file", std::nullopt,
           "the folder '<dir>/a' " + Facts(0, 0, "0777") +
               " may be written by all users. To make it safe: chmod o-w '<dir>/a'"},
          {"a sticky folder of the user's own",
           [](const std::string& d) { Chmod(d + "/a", 01777); }, "a/b/file", std::nullopt,
           "the folder '<dir>/a' " + Facts(runner.pw_uid, runner.pw_gid, "1777") +
               " may be written by all users. To make it safe: chmod o-w '<dir>/a'"},
      },
      &runner);
}

// One refusal names every entry that is not safe, and says how to make them all safe at once:
// entries of one tree that share a cause by one command on the folder that holds them, and
// only inside the upgrade's own trees or for entries of root's own. A folder of another user
// above a tree is left alone: the tree is copied out of it. A device or an entry outside the
// trees reached through a link is never changed: the link is to be replaced.
TEST(TrustTest, OneRefusalNamesEveryEntryAndMendsThemWithoutHarm) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  const uid_t other = nobody->pw_uid;
  const std::string theirs = "(owner " + DescribeUser(other) + ", group " + DescribeGroup(0);
  const auto give = [other](const std::string& path) {
    ASSERT_EQ(lchown(path.c_str(), other, 0), 0) << path;
  };
  const std::vector<std::string> names = {"a.DB", "b.DB", "c.DB"};
  const struct {
    const char* what;
    std::function<void(const std::string& dir)> make;
    std::string refusal;  // "<dir>" for the test's folder
  } cases[] = {
      {"a package copied from another user's folder, files and all",
       [&](const std::string& d) {
         give(d + "/pkg");
         for (const std::string& name : names) give(d + "/pkg/" + name);
       },
       "4 entries on the way to what the upgrade reads or writes could be changed by another "
       "user:\nThe package: the folder '<dir>/pkg' " +
           theirs +
           ", mode 0755) belongs to another user than root\nThe file a.DB: the file "
           "'<dir>/pkg/a.DB' " +
           theirs +
           ", mode 0644) belongs to another user than root\nThe file b.DB: the file "
           "'<dir>/pkg/b.DB' " +
           theirs +
           ", mode 0644) belongs to another user than root\nThe file c.DB: the file "
           "'<dir>/pkg/c.DB' " +
           theirs +
           ", mode 0644) belongs to another user than root\nTo make them safe:\nchown -R root "
           "'<dir>/pkg'"},
      {"files written with a loose umask",
       [&](const std::string& d) {
         Chmod(d + "/pkg/b.DB", 0666);
         Chmod(d + "/pkg/c.DB", 0666);
       },
       "2 entries on the way to what the upgrade reads or writes could be changed by another "
       "user:\nThe file b.DB: the file '<dir>/pkg/b.DB' " +
           Mine("0666") +
           " may be written by all users\nThe file c.DB: the file '<dir>/pkg/c.DB' " +
           Mine("0666") +
           " may be written by all users\nTo make them safe:\nchmod -R go-w '<dir>/pkg'"},
      {"a package inside a folder of another user's",
       [&](const std::string& d) {
         give(d);
         Chmod(d + "/pkg/a.DB", 0666);
       },
       "2 entries on the way to what the upgrade reads or writes could be changed by another "
       "user:\nThe package: the folder '<dir>' " +
           theirs +
           ", mode 0755) belongs to another user than root\nThe file a.DB: the file "
           "'<dir>/pkg/a.DB' " +
           Mine("0666") +
           " may be written by all users\nTo make them safe:\ncopy the upgrade package into a "
           "folder of root's and start pdremo there: cp -r --no-preserve=ownership '<dir>/pkg' "
           "'/root/' && cd '/root/pkg'"},
      {"a table file that is a link to a device, and one of another user's outside the package",
       [&](const std::string& d) {
         fs::remove(d + "/pkg/a.DB");
         fs::create_symlink("/dev/null", d + "/pkg/a.DB");
         WriteFile(d + "/elsewhere/b.DB", "x");
         give(d + "/elsewhere/b.DB");
         fs::remove(d + "/pkg/b.DB");
         fs::create_symlink("../elsewhere/b.DB", d + "/pkg/b.DB");
       },
       "2 entries on the way to what the upgrade reads or writes could be changed by another "
       "user:\nThe file a.DB: the entry '/dev/null' " +
           Facts(0, 0, "0666") +
           " may be written by all users\nThe file b.DB: the file '<dir>/elsewhere/b.DB' " +
           theirs +
           ", mode 0644) belongs to another user than root\nTo make them safe:\nreplace the "
           "symbolic link '<dir>/pkg/a.DB' by the file or folder that it stands for, or by a link "
           "to one that no other user can change\nreplace the symbolic "
           "link '<dir>/pkg/b.DB' by the file or folder that it stands for, or by a link to one "
           "that no other user can change"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string& name : names) WriteFile(dir / ("pkg/" + name), "x");
    fs::permissions(dir.path(), static_cast<fs::perms>(0755));
    c.make(dir.path());
    TrustCheck check;
    check.AddOwnTree(dir / "pkg", "the upgrade package", true);
    check.Check(dir / "pkg", "The package");
    for (const std::string& name : names) check.Check(dir / ("pkg/" + name), "The file " + name);
    EXPECT_EQ(check.Refusal(), Replaced(c.refusal, dir.path()));
  }

  // Past ten entries, the rest are counted.
  TempDir dir;
  for (int i = 0; i < 12; ++i) WriteFile(dir / ("pkg/" + std::to_string(i)), "x");
  TrustCheck check;
  check.AddOwnTree(dir / "pkg", "the upgrade package", true);
  for (int i = 0; i < 12; ++i) {
    Chmod(dir / ("pkg/" + std::to_string(i)), 0646);
    check.Check(dir / ("pkg/" + std::to_string(i)), "It");
  }
  const std::string refusal = check.Refusal();
  EXPECT_TRUE(refusal.starts_with("12 entries on the way")) << refusal;
  EXPECT_TRUE(refusal.ends_with("\nIt: the file '" + (dir / "pkg/9") + "' " + Mine("0646") +
                                " may be written by all users\nand 2 more\nTo make them "
                                "safe:\nchmod -R go-w '" +
                                (dir / "pkg") + "'"))
      << refusal;
}

}  // namespace
}  // namespace pdremo::win
