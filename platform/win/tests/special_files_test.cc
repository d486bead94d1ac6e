// The files that the program reads (the settings file, the registry hive, a copy's source),
// each replaced by something that is no regular file or is larger than any such file. Each is
// a file that cannot be read, found so at once: nothing waits on a pipe or reads a device
// without end, and the thing in its place is left as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/base/error.h"
#include "platform/win/files.h"
#include "platform/win/profiles.h"
#include "platform/win/registry.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo::win {
namespace {

using testing::MakePrefix;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// What the entry is: its type and size as lstat sees them, and a link's target.
std::string Kind(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  std::string kind = std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(st.st_size);
  if (S_ISLNK(st.st_mode)) kind += " -> " + std::filesystem::read_symlink(path).string();
  return kind;
}

void MakeLarge(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Sparse: larger than any settings file or hive, without taking the disk.
  ASSERT_EQ(ftruncate(fd, (off_t{64} << 20) + 1), 0);
  close(fd);
}

TEST(SpecialFilesTest, AFileThatIsNoRegularFileOrTooLargeIsOneThatCannotBeRead) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    bool too_large;
  } cases[] = {
      {"a named pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
       false},
      {"a link to a device without end",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }, false},
      {"a file larger than 64 MB", MakeLarge, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string prefix = MakePrefix(dir);
    const std::string app = prefix + "/drive_c/App";
    std::filesystem::create_directories(app + "/path");
    c.make(app + "/kvt.ini");
    c.make(prefix + "/system.reg");
    // An update file may be of any size: only one that is no regular file is refused.
    if (!c.too_large) c.make(app + "/path/VLQM.xml");
    WriteFile(app + "/VLQM.xml", "old");
    const std::string kvt = Kind(app + "/kvt.ini"), hive = Kind(prefix + "/system.reg");
    const std::shared_ptr<const Paths> paths = MakePosixPaths(prefix);
    // A read that waits or reads without end ends the test here instead of hanging it.
    alarm(60);

    auto profiles = MakePosixProfileFiles(paths);
    EXPECT_EQ(profiles->ReadString("C:\\App\\kvt.ini", "配置数据库", "sa", "<default>"),
              "<default>");
    // Only a file read whole can be replaced whole, so the write fails.
    try {
      profiles->WriteString("C:\\App\\kvt.ini", "单位信息", "version", "Vbrenq.13.05.10");
      ADD_FAILURE() << "the write was taken";
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), "Unable to write to C:\\App\\kvt.ini");
    }

    auto registry = MakePosixRegistry(prefix);
    if (c.too_large) {
      try {
        registry->OpenKey("Software\\Varnel\\Brenq\\Pelt", true);
        ADD_FAILURE() << "no error";
      } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()).rfind(prefix + "/system.reg: ", 0), 0u) << error.what();
      }
    } else {
      EXPECT_FALSE(registry->OpenKey("Software\\Varnel\\Brenq\\Pelt", true));
    }

    if (!c.too_large) {
      EXPECT_FALSE(MakePosixFiles(paths)->CopyFile("C:\\App\\path\\VLQM.xml", "C:\\App\\VLQM.xml"));
    }
    alarm(0);
    EXPECT_EQ(ReadFile(app + "/VLQM.xml"), "old");
    EXPECT_EQ(Kind(app + "/kvt.ini"), kvt);
    EXPECT_EQ(Kind(prefix + "/system.reg"), hive);
  }
}

}  // namespace
}  // namespace pdremo::win
