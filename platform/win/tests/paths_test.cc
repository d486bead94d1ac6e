#include "platform/win/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/base/error.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo::win {
namespace {

using testing::MakeFolder;
using testing::MakePrefix;
using testing::TempDir;
using testing::WriteFile;

class PathsTest : public ::testing::Test {
 protected:
  PathsTest() : prefix_(MakePrefix(dir_)), paths_(MakePosixPaths(prefix_)) {
    MakeFolder(prefix_ + "/drive_c/App/Path");
    WriteFile(prefix_ + "/drive_c/App/KVT.ini", "");
    WriteFile(prefix_ + "/drive_c/App/kvt.INI", "");  // only its exact name finds it first
    WriteFile(prefix_ + "/drive_c/App/Path/Pic.RAR", "");
  }

  TempDir dir_;
  std::string prefix_;
  std::unique_ptr<Paths> paths_;
};

TEST_F(PathsTest, MapsDrivePathsThroughThePrefixAndFindsNamesWhateverTheirCase) {
  const std::string c = prefix_ + "/dosdevices/c:";
  const struct {
    const char* path;
    std::string host;
  } cases[] = {
      {"C:\\App\\KVT.ini", c + "/App/KVT.ini"},
      {"c:\\app\\kvt.INI", c + "/App/kvt.INI"},
      {"C:\\APP\\PATH\\pic.rar", c + "/App/Path/Pic.RAR"},
      {"c:/app\\\\path/./x/../PIC.rar", c + "/App/Path/Pic.RAR"},
      {"C:\\App\\New\\kvt.ini", c + "/App/New/kvt.ini"},  // missing parts stay as given
      {"C:\\..\\..\\app", c + "/App"},                    // never above the drive
      {"C:", c},
      {"d:\\data", prefix_ + "/dosdevices/d:/data"},
  };
  for (const auto& test : cases) EXPECT_EQ(paths_->ToHost(test.path), test.host) << test.path;
}

TEST_F(PathsTest, TakesHostPathsAndRelativePathsWithBackslashesAsSeparators) {
  const std::string app = prefix_ + "/drive_c/App";
  EXPECT_EQ(paths_->ToHost(app + "/path\\PIC.rar"), app + "/Path/Pic.RAR");
  EXPECT_EQ(paths_->ToHost("\\" + app.substr(1) + "\\PATH"), app + "/Path");
  EXPECT_EQ(paths_->ToHost("/"), "/");

  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(app);
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(paths_->ToHost("path\\pic.rar"), here + "/Path/Pic.RAR");
  EXPECT_EQ(paths_->ToHost("missing\\pic.rar"), here + "/missing/pic.rar");
  std::filesystem::current_path(old);
}

TEST_F(PathsTest, RefusesAPrefixThatBelongsToAnotherUser) {
  EXPECT_NO_THROW(paths_->CheckPrefixOwner());
  EXPECT_NO_THROW(MakePosixPaths(dir_ / "missing")->CheckPrefixOwner());
  const passwd* nobody = getpwnam("nobody");
  if (getuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(chown(prefix_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  try {
    paths_->CheckPrefixOwner();
    ADD_FAILURE() << "not refused";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "The Wine prefix '" + prefix_ + "' belongs to the user nobody (uid " +
                  std::to_string(nobody->pw_uid) + "), not to root (uid 0), who runs this program");
  }
  // Through a link to it, too.
  std::filesystem::create_directory_symlink(prefix_, dir_ / "link");
  EXPECT_THROW(MakePosixPaths(dir_ / "link")->CheckPrefixOwner(), Error);
}

TEST_F(PathsTest, AUncPathNamesNoLocalEntry) {
  WriteFile(dir_ / "server/share/kvt.ini", "");
  const std::string server = dir_.path().substr(1);  // "tmp/...": a UNC server and share
  for (const std::string& path :
       {"\\\\" + server + "\\server\\share\\kvt.ini", "//" + server + "/server/share/kvt.ini",
        "\\/" + server + "/server/share", std::string("\\\\?\\C:\\App")}) {
    EXPECT_EQ(paths_->ToHost(path), "") << path;
  }
}

// A folder whose name holds "\" and ":" is named as the one folder it is: a relative name put
// after the path that HostFolder gives reaches into it, never into the folders the name would
// split into.
TEST_F(PathsTest, AHostFolderKeepsBackslashesAndColonsInItsName) {
  const std::string folder = dir_ / "c:\\pkg\\new";
  WriteFile(folder + "/path/Pdorvek.exe", "the upgrade's");
  WriteFile(dir_ / "c:/pkg/new/path/Pdorvek.exe", "a trap");
  const std::string named = paths_->HostFolder(folder + "/");
  EXPECT_TRUE(named.ends_with("/")) << named;
  EXPECT_EQ(named.find('\\'), std::string::npos) << named;
  EXPECT_EQ(paths_->HostFolder(folder), named);  // held open once
  EXPECT_EQ(testing::ReadFile(paths_->ToHost(named + "PATH\\pdorvek.EXE")), "the upgrade's");
  // Renamed meanwhile, it is still the folder held open.
  std::filesystem::rename(folder, dir_ / "moved");
  EXPECT_EQ(testing::ReadFile(paths_->ToHost(named + "path\\Pdorvek.exe")), "the upgrade's");
  EXPECT_THROW(paths_->HostFolder(dir_ / "missing"), Error);
}

TEST_F(PathsTest, RefusesAnEntryThatAllUsersMayWrite) {
  const std::string app = prefix_ + "/drive_c/App";
  const std::string host_app = prefix_ + "/dosdevices/c:/App";
  EXPECT_NO_THROW(paths_->CheckOwnEntry("C:\\App\\", "The folder"));
  EXPECT_NO_THROW(paths_->CheckOwnEntry("C:\\App\\missing.ini", "The file"));
  // A link of the user is judged by what it leads to.
  std::filesystem::create_symlink(app + "/KVT.ini", app + "/link.ini");
  EXPECT_NO_THROW(paths_->CheckOwnEntry("C:\\App\\link.ini", "The file"));
  std::filesystem::permissions(app + "/KVT.ini", static_cast<std::filesystem::perms>(0666));
  std::filesystem::permissions(app, static_cast<std::filesystem::perms>(01777));
  const struct {
    const char* path;
    std::string message;
  } cases[] = {
      // The sticky bit makes no difference: anyone may still add an entry the upgrade uses.
      {"C:\\App\\",
       "The folder 'C:\\App\\' (" + host_app + ") may be written by all users (mode 1777)"},
      {"c:\\app\\kvt.ini", "The folder 'c:\\app\\kvt.ini' (" + host_app +
                               "/KVT.ini) may be written by all users (mode 0666)"},
      {"C:\\App\\link.ini", "The folder 'C:\\App\\link.ini' (" + app +
                                "/KVT.ini) may be written by all users (mode 0666)"},
  };
  for (const auto& test : cases) {
    try {
      paths_->CheckOwnEntry(test.path, "The folder");
      ADD_FAILURE() << test.path << " not refused";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), test.message);
    }
  }
}

TEST_F(PathsTest, RefusesAnEntryOrALinkOfAnotherUser) {
  const passwd* nobody = getpwnam("nobody");
  if (getuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  const std::string app = prefix_ + "/drive_c/App";
  const std::string host_app = prefix_ + "/dosdevices/c:/App";
  const std::string other = "nobody (uid " + std::to_string(nobody->pw_uid) + ")";
  WriteFile(dir_ / "theirs.ini", "");
  WriteFile(dir_ / "mine.ini", "");
  ASSERT_EQ(chown((dir_ / "theirs.ini").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  std::filesystem::create_symlink(dir_ / "mine.ini", app + "/their_link.ini");
  ASSERT_EQ(lchown((app + "/their_link.ini").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  std::filesystem::create_symlink(dir_ / "theirs.ini", app + "/my_link.ini");
  const struct {
    const char* path;
    std::string message;
  } cases[] = {
      {"C:\\App\\their_link.ini", "It 'C:\\App\\their_link.ini' (" + host_app +
                                      "/their_link.ini) is a symbolic link made by the user " +
                                      other + ", not by root (uid 0), who runs this program"},
      {"C:\\App\\my_link.ini", "It 'C:\\App\\my_link.ini' (" + dir_.path() +
                                   "/theirs.ini) belongs to the user " + other +
                                   ", not to root (uid 0), who runs this program"},
  };
  for (const auto& test : cases) {
    try {
      paths_->CheckOwnEntry(test.path, "It");
      ADD_FAILURE() << test.path << " not refused";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), test.message);
    }
  }
  ASSERT_EQ(chown(app.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_THROW(paths_->CheckOwnEntry("C:\\App\\", "It"), Error);
}

}  // namespace
}  // namespace pdremo::win
