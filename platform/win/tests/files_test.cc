#include "platform/win/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/win/testing/temp_dir.h"

namespace pdremo::win {
namespace {

using testing::ListNames;
using testing::MakeFolder;
using testing::MakePrefix;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class FilesTest : public ::testing::Test {
 protected:
  FilesTest()
      : prefix_(MakePrefix(dir_)),
        app_(prefix_ + "/drive_c/App"),
        files_(MakePosixFiles(MakePosixPaths(prefix_))) {
    MakeFolder(app_ + "/pic/sub");
    MakeFolder(app_ + "/pic/.hdir");
    WriteFile(app_ + "/pic/plain.txt", "plain");
    WriteFile(app_ + "/pic/.hidden", "");
    WriteFile(app_ + "/pic/ro.txt", "");
    WriteFile(app_ + "/pic/sub/kept.txt", "kept");
    chmod((app_ + "/pic/ro.txt").c_str(), 0444);
    chmod((app_ + "/pic/.hdir").c_str(), 0555);
    std::filesystem::create_directory_symlink("sub", app_ + "/pic/link");
  }

  TempDir dir_;
  std::string prefix_;
  std::string app_;
  std::unique_ptr<Files> files_;
};

TEST_F(FilesTest, ListsEntriesWithTheirAttributesAndALinkAsAPlainEntry) {
  const auto entries = files_->ListFolder("C:\\APP\\Pic");
  ASSERT_TRUE(entries.has_value());
  std::map<std::string, std::uint32_t> attributes;
  for (const FolderEntry& entry : *entries) attributes[entry.name] = entry.attributes;
  const std::map<std::string, std::uint32_t> expected = {
      {".", kAttrDirectory},
      {"..", kAttrDirectory},
      {".hdir", kAttrDirectory | kAttrHidden | kAttrReadOnly},
      {".hidden", kAttrArchive | kAttrHidden},
      {"link", kAttrArchive},
      {"plain.txt", kAttrArchive},
      {"ro.txt", kAttrArchive | kAttrReadOnly},
      {"sub", kAttrDirectory},
  };
  EXPECT_EQ(attributes, expected);
  EXPECT_FALSE(files_->ListFolder("C:\\App\\pic\\plain.txt").has_value());
  EXPECT_FALSE(files_->ListFolder("C:\\App\\none").has_value());
}

TEST_F(FilesTest, ClearsAndSetsReadOnlyAndDeletesOnlyWhatIsNotReadOnly) {
  const std::string ro = app_ + "/pic/ro.txt";
  EXPECT_FALSE(files_->DeleteFile("C:\\App\\pic\\ro.txt"));
  EXPECT_TRUE(files_->SetAttributes("C:\\App\\pic\\RO.TXT", 0));
  EXPECT_EQ(ModeOf(ro), 0644);
  EXPECT_TRUE(files_->SetAttributes("C:\\App\\pic\\.hdir", kAttrDirectory));
  EXPECT_EQ(ModeOf(app_ + "/pic/.hdir"), 0755);
  EXPECT_TRUE(files_->SetAttributes("C:\\App\\pic\\plain.txt", kAttrReadOnly | kAttrArchive));
  EXPECT_EQ(ModeOf(app_ + "/pic/plain.txt"), 0444);
  EXPECT_TRUE(files_->SetAttributes("C:\\App\\pic\\link", kAttrReadOnly));
  EXPECT_EQ(ModeOf(app_ + "/pic/sub"), 0755);  // the link's target keeps its mode
  EXPECT_FALSE(files_->SetAttributes("C:\\App\\pic\\none", 0));

  EXPECT_TRUE(files_->DeleteFile("C:\\App\\pic\\ro.txt"));
  EXPECT_FALSE(files_->FileExists("C:\\App\\pic\\ro.txt"));
  EXPECT_FALSE(files_->DeleteFile("C:\\App\\pic\\ro.txt"));
}

TEST_F(FilesTest, DeletesALinkItselfAndRemovesOnlyEmptyFolders) {
  EXPECT_FALSE(files_->DeleteFile("C:\\App\\pic\\sub"));
  EXPECT_TRUE(files_->DeleteFile("C:\\App\\pic\\link"));
  EXPECT_EQ(ListNames(app_ + "/pic/sub"), "kept.txt");
  EXPECT_FALSE(files_->RemoveFolder("C:\\App\\pic\\sub"));
  EXPECT_TRUE(files_->DeleteFile("C:\\App\\pic\\sub\\kept.txt"));
  EXPECT_TRUE(files_->RemoveFolder("C:\\App\\pic\\SUB"));
  EXPECT_FALSE(files_->RemoveFolder("C:\\App\\pic\\plain.txt"));
  EXPECT_EQ(ListNames(app_ + "/pic"), ".hdir .hidden plain.txt ro.txt");
}

TEST_F(FilesTest, CopiesOverATargetButNeverIntoAMissingFolder) {
  MakeFolder(app_ + "/path");
  WriteFile(app_ + "/path/Pdorvek.exe", "new program");
  chmod((app_ + "/path/Pdorvek.exe").c_str(), 0755);
  WriteFile(app_ + "/Pdorvek.exe", "old program, longer than the new one");

  const std::string host_source =
      app_ + "/path\\PDORVEK.exe";  // a host path as the caller forms it
  EXPECT_TRUE(files_->CopyFile(host_source, "C:\\App\\pdorvek.EXE"));
  EXPECT_EQ(ReadFile(app_ + "/Pdorvek.exe"), "new program");
  EXPECT_EQ(ModeOf(app_ + "/Pdorvek.exe"), 0755);
  EXPECT_TRUE(files_->CopyFile(host_source, "C:\\App\\pnalu.exe"));  // a new target
  EXPECT_EQ(ReadFile(app_ + "/pnalu.exe"), "new program");

  EXPECT_FALSE(files_->CopyFile(host_source, "C:\\App\\lsexcel\\x.xls"));
  EXPECT_FALSE(std::filesystem::exists(app_ + "/lsexcel"));
  EXPECT_FALSE(files_->CopyFile("C:\\App\\path\\none.exe", "C:\\App\\Pdorvek.exe"));
  EXPECT_FALSE(files_->CopyFile("C:\\App\\path", "C:\\App\\Pdorvek.exe"));
  EXPECT_FALSE(files_->CopyFile(host_source, "C:\\App\\pic"));
  EXPECT_EQ(ReadFile(app_ + "/Pdorvek.exe"), "new program");
  EXPECT_EQ(ListNames(app_), "Pdorvek.exe path pic pnalu.exe");  // no temporary file left
}

TEST_F(FilesTest, TellsFilesFromFoldersAndKnowsTheRunningProgram) {
  EXPECT_TRUE(files_->FileExists("c:\\app\\PIC\\Plain.txt"));
  EXPECT_FALSE(files_->FileExists("C:\\App\\pic"));
  EXPECT_FALSE(files_->FileExists("C:\\App\\none.txt"));

  const std::string self = files_->ModuleFileName();
  EXPECT_EQ(self.front(), '/');
  EXPECT_TRUE(std::filesystem::equivalent(self, "/proc/self/exe"));
}

}  // namespace
}  // namespace pdremo::win
