#include "platform/win/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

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

}  // namespace
}  // namespace pdremo::win
