// The program file refresh on a real application folder and update folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "migration/tests/form_fixture.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo {
namespace {

namespace fs = std::filesystem;
using testing::FormFixture;

const char* const kPackageFiles[] = {"ZB_CLASSIFYTREE.txt",
                                     "JYZB_QX.txt",
                                     "JYZB_YFZB.txt",
                                     "pic.rar",
                                     "unrar.dll",
                                     "lsexcel.rar",
                                     "img_pggl.jpg",
                                     "P_wexo_MAIN.exe",
                                     "全国中小学教育装备基础表.xls",
                                     "Pdorvek.exe",
                                     "pnalu.exe",
                                     "dict_TB_HxJQ.DB",
                                     "VLQM.xml",
                                     "FD17F73A7D11C4F5AABEEDC740B3D553D.xml",
                                     "Vexmora用户手册(单位版)菜单.doc",
                                     "Vexmora用户手册(单位版).doc",
                                     "分类目录表.rar"};

// Both helpers take the path as path.string(), so each test names files as fs::path values built
// from app_ and the fixture's folders.
std::string Read(const fs::path& path) { return win::testing::ReadFile(path.string()); }

void Write(const fs::path& path, const std::string& text) {
  win::testing::WriteFile(path.string(), text);
}

// Each test gets a fresh FormFixture, and so a fresh App folder with nothing in it until the test
// writes there.
class FileRefreshTest : public ::testing::Test {
 protected:
  // app_ is built from f_.files_folder(), so f_ must be declared before app_. Members are
  // initialised in declaration order, not in the order of this list.
  FileRefreshTest() : app_(f_.files_folder().parent_path() / "App") {
    fs::create_directories(app_);
    // AppPath is assigned the App folder plus a trailing "/". The expectations under app_ hold
    // only if the form takes its target folder from this value.
    AppPath = app_.string() + "/";
  }
  // Each package file gets the text "new <name>". A later Read that returns that text shows the
  // file came from the update folder and not from an older copy.
  void WritePackage() {
    for (const char* name : kPackageFiles) {
      Write(f_.program_folder() / "path" / name, std::string("new ") + name);
    }
  }

  FormFixture f_;
  fs::path app_;
};

// The old files, the three folders and an unrelated kvt.ini all exist before the click. Only the
// package names may change, and kvt.ini must read "kept" afterwards.
TEST_F(FileRefreshTest, CopiesEveryFileOverTheOldOneAfterDeletingTheThreeFolders) {
  WritePackage();
  for (const char* name : kPackageFiles) Write(app_ / name, "old");
  Write(app_ / "pic" / "1.jpg", "old picture");
  Write(app_ / "lsexcel" / "a.xls", "old");
  Write(app_ / "分类目录表" / "x.txt", "old");
  Write(app_ / "kvt.ini", "kept");
  f_.form().Button2.Click();
  for (const char* name : kPackageFiles) {
    // The workbook's target folder was deleted, so no copy of it can be checked here.
    if (std::string(name) == "全国中小学教育装备基础表.xls") continue;
    EXPECT_EQ(Read(app_ / name), std::string("new ") + name) << name;
  }
  EXPECT_FALSE(fs::exists(app_ / "pic"));
  EXPECT_FALSE(fs::exists(app_ / "分类目录表"));
  // The workbook's folder went with the deletions; no copy creates a folder.
  EXPECT_FALSE(fs::exists(app_ / "lsexcel"));
  EXPECT_EQ(Read(app_ / "kvt.ini"), "kept");
  // Three message points, matching the three rows 8, 13 and 17 traced in the next test.
  EXPECT_EQ(f_.message_points().size(), 3u);
}

// The window repaints after rows 8, 13 and 17: at each point, exactly the rows before it hold
// their new files (row 9's workbook has no folder to go to).
TEST_F(FileRefreshTest, TheWindowProcessesItsMessagesAfterRows8_13And17) {
  WritePackage();
  std::vector<std::vector<std::string>> copied_at_points;
  // Runs at each message point. No old files are written in this test, so a package name that
  // exists under app_ must already have been copied.
  f_.OnMessages([&] {
    std::vector<std::string> copied;
    for (const char* name : kPackageFiles) {
      if (fs::exists(app_ / name)) copied.push_back(name);
    }
    copied_at_points.push_back(copied);
  });
  f_.form().Button2.Click();
  std::vector<std::string> rows(std::begin(kPackageFiles), std::end(kPackageFiles));
  // Drops the workbook, leaving 16 names. After row 13 only 12 names are present, because rows 1
  // to 13 minus row 9 is 12. After row 17 all 16 are present.
  rows.erase(rows.begin() + 8);  // row 9
  const std::vector<std::vector<std::string>> expected = {
      {rows.begin(), rows.begin() + 8},
      {rows.begin(), rows.begin() + 12},
      rows,
  };
  EXPECT_EQ(copied_at_points, expected);
}

// WritePackage is not called, so there is no update folder. The folder deletions still happen, but
// the old files are left as they were.
TEST_F(FileRefreshTest, WithoutAnUpdateFolderOnlyTheFoldersGo) {
  Write(app_ / "pic" / "1.jpg", "old");
  Write(app_ / "pic.rar", "old archive");
  Write(app_ / "Pdorvek.exe", "old program");
  f_.form().Button2.Click();
  EXPECT_FALSE(fs::exists(app_ / "pic"));
  EXPECT_EQ(Read(app_ / "pic.rar"), "old archive");
  EXPECT_EQ(Read(app_ / "Pdorvek.exe"), "old program");
}

// pic.rar exists as a folder and is replaced by the file. unrar.dll is a folder holding a
// subfolder, and it stays a directory. The rows after it are still copied.
TEST_F(FileRefreshTest, AFolderNamedLikeAnArchiveIsReplacedAndAnUnwritableTargetFailsAlone) {
  WritePackage();
  Write(app_ / "pic.rar" / "inside.jpg", "a folder, not an archive");
  Write(app_ / "unrar.dll" / "held", "a folder that no file can replace");
  Write(app_ / "unrar.dll" / "sub" / "held", "kept");
  f_.form().Button2.Click();
  EXPECT_EQ(Read(app_ / "pic.rar"), "new pic.rar");
  EXPECT_TRUE(fs::is_directory(app_ / "unrar.dll"));
  EXPECT_EQ(Read(app_ / "lsexcel.rar"), "new lsexcel.rar");  // the next row still made
  // The last row is checked too, so the unrar.dll failure did not end the run.
  EXPECT_EQ(Read(app_ / "分类目录表.rar"), "new 分类目录表.rar");
}

}  // namespace
}  // namespace pdremo
