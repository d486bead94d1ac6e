#include "platform/win/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/win/host_io.h"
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
  const auto folder = files_->OpenFolder("C:\\APP\\Pic");
  ASSERT_NE(folder, nullptr);
  std::map<std::string, std::uint32_t> attributes;
  for (const FolderEntry& entry : folder->List()) attributes[entry.name] = entry.attributes;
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
  EXPECT_EQ(files_->OpenFolder("C:\\App\\pic\\plain.txt"), nullptr);
  EXPECT_EQ(files_->OpenFolder("C:\\App\\none"), nullptr);
  EXPECT_EQ(files_->OpenFolder("C:\\App\\pic\\link"), nullptr);  // never followed
  EXPECT_EQ(folder->OpenFolder("link"), nullptr);
  const auto sub = folder->OpenFolder("sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->List().size(), 3u);  // ".", ".." and kept.txt
}

TEST_F(FilesTest, ClearsAndSetsReadOnlyAndDeletesOnlyWhatIsNotReadOnly) {
  const auto folder = files_->OpenFolder("C:\\App\\pic");
  ASSERT_NE(folder, nullptr);
  const std::string ro = app_ + "/pic/ro.txt";
  EXPECT_FALSE(files_->DeleteFile("C:\\App\\pic\\ro.txt"));
  EXPECT_FALSE(folder->DeleteFile("ro.txt"));
  EXPECT_TRUE(folder->SetAttributes("ro.txt", 0));
  EXPECT_EQ(ModeOf(ro), 0644);
  EXPECT_TRUE(folder->SetAttributes(".hdir", kAttrDirectory));
  EXPECT_EQ(ModeOf(app_ + "/pic/.hdir"), 0755);
  EXPECT_TRUE(folder->SetAttributes("plain.txt", kAttrReadOnly | kAttrArchive));
  EXPECT_EQ(ModeOf(app_ + "/pic/plain.txt"), 0444);
  EXPECT_TRUE(folder->SetAttributes("link", kAttrReadOnly));
  EXPECT_EQ(ModeOf(app_ + "/pic/sub"), 0755);  // the link's target keeps its mode
  EXPECT_FALSE(folder->SetAttributes("none", 0));
  EXPECT_FALSE(folder->SetAttributes("RO.TXT", 0));  // an entry by its exact name only

  EXPECT_TRUE(files_->DeleteFile("C:\\App\\pic\\RO.txt"));
  EXPECT_FALSE(files_->FileExists("C:\\App\\pic\\ro.txt"));
  EXPECT_FALSE(files_->DeleteFile("C:\\App\\pic\\ro.txt"));
  EXPECT_FALSE(folder->DeleteFile("plain.txt"));  // now read-only
}

// An open folder takes a name as one entry of its own, never as a path.
TEST_F(FilesTest, AnOpenFolderActsOnlyOnItsOwnEntries) {
  WriteFile(app_ + "/victim.txt", "victim");
  WriteFile(app_ + "/pic/..\\victim.txt", "an entry of pic");
  const auto folder = files_->OpenFolder("C:\\App\\pic");
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(folder->SetAttributes("..\\victim.txt", kAttrReadOnly));
  EXPECT_EQ(ModeOf(app_ + "/victim.txt"), 0644);
  EXPECT_TRUE(folder->SetAttributes("..\\victim.txt", 0));
  EXPECT_TRUE(folder->DeleteFile("..\\victim.txt"));
  EXPECT_EQ(ReadFile(app_ + "/victim.txt"), "victim");

  // Names that are no entry of the folder: itself, its parent, and paths.
  for (const char* name : {"", ".", "..", "sub/kept.txt", "../pic", "/"}) {
    EXPECT_FALSE(folder->SetAttributes(name, kAttrReadOnly)) << name;
    EXPECT_FALSE(folder->DeleteFile(name)) << name;
    EXPECT_EQ(folder->OpenFolder(name), nullptr) << name;
    EXPECT_FALSE(folder->RemoveFolder(name)) << name;
  }
  EXPECT_EQ(ReadFile(app_ + "/pic/sub/kept.txt"), "kept");
  EXPECT_EQ(ModeOf(app_ + "/pic"), 0755);
  EXPECT_EQ(ListNames(app_ + "/pic"), ".hdir .hidden link plain.txt ro.txt sub");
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

TEST_F(FilesTest, ACopyLeavesAReadOnlyTargetAsItIs) {
  WriteFile(app_ + "/path/VLQM.xml", "new");
  WriteFile(app_ + "/VLQM.xml", "old");
  chmod((app_ + "/VLQM.xml").c_str(), 0444);
  EXPECT_FALSE(files_->CopyFile("C:\\App\\path\\VLQM.xml", "C:\\App\\VLQM.xml"));
  EXPECT_EQ(ReadFile(app_ + "/VLQM.xml"), "old");
  EXPECT_EQ(ModeOf(app_ + "/VLQM.xml"), 0444);
  EXPECT_EQ(ListNames(app_), "VLQM.xml path pic");
}

// A replacement killed while it writes, in a process of its own: `written` tells the parent
// that its temporary file is there.
pid_t StartReplacementThatHangs(const std::string& path, int written) {
  const pid_t pid = fork();
  if (pid == 0) {
    ReplaceHostFile(path, 0644, [&](int fd) {
      const bool ok = WriteAll(fd, "part of the new content");
      WriteAll(written, "w");
      for (;;) pause();
      return ok;
    });
    _exit(0);
  }
  return pid;
}

TEST_F(FilesTest, TheNextCopyRemovesWhatAKilledCopyLeftBehind) {
  WriteFile(app_ + "/path/VLQM.xml", "new");
  WriteFile(app_ + "/VLQM.xml", "old");
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t killed = StartReplacementThatHangs(app_ + "/VLQM.xml", pipe_fds[1]);
  char byte;
  ASSERT_EQ(read(pipe_fds[0], &byte, 1), 1);
  const std::string left = ListNames(app_);
  ASSERT_NE(left.find(".VLQM.xml."), std::string::npos) << left;
  kill(killed, SIGKILL);
  ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
  EXPECT_EQ(ListNames(app_), left);  // what the killed copy left behind

  // A replacement still at work keeps its temporary file while a copy goes on beside it.
  const pid_t working = StartReplacementThatHangs(app_ + "/VLQM.xml", pipe_fds[1]);
  ASSERT_EQ(read(pipe_fds[0], &byte, 1), 1);
  EXPECT_TRUE(files_->CopyFile("C:\\App\\path\\VLQM.xml", "C:\\App\\VLQM.xml"));
  EXPECT_EQ(ReadFile(app_ + "/VLQM.xml"), "new");
  const std::string beside = ListNames(app_);
  EXPECT_NE(beside.find(".VLQM.xml."), std::string::npos) << beside;
  EXPECT_NE(beside, left);
  kill(working, SIGKILL);
  ASSERT_EQ(waitpid(working, nullptr, 0), working);
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  EXPECT_TRUE(files_->CopyFile("C:\\App\\path\\VLQM.xml", "C:\\App\\VLQM.xml"));
  EXPECT_EQ(ListNames(app_), "VLQM.xml path pic");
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
