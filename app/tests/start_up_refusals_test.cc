// The start-up's refusals come before anything is stopped, waited for, deleted or written:
// the registry, the application folder and its settings file stay as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "migration/tests/form_fixture.h"
#include "platform/base/error.h"
#include "platform/win/host_trust.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo {
namespace {

namespace fs = std::filesystem;
using testing::FormFixture;

// Reads the whole file as bytes, so the comparisons after the call catch any rewrite and not just
// whether the file is there.
std::string Read(const fs::path& path) { return win::testing::ReadFile(path.string()); }

// FormShow throws `message`, and nothing was stopped, waited for, shown, deleted or written.
void ExpectRefusedBeforeAnythingChanges(FormFixture& f, const std::string& message) {
  const fs::path app = f.prefix() / "drive_c" / "App";
  // The two settings files and the hive are taken before the call, so that any write, deletion or
  // rewrite by FormShow shows up in the comparisons after it.
  const std::string load_info = Read(app / "LoadInfo.ini");
  const std::string settings = Read(app / "kvt.ini");
  const std::string hive = Read(f.prefix() / "system.reg");
  // A running process with the name the start-up stops. It must be missing from terminated()
  // afterwards, which shows that the refusal came before any stopping.
  const pid_t pdorvek = f.AddProcess("Pdorvek.exe");
  // Cleared so that the check after the call shows that the start-up never stored the application
  // folder it read.
  AppPath.clear();
  // If FormShow returns without throwing, the refusal did not happen. Only Error is caught, so an
  // exception of any other type leaves the helper and fails the test as well.
  try {
    f.form().FormShow(&f.form());
    ADD_FAILURE() << "not refused";
  } catch (const Error& error) {
    // The whole text is compared, so the wording and the paths of each refusal are fixed exactly.
    EXPECT_EQ(std::string(error.what()), message);
  }
  // The pid is streamed on failure so the message names the process that should have been left
  // running.
  EXPECT_TRUE(f.terminated().empty()) << pdorvek;
  // No wait happened either, while a start-up that gets past the refusals sleeps before going on.
  EXPECT_TRUE(f.sleeps().empty());
  EXPECT_TRUE(f.messages().empty());
  EXPECT_EQ(Read(app / "LoadInfo.ini"), load_info);
  EXPECT_EQ(Read(app / "kvt.ini"), settings);
  EXPECT_EQ(Read(f.prefix() / "system.reg"), hive);
  // Still empty, so the refusal came before the application folder was stored.
  EXPECT_EQ(AppPath, "");
  // The main account set's ADO connection was never opened.
  EXPECT_FALSE(f.form().ADOConnection1.Connected());
}

// "It could be changed by another user: the <kind> '<host>' (owner ..., mode <mode>) may be
// written by all users. To make it safe: chmod o-w '<host>'", for an entry of the user
// running the test whose mode gives all users write, but not its group.
std::string WritableByAll(const std::string& it, const std::string& kind, const fs::path& host,
                          const std::string& mode) {
  // Owner and group come from the process running the test, which creates the fixture's files. The
  // mode is the octal text the refusal shows: 0646 lets others write while the group only reads.
  return it + " could be changed by another user: the " + kind + " '" + host.string() +
         "' (owner " + win::DescribeUser(getuid()) + ", group " + win::DescribeGroup(getgid()) +
         ", mode " + mode + ") may be written by all users. To make it safe: chmod o-w '" +
         host.string() + "'";
}

// Each case damages an otherwise whole package in exactly one way and expects that single refusal,
// with nothing changed.
TEST(StartUpRefusalsTest, EachRefusalComesBeforeAnythingChanges) {
  struct Case {
    const char* what;
    std::string app_path;  // as the hive holds it, backslashes doubled
    std::function<void(FormFixture&, const fs::path& app)> make;
    // The expected text is built after the fixture exists, because it embeds the fixture's
    // temporary paths.
    std::function<std::string(FormFixture&)> message;
  } cases[] = {
      {"no update folder", "C:\\\\App\\\\",
       [](FormFixture& f, const fs::path&) { fs::remove(f.program_folder() / "path"); },
       [](FormFixture& f) {
         // Removing the folder path from beside the program is enough for this refusal, although
         // everything else is whole.
         return "The update folder 'path' is missing from the program's folder '" +
                f.program_folder().string() +
                "': put the package's folder path beside pdremo, or start the pdremo that lies "
                "beside it";
       }},
      {"an update folder that is a file", "C:\\\\App\\\\",
       [](FormFixture& f, const fs::path&) {
         // The name stays, but now it is an empty plain file, so the check tells a missing folder
         // from one that is not a folder.
         fs::remove(f.program_folder() / "path");
         win::testing::WriteFile((f.program_folder() / "path").string(), "");
       },
       [](FormFixture& f) {
         return "The update folder 'path' in the program's folder '" + f.program_folder().string() +
                "' is no folder: put the package's folder path there in its place";
       }},
      {"no reference table file", "C:\\\\App\\\\",
       [](FormFixture& f, const fs::path&) {
         // Emptying the current folder removes every reference table file at once. That gives this
         // single message instead of the per-file list a partly missing package gets.
         for (const auto& entry : fs::directory_iterator(f.files_folder())) fs::remove(entry);
       },
       [](FormFixture& f) {
         return "None of the 39 reference table files of the upgrade (JC_IndustrySort.DB, "
                "classlb.DB, sbnm.DB ...) is in the current folder '" +
                f.files_folder().string() +
                "': start pdremo from the folder that holds them (cd into it first)";
       }},
      {"UNC", "\\\\\\\\server\\\\share\\\\App\\\\", [](FormFixture&, const fs::path&) {},
       [](FormFixture&) {
         // The hive text doubles each backslash, so the value above reaches the start-up as
         // \\server\share\App\. The message shows it that way, and no damage is needed for this
         // case.
         return std::string(
             "The application folder '\\\\server\\share\\App\\' is a network path (UNC), which "
             "names no folder of this computer: set the registry value apppath to a drive "
             "path such as C:\\App\\ instead");
       }},
      {"a registry file writable by all", "C:\\\\App\\\\",
       [](FormFixture& f, const fs::path&) {
         // The registry file at the prefix's root is opened to writers outside owner and group.
         fs::permissions(f.prefix() / "system.reg", static_cast<fs::perms>(0646));
       },
       [](FormFixture& f) {
         return WritableByAll(
             "The registry file 'system.reg' of the Wine prefix '" + f.prefix().string() + "'",
             "file", f.prefix() / "system.reg", "0646");
       }},
      {"an update file writable by all", "C:\\\\App\\\\",
       [](FormFixture& f, const fs::path&) {
         // The update file is written empty before its mode is set, so the check has a file in the
         // update folder to judge.
         win::testing::WriteFile((f.program_folder() / "path" / "Pdorvek.exe").string(), "");
         fs::permissions(f.program_folder() / "path" / "Pdorvek.exe", static_cast<fs::perms>(0646));
       },
       [](FormFixture& f) {
         return WritableByAll("The update file 'path\\Pdorvek.exe'", "file",
                              f.program_folder() / "path" / "Pdorvek.exe", "0646");
       }},
      // Each part of the package is judged as such, the program's folder, the current folder
      // and the menu table files too.
      {"the program's folder writable by all", "C:\\\\App\\\\",
       [](FormFixture& f, const fs::path&) {
         // 0757 on a folder lets others create and remove entries in it, while the group may not
         // write.
         fs::permissions(f.program_folder(), static_cast<fs::perms>(0757));
       },
       [](FormFixture& f) {
         return WritableByAll("The program's folder '" + f.program_folder().string() + "'",
                              "folder", f.program_folder(), "0757");
       }},
      {"the current folder writable by all", "C:\\\\App\\\\",
       [](FormFixture& f, const fs::path&) {
         // The current folder, which holds the reference table files, is opened to all writers.
         fs::permissions(f.files_folder(), static_cast<fs::perms>(0757));
       },
       [](FormFixture& f) {
         return WritableByAll("The current folder '" + f.files_folder().string() + "'", "folder",
                              f.files_folder(), "0757");
       }},
      {"a menu table file writable by all", "C:\\\\App\\\\",
       [](FormFixture& f, const fs::path&) {
         // A menu table file lies beside the program, in the program's folder, with a lower-case
         // .db extension.
         fs::permissions(f.program_folder() / "qdr_gzgl_munu.db", static_cast<fs::perms>(0646));
       },
       [](FormFixture& f) {
         return WritableByAll("The menu table file 'qdr_gzgl_munu.db'", "file",
                              f.program_folder() / "qdr_gzgl_munu.db", "0646");
       }},
      {"a registry file larger than 64 MB", "C:\\\\App\\\\",
       [](FormFixture& f, const fs::path&) {
         // 64 << 20 is 67108864 bytes, and the file is made one byte larger. The message names it
         // by its host path.
         fs::resize_file(f.prefix() / "system.reg", (std::uintmax_t{64} << 20) + 1);
       },
       [](FormFixture& f) {
         return (f.prefix() / "system.reg").string() +
                ": the file is larger than 64 MB, which no registry hive is";
       }},
      {"a reference table file writable by all", "C:\\\\App\\\\",
       [](FormFixture& f, const fs::path&) {
         // A reference table file in the current folder, checked one file at a time like the menu
         // table files.
         fs::permissions(f.files_folder() / "xueke.DB", static_cast<fs::perms>(0646));
       },
       [](FormFixture& f) {
         return WritableByAll("The reference table file 'xueke.DB'", "file",
                              f.files_folder() / "xueke.DB", "0646");
       }},
      {"folder writable by all", "C:\\\\App\\\\",
       [](FormFixture&, const fs::path& app) {
         // The refusal names this folder by its Windows path C:\App\, not by its host path.
         fs::permissions(app, static_cast<fs::perms>(0757));
       },
       [](FormFixture& f) {
         return WritableByAll("The application folder 'C:\\App\\'", "folder",
                              f.prefix() / "drive_c" / "App", "0757");
       }},
      // Without its final backslash the settings file is C:\Appkvt.ini, in C:\.
      {"drive writable by all", "C:\\\\App",
       [](FormFixture& f, const fs::path&) {
         // The drive folder is opened to all writers. The refusal names it C:\, the folder that
         // would hold C:\Appkvt.ini.
         fs::permissions(f.prefix() / "drive_c", static_cast<fs::perms>(0757));
       },
       [](FormFixture& f) {
         return WritableByAll("The application folder 'C:\\'", "folder", f.prefix() / "drive_c",
                              "0757");
       }},
      {"settings file writable by all", "C:\\\\App\\\\",
       [](FormFixture&, const fs::path& app) {
         // The loop writes kvt.ini before make runs, so its mode can be changed here.
         fs::permissions(app / "kvt.ini", static_cast<fs::perms>(0646));
       },
       [](FormFixture& f) {
         return WritableByAll("The settings file 'C:\\App\\kvt.ini'", "file",
                              f.prefix() / "drive_c" / "App" / "kvt.ini", "0646");
       }},
      {"catalogue writable by all", "C:\\\\App\\\\",
       [](FormFixture&, const fs::path& app) {
         // The catalogue is created under a name in another letter case. The message shows
         // alldatabase.DB, yet it gives the host file as found, so the lookup ignores case.
         win::testing::WriteFile((app / "ALLDATABASE.db").string(), "");
         fs::permissions(app / "ALLDATABASE.db", static_cast<fs::perms>(0646));
       },
       [](FormFixture& f) {
         return WritableByAll("The catalogue table file 'C:\\App\\alldatabase.DB'", "file",
                              f.prefix() / "drive_c" / "App" / "ALLDATABASE.db", "0646");
       }},
  };
  // Each case gets a fresh fixture, so every damage is judged alone on an otherwise whole package.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormFixture f;
    f.PutWholePackage();
    const fs::path app = f.prefix() / "drive_c" / "App";
    // The key's backslashes are doubled as the hive's text needs. c.app_path goes in as already
    // doubled.
    win::testing::WriteHive(f.prefix().string(), "Software\\\\Varnel\\\\Brenq\\\\Pelt",
                            "\"apppath\"=\"" + c.app_path + "\"");
    // Both settings files exist with known contents, so a deletion or a rewrite would be seen.
    win::testing::WriteFile((app / "LoadInfo.ini").string(), "x");
    win::testing::WriteFile((app / "kvt.ini").string(), "[x]\r\n");
    // The damage comes last, after the package, hive and settings are in place, so it can also
    // change files the loop wrote, such as kvt.ini.
    c.make(f, app);
    // The message is built only now, after make, from the same fixture.
    ExpectRefusedBeforeAnythingChanges(f, c.message(f));
  }
}

// Every table file that the upgrade reads must be there and read whole: an account set whose
// first-time upgrade went on without one would be marked upgraded without its table, for
// good. Each file that falls short is named with its reason.
TEST(StartUpRefusalsTest, APackageThatIsNotWholeIsRefusedNamingEachFile) {
  // Several faults are combined so that one refusal has to list each of them.
  FormFixture f;
  f.PutWholePackage();
  const fs::path files = f.files_folder();
  const fs::path program = f.program_folder();
  win::testing::WriteHive(f.prefix().string(), "Software\\\\Varnel\\\\Brenq\\\\Pelt",
                          "\"apppath\"=\"C:\\\\App\\\\\"");
  // Missing, reported as "missing".
  fs::remove(files / "xueke.DB");
  fs::remove(files / "classify2010.DB");
  // A named pipe takes the file's place: it exists but is reported as no regular file.
  ASSERT_EQ(mkfifo((files / "classify2010.DB").c_str(), 0600), 0);
  // 100 bytes is shorter than the 2048-byte header the message names, so the file is there but
  // cannot be read whole.
  fs::resize_file(files / "country.DB", 100);
  // Removed under its .DB spelling, yet the expected list names it qdr_gzgl_munu.db, the spelling
  // the report uses.
  fs::remove(files / "qdr_gzgl_munu.DB");
  // Both menu table files beside the program are removed, and each is listed after the current
  // folder's files.
  fs::remove(program / "qdr_gzgl_munu.db");
  fs::remove(program / "qdr_gzgl_munu66.db");
  // The list does not follow the removal order. Each line is a host path, a colon and the reason,
  // and one closing sentence says where each kind of file belongs.
  ExpectRefusedBeforeAnythingChanges(
      f,
      "The upgrade package is not whole: each of its table files must be there and read "
      "whole, or an account set would be marked upgraded without the table it makes:\n" +
          (files / "country.DB").string() +
          ": cannot be read whole: truncated: the header of 2048 bytes runs past the end of the "
          "file "
          "(100 bytes)\n" +
          (files / "qdr_gzgl_munu.db").string() + ": missing\n" + (files / "xueke.DB").string() +
          ": missing\n" + (files / "classify2010.DB").string() + ": no regular file\n" +
          (program / "qdr_gzgl_munu.db").string() + ": missing\n" +
          (program / "qdr_gzgl_munu66.db").string() +
          ": missing\nPut the package's files there: the reference table files in the "
          "current folder '" +
          files.string() + "', the menu table files beside pdremo in '" + program.string() + "'");
}

}  // namespace
}  // namespace pdremo
