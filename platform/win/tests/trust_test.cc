// The judgement of every entry on the way to a host path: whether another user could change
// what the path leads to.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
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

void ExpectJudged(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::MakeFolder(dir / "a/b");
    WriteFile(dir / "a/b/file", "x");
    c.make(dir.path());
    try {
      const HostEntryType type = CheckTrustedHostPath(dir / c.path, "It");
      EXPECT_TRUE(c.type.has_value()) << "not refused";
      if (c.type) {
        EXPECT_EQ(type, *c.type);
      }
    } catch (const Error& error) {
      EXPECT_FALSE(c.type.has_value()) << error.what();
      EXPECT_EQ(std::string(error.what()),
                "It could be changed by another user: " + Replaced(c.refusal, dir.path()));
    }
  }
}

void Chmod(const std::string& path, unsigned mode) {
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// "(owner ..., group ..., mode ...)" of an entry of the user running the test.
std::string Mine(const std::string& mode) {
  return "(owner " + DescribeUser(getuid()) + ", group " + DescribeGroup(getgid()) + ", mode " +
         mode + ")";
}

TEST(TrustTest, AnEntryThatOthersMayWriteOnTheWayIsRefused) {
  // Modes without the group's write, so that the user's group makes no difference.
  const passwd* other = getpwnam(getuid() == 1 ? "nobody" : "daemon");
  ASSERT_NE(other, nullptr);
  const auto nothing = [](const std::string&) {};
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
  });
}

TEST(TrustTest, ALinkLoopIsRefusedAsSuch) {
  TempDir dir;
  fs::create_symlink("two", dir / "one");
  fs::create_symlink("one", dir / "two");
  try {
    CheckTrustedHostPath(dir / "one", "It");
    ADD_FAILURE() << "not refused";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "It cannot be checked: '" + (dir / "one") +
                                             "' leads through more than 40 symbolic links");
  }
}

// A folder of root's with the sticky bit (/tmp, above every test folder) may be written by
// all: nobody else may rename or remove what root or the user put there. As the entry itself,
// or as the folder that would hold a missing one, it is not safe: anyone may add an entry.
TEST(TrustTest, AFolderOfRootsWithTheStickyBitIsSafeOnlyAboveTheEntry) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the folder must be root's";
  const auto shared = [](unsigned mode) {
    return [mode](const std::string& d) {
      testing::MakeFolder(d + "/shared");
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
      {"without the sticky bit", shared(0777), "shared/file", std::nullopt,
       "the folder '<dir>/shared' " + Mine("0777") +
           " may be written by all users. To make it safe: chmod o-w '<dir>/shared'"},
  });
}

// Owners and groups: an entry or a link of another user, and a group that another user is a
// member of, are refused; a group whose one member is the user (a private group) is not.
TEST(TrustTest, AnEntryOfAnotherUserOrWritableByTheirGroupIsRefused) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  const uid_t other = nobody->pw_uid;
  const gid_t their_group = nobody->pw_gid;  // nobody is one of its members
  const std::string theirs =
      "owner " + DescribeUser(other) + ", group " + DescribeGroup(their_group);
  ExpectJudged({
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
  });

  // A group with another member: the message lists the members (which this machine decides).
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

}  // namespace
}  // namespace pdremo::win
