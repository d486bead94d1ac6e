// The start-up's refusals come before anything is stopped, waited for, deleted or written:
// the registry, the application folder and its settings file stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "migration/tests/form_fixture.h"
#include "platform/base/error.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo {
namespace {

namespace fs = std::filesystem;
using testing::FormFixture;

std::string Read(const fs::path& path) { return win::testing::ReadFile(path.string()); }

TEST(StartUpRefusalsTest, EachRefusalComesBeforeAnythingChanges) {
  struct Case {
    const char* what;
    std::string app_path;  // as the hive holds it, backslashes doubled
    std::function<void(FormFixture&, const fs::path& app)> make;
    std::function<std::string(FormFixture&)> message;
  } cases[] = {
      {"no update folder", "C:\\\\App\\\\",
       [](FormFixture& f, const fs::path&) { fs::remove(f.program_folder() / "path"); },
       [](FormFixture& f) {
         return "The update folder 'path' is missing from the program's folder '" +
                f.program_folder().string() + "'";
       }},
      {"no reference table file", "C:\\\\App\\\\",
       [](FormFixture& f, const fs::path&) { fs::remove(f.files_folder() / "wexo_caozuo.DB"); },
       [](FormFixture& f) {
         return "None of the 39 reference table files of the upgrade (JC_IndustrySort.DB, "
                "classlb.DB, sbnm.DB ...) is in the current folder '" +
                f.files_folder().string() + "': start pdremo from the folder that holds them";
       }},
      {"UNC", "\\\\\\\\server\\\\share\\\\App\\\\", [](FormFixture&, const fs::path&) {},
       [](FormFixture&) {
         return std::string(
             "The application folder '\\\\server\\share\\App\\' is a network path (UNC), which "
             "names no folder of this computer");
       }},
      {"folder writable by all", "C:\\\\App\\\\",
       [](FormFixture&, const fs::path& app) {
         fs::permissions(app, static_cast<fs::perms>(0777));
       },
       [](FormFixture& f) {
         return "The application folder 'C:\\App\\' (" +
                (f.prefix() / "dosdevices" / "c:" / "App").string() +
                ") may be written by all users (mode 0777)";
       }},
      // Without its final backslash the settings file is C:\Appkvt.ini, in C:\.
      {"drive writable by all", "C:\\\\App",
       [](FormFixture& f, const fs::path&) {
         fs::permissions(f.prefix() / "drive_c", static_cast<fs::perms>(0777));
       },
       [](FormFixture& f) {
         // The drive's link, followed as it reads.
         return "The application folder 'C:\\' (" +
                (f.prefix() / "dosdevices/../drive_c").string() +
                ") may be written by all users (mode 0777)";
       }},
      {"settings file writable by all", "C:\\\\App\\\\",
       [](FormFixture&, const fs::path& app) {
         fs::permissions(app / "kvt.ini", static_cast<fs::perms>(0666));
       },
       [](FormFixture& f) {
         return "The settings file 'C:\\App\\kvt.ini' (" +
                (f.prefix() / "dosdevices" / "c:" / "App" / "kvt.ini").string() +
                ") may be written by all users (mode 0666)";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormFixture f;
    const fs::path app = f.prefix() / "drive_c" / "App";
    win::testing::WriteHive(f.prefix().string(), "Software\\\\Varnel\\\\Brenq\\\\Pelt",
                            "\"apppath\"=\"" + c.app_path + "\"");
    win::testing::WriteFile((app / "LoadInfo.ini").string(), "x");
    win::testing::WriteFile((app / "kvt.ini").string(), "[x]\r\n");
    c.make(f, app);
    const std::string hive = Read(f.prefix() / "system.reg");
    const pid_t pdorvek = f.AddProcess("Pdorvek.exe");
    AppPath.clear();
    try {
      f.form().FormShow(&f.form());
      ADD_FAILURE() << "not refused";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), c.message(f));
    }
    EXPECT_TRUE(f.terminated().empty()) << pdorvek;
    EXPECT_TRUE(f.sleeps().empty());
    EXPECT_TRUE(f.messages().empty());
    EXPECT_EQ(Read(app / "LoadInfo.ini"), "x");
    EXPECT_EQ(Read(app / "kvt.ini"), "[x]\r\n");
    EXPECT_EQ(Read(f.prefix() / "system.reg"), hive);
    EXPECT_EQ(AppPath, "");
    EXPECT_FALSE(f.form().ADOConnection1.Connected());
  }
}

// One reference table file is enough: a package that lacks some keeps running, and the
// reloads of the missing ones are passed over. A registry key that is missing is left to the
// read that creates it, after the programs are stopped.
TEST(StartUpRefusalsTest, APackageWithOneReferenceFileAndAMissingKeyGoOnAsBefore) {
  FormFixture f;
  fs::remove(f.files_folder() / "wexo_caozuo.DB");
  win::testing::WriteFile((f.files_folder() / "CLASSIFY6.db").string(), "");
  const pid_t pdorvek = f.AddProcess("Pdorvek.exe");
  f.form().FormShow(&f.form());
  EXPECT_EQ(f.terminated(), (std::vector<pid_t>{pdorvek}));
  EXPECT_EQ(f.messages(), (std::vector<std::string>{"系统没有检测到\"Vexmora国有资产管理系统\""}));
  EXPECT_EQ(f.application().ExitCode, kExitNotDetected);
}

}  // namespace
}  // namespace pdremo
