#include "platform/win/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/base/error.h"
#include "platform/win/host_trust.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo::win {
namespace {

using testing::MakeFolder;
using testing::MakePrefix;
using testing::TempDir;
using testing::WriteFile;
using testing::WriteHive;

// The prefix's own refusals, then those of the way to its registry file.
void CheckPrefix(const Paths& paths) {
  TrustCheck trust;
  paths.CheckPrefix(trust);
  trust.Enforce();
}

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

// What a name was found as ignoring case stays what it is found as: an entry of the exact name
// that appears later in that folder (another user's, in a folder where all may add entries)
// is not taken in its place.
TEST_F(PathsTest, ANameFoundIgnoringCaseIsFoundOnce) {
  const std::string c = prefix_ + "/dosdevices/c:";
  EXPECT_EQ(paths_->ToHost("C:\\APP\\Path"), c + "/App/Path");
  MakeFolder(prefix_ + "/drive_c/APP");
  EXPECT_EQ(paths_->ToHost("C:\\APP\\Path"), c + "/App/Path");
  EXPECT_EQ(paths_->ToHost("c:\\APP\\new.ini"), c + "/App/new.ini");
  // Another object looks again.
  EXPECT_EQ(MakePosixPaths(prefix_)->ToHost("C:\\APP\\Path"), c + "/APP/Path");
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

TEST_F(PathsTest, RefusesAPrefixWhoseRegistryOthersMayWrite) {
  EXPECT_NO_THROW(CheckPrefix(*paths_));
  EXPECT_NO_THROW(CheckPrefix(*MakePosixPaths(dir_ / "missing")));
  WriteHive(prefix_, "Software", "");
  EXPECT_NO_THROW(CheckPrefix(*paths_));
  std::filesystem::permissions(prefix_ + "/system.reg", static_cast<std::filesystem::perms>(0646));
  try {
    CheckPrefix(*paths_);
    ADD_FAILURE() << "not refused";
  } catch (const Error& error) {
    const std::string message = error.what();
    EXPECT_TRUE(message.starts_with("The registry file 'system.reg' of the Wine prefix '" +
                                    prefix_ + "' could be changed by another user: the file '" +
                                    prefix_ + "/system.reg' (owner "))
        << message;
    EXPECT_TRUE(message.ends_with("To make it safe: chmod o-w '" + prefix_ + "/system.reg'"))
        << message;
  }
}

TEST_F(PathsTest, RefusesAPrefixOfAnotherUser) {
  const passwd* nobody = getpwnam("nobody");
  if (getuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(chown(prefix_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  try {
    CheckPrefix(*paths_);
    ADD_FAILURE() << "not refused";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "The Wine prefix '" + prefix_ + "' belongs to the user nobody (uid " +
                  std::to_string(nobody->pw_uid) +
                  "), not to root (uid 0), who runs this program. Run pdremo as that user, or "
                  "make the prefix yours: chown -R root '" +
                  prefix_ + "'");
  }
  // Through a link to it, too.
  std::filesystem::create_directory_symlink(prefix_, dir_ / "link");
  EXPECT_THROW(CheckPrefix(*MakePosixPaths(dir_ / "link")), Error);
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

}  // namespace
}  // namespace pdremo::win
