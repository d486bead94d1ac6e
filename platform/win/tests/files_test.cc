#include "platform/win/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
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

using testing::Immutable;
using testing::ListNames;
using testing::MakeFolder;
using testing::MakePrefix;
using testing::ModeOf;
using testing::Mount;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// An entry named by hand, as by a caller that did not list the folder.
FolderEntry Named(std::string_view name) {
  FolderEntry entry;
  entry.name = name;
  return entry;
}

bool SetAttributes(Folder& folder, std::string_view name, std::uint32_t attributes) {
  FolderEntry entry = Named(name);
  return folder.SetAttributes(entry, attributes);
}

// The entry as the folder lists it, as a walk takes it.
FolderEntry Listed(Folder& folder, std::string_view name) {
  for (FolderEntry& entry : folder.List()) {
    if (entry.name == name) return entry;
  }
  ADD_FAILURE() << name << " is not listed";
  return Named(name);
}

// Each path's mode, link count and content (a folder's names), so that a change shows.
std::map<std::string, std::string> StateOf(const std::vector<std::string>& paths) {
  std::map<std::string, std::string> state;
  for (const std::string& path : paths) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    state[path] = std::to_string(st.st_mode) + " " + std::to_string(st.st_nlink) + " " +
                  (S_ISDIR(st.st_mode) ? ListNames(path) : ReadFile(path));
  }
  return state;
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
  EXPECT_EQ(folder->OpenFolder(Named("link")), nullptr);
  const auto sub = folder->OpenFolder(Named("sub"));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->List().size(), 3u);  // ".", ".." and kept.txt
}

TEST_F(FilesTest, ClearsAndSetsReadOnlyAndDeletesOnlyWhatIsNotReadOnly) {
  const auto folder = files_->OpenFolder("C:\\App\\pic");
  ASSERT_NE(folder, nullptr);
  const std::string ro = app_ + "/pic/ro.txt";
  EXPECT_FALSE(files_->DeleteFile("C:\\App\\pic\\ro.txt"));
  EXPECT_FALSE(folder->DeleteFile(Named("ro.txt")));
  EXPECT_TRUE(SetAttributes(*folder, "ro.txt", 0));
  EXPECT_EQ(ModeOf(ro), 0644);
  EXPECT_TRUE(SetAttributes(*folder, ".hdir", kAttrDirectory));
  EXPECT_EQ(ModeOf(app_ + "/pic/.hdir"), 0755);
  EXPECT_TRUE(SetAttributes(*folder, "plain.txt", kAttrReadOnly | kAttrArchive));
  EXPECT_EQ(ModeOf(app_ + "/pic/plain.txt"), 0444);
  EXPECT_TRUE(SetAttributes(*folder, "link", kAttrReadOnly));
  EXPECT_EQ(ModeOf(app_ + "/pic/sub"), 0755);  // the link's target keeps its mode
  EXPECT_FALSE(SetAttributes(*folder, "none", 0));
  EXPECT_FALSE(SetAttributes(*folder, "RO.TXT", 0));  // an entry by its exact name only

  EXPECT_TRUE(files_->DeleteFile("C:\\App\\pic\\RO.txt"));
  EXPECT_FALSE(files_->FileExists("C:\\App\\pic\\ro.txt"));
  EXPECT_FALSE(files_->DeleteFile("C:\\App\\pic\\ro.txt"));
  EXPECT_FALSE(folder->DeleteFile(Named("plain.txt")));  // now read-only
}

// An open folder takes a name as one entry of its own, never as a path.
TEST_F(FilesTest, AnOpenFolderActsOnlyOnItsOwnEntries) {
  WriteFile(app_ + "/victim.txt", "victim");
  WriteFile(app_ + "/pic/..\\victim.txt", "an entry of pic");
  const auto folder = files_->OpenFolder("C:\\App\\pic");
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(SetAttributes(*folder, "..\\victim.txt", kAttrReadOnly));
  EXPECT_EQ(ModeOf(app_ + "/victim.txt"), 0644);
  EXPECT_TRUE(SetAttributes(*folder, "..\\victim.txt", 0));
  EXPECT_TRUE(folder->DeleteFile(Named("..\\victim.txt")));
  EXPECT_EQ(ReadFile(app_ + "/victim.txt"), "victim");

  // Names that are no entry of the folder: itself, its parent, and paths.
  for (const char* name : {"", ".", "..", "sub/kept.txt", "../pic", "/"}) {
    EXPECT_FALSE(SetAttributes(*folder, name, kAttrReadOnly)) << name;
    EXPECT_FALSE(folder->DeleteFile(Named(name))) << name;
    EXPECT_EQ(folder->OpenFolder(Named(name)), nullptr) << name;
    EXPECT_FALSE(folder->RemoveFolder(Named(name))) << name;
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

// Clearing attributes never changes the mode of a file that has another name: that mode is the
// other name's too.
TEST_F(FilesTest, AttributesChangeAModeButNeverOneThatIsShared) {
  const std::string notes = dir_ / "notes.txt";
  WriteFile(notes, "notes");
  chmod(notes.c_str(), 0444);
  ASSERT_EQ(link(notes.c_str(), (app_ + "/pic/hl.txt").c_str()), 0);
  const struct {
    const char* name;
    std::uint32_t attributes;
    mode_t mode;   // after SetAttributes, which succeeds
    bool deleted;  // by the DeleteFile of the same entry that follows
  } cases[] = {
      {"ro.txt", 0, 0644, true},
      {"plain.txt", kAttrReadOnly | kAttrArchive, 0444, false},
      {".hdir", kAttrDirectory, 0755, false},
      {"sub", kAttrDirectory, 0755, false},
      {"hl.txt", 0, 0444, true},  // only this name goes
  };
  const auto folder = files_->OpenFolder("C:\\App\\pic");
  ASSERT_NE(folder, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FolderEntry entry = Listed(*folder, c.name);
    EXPECT_TRUE(folder->SetAttributes(entry, c.attributes));
    EXPECT_EQ(ModeOf(app_ + "/pic/" + c.name), c.mode);
    EXPECT_EQ(folder->DeleteFile(entry), c.deleted);
  }
  EXPECT_EQ(ModeOf(notes), 0444);
  EXPECT_EQ(ReadFile(notes), "notes");
  EXPECT_EQ(std::filesystem::hard_link_count(notes), 1u);
}

// Clearing attributes asks the host only where it changes a mode: on an immutable file, whose
// mode nothing may change, clearing what is already clear succeeds, and its deletion is refused.
TEST_F(FilesTest, AttributesThatChangeNoModeAskNothingOfTheHost) {
  const std::string path = app_ + "/pic/frozen.txt";
  WriteFile(path, "frozen");
  Immutable frozen(path);
  if (!frozen.ok()) GTEST_SKIP() << "immutable files are not available here";
  const auto folder = files_->OpenFolder("C:\\App\\pic");
  ASSERT_NE(folder, nullptr);
  FolderEntry entry = Listed(*folder, "frozen.txt");
  EXPECT_TRUE(folder->SetAttributes(entry, 0));
  EXPECT_EQ(ModeOf(path), 0644);
  EXPECT_FALSE(folder->DeleteFile(entry));
  EXPECT_EQ(ReadFile(path), "frozen");
}

// A folder bound from outside, a tmpfs and a file bound from outside, inside the folder: no
// call enters, changes or removes them, and a mount point is not opened for a walk by its path.
TEST_F(FilesTest, AnEntryOnAnotherFileSystemIsNeverEnteredChangedOrRemoved) {
  const std::string outside = dir_ / "outside";
  WriteFile(outside + "/ro.txt", "outside");
  chmod((outside + "/ro.txt").c_str(), 0444);
  MakeFolder(app_ + "/pic/bind");
  MakeFolder(app_ + "/pic/tmp");
  WriteFile(app_ + "/pic/bound.txt", "");
  Mount bind(outside, app_ + "/pic/bind");
  if (!bind.ok()) GTEST_SKIP() << "mounts need root";
  Mount tmp("", app_ + "/pic/tmp");
  Mount file(outside + "/ro.txt", app_ + "/pic/bound.txt");
  ASSERT_TRUE(tmp.ok() && file.ok());
  WriteFile(app_ + "/pic/tmp/in_tmpfs.txt", "tmpfs");
  chmod((app_ + "/pic/tmp/in_tmpfs.txt").c_str(), 0444);
  chmod((app_ + "/pic/tmp").c_str(), 0555);
  chmod(outside.c_str(), 0555);
  const std::vector<std::string> watched = {outside, outside + "/ro.txt", app_ + "/pic/tmp",
                                            app_ + "/pic/tmp/in_tmpfs.txt"};
  const auto before = StateOf(watched);

  const auto folder = files_->OpenFolder("C:\\App\\pic");
  ASSERT_NE(folder, nullptr);
  for (const char* name : {"bind", "tmp", "bound.txt"}) {
    SCOPED_TRACE(name);
    for (FolderEntry entry : {Listed(*folder, name), Named(name)}) {
      EXPECT_FALSE(folder->SetAttributes(entry, entry.attributes & kAttrDirectory));
      EXPECT_EQ(folder->OpenFolder(entry), nullptr);
      EXPECT_FALSE(folder->DeleteFile(entry));
      EXPECT_FALSE(folder->RemoveFolder(entry));
    }
  }
  EXPECT_EQ(files_->OpenFolder("C:\\App\\pic\\bind"), nullptr);
  EXPECT_EQ(files_->OpenFolder("C:\\App\\pic\\tmp"), nullptr);
  EXPECT_EQ(StateOf(watched), before);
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

// Run by root, a copy keeps the owner of the file it replaces; a link in its place is replaced
// itself, and the other user's file it leads to gives the copy no owner.
TEST_F(FilesTest, ACopyTakesTheOwnerOfTheFileItReplacesButNotOfWhatALinkLeadsTo) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  WriteFile(app_ + "/path/Pdorvek.exe", "new program");
  const std::string victim = dir_ / "victim/x";
  WriteFile(victim, "the victim's");
  ASSERT_EQ(chown(victim.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  std::filesystem::create_symlink(victim, app_ + "/Pdorvek.exe");
  WriteFile(app_ + "/pnalu.exe", "old program");
  ASSERT_EQ(chown((app_ + "/pnalu.exe").c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  EXPECT_TRUE(files_->CopyFile("C:\\App\\path\\Pdorvek.exe", "C:\\App\\Pdorvek.exe"));
  EXPECT_TRUE(files_->CopyFile("C:\\App\\path\\Pdorvek.exe", "C:\\App\\pnalu.exe"));
  struct stat st;
  ASSERT_EQ(lstat((app_ + "/Pdorvek.exe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(ReadFile(app_ + "/Pdorvek.exe"), "new program");
  ASSERT_EQ(lstat((app_ + "/pnalu.exe").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  ASSERT_EQ(lstat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(ReadFile(victim), "the victim's");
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

// Under a leftover's name lies a named pipe that a writer waits on: the look for leftovers
// never opens it, so the writer keeps waiting, and the pipe stays.
TEST_F(FilesTest, ALeftoverNameThatIsNoRegularFileIsNeverOpened) {
  WriteFile(app_ + "/path/VLQM.xml", "new");
  const std::string pipe = app_ + "/.VLQM.xml.~pdremo-abcdef";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
    _exit(fd < 0 ? 1 : 0);
  }
  EXPECT_TRUE(files_->CopyFile("C:\\App\\path\\VLQM.xml", "C:\\App\\VLQM.xml"));
  EXPECT_EQ(ReadFile(app_ + "/VLQM.xml"), "new");
  usleep(200 * 1000);
  EXPECT_EQ(waitpid(writer, nullptr, WNOHANG), 0) << "the pipe was opened for reading";
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // lets it go
  ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
  close(reader);
  struct stat st;
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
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
