// The calls by which a walk deletes what a folder holds: the listing that takes a file's type
// from the folder alone, and the deletion that clears a file's attributes only where deleting
// it alone fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/files.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo::win {
namespace {

using testing::Immutable;
using testing::MakeFolder;
using testing::MakePrefix;
using testing::ModeOf;
using testing::Mount;
using testing::ReadFile;
using testing::SealedFolder;
using testing::TempDir;
using testing::WriteFile;

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry named as `entries` gives it, or the name alone when it is not among them.
FolderEntry Find(const std::vector<FolderEntry>& entries, std::string_view name) {
  for (const FolderEntry& entry : entries) {
    if (entry.name == name) return entry;
  }
  FolderEntry named;
  named.name = name;
  return named;
}

// How a caller came by the entries it deletes.
enum class Source { kListToDelete, kList, kName };

const char* NameOf(Source source) {
  switch (source) {
    case Source::kListToDelete:
      return "ListToDelete";
    case Source::kList:
      return "List";
    case Source::kName:
      return "name";
  }
  return "";
}

std::vector<FolderEntry> EntriesFrom(Folder& folder, Source source) {
  switch (source) {
    case Source::kListToDelete:
      return folder.ListToDelete();
    case Source::kList:
      return folder.List();
    case Source::kName:
      break;
  }
  return {};
}

// In C:\App\pic: a read-only file, a plain one, a read-only named pipe, a link to a folder
// outside, a second name of a read-only file outside, and a read-only empty folder.
class FolderDeletionTest : public ::testing::Test {
 protected:
  FolderDeletionTest()
      : prefix_(MakePrefix(dir_)),
        pic_(prefix_ + "/drive_c/App/pic"),
        notes_(dir_ / "notes.txt"),
        target_(dir_ / "target"),
        files_(MakePosixFiles(MakePosixPaths(prefix_))) {
    WriteFile(notes_, "notes");
    chmod(notes_.c_str(), 0444);
    MakeFolder(target_);
    MakeEntries(pic_);
  }

  void MakeEntries(const std::string& folder) {
    WriteFile(folder + "/ro.txt", "read-only");
    chmod((folder + "/ro.txt").c_str(), 0444);
    WriteFile(folder + "/plain.txt", "plain");
    ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0444), 0);
    std::filesystem::create_directory_symlink(target_, folder + "/link");
    std::filesystem::create_hard_link(notes_, folder + "/hl.txt");
    MakeFolder(folder + "/rodir");
    chmod((folder + "/rodir").c_str(), 0555);
  }

  TempDir dir_;
  std::string prefix_;
  std::string pic_;
  std::string notes_;
  std::string target_;
  std::unique_ptr<Files> files_;
};

// The same entries in the same order as List; a file's attributes without the read-only that
// only a look at it tells, everything else as List tells it. A call that needs to know more of
// such a file looks it up.
TEST_F(FolderDeletionTest, ListToDeleteListsAsListButLooksOnlyAtFolders) {
  WriteFile(pic_ + "/.hidden", "");
  MakeFolder(pic_ + "/.hdir");
  const auto folder = files_->OpenFolder("C:\\App\\pic");
  ASSERT_NE(folder, nullptr);
  const std::vector<FolderEntry> listed = folder->List();
  const std::vector<FolderEntry> to_delete = folder->ListToDelete();
  ASSERT_EQ(to_delete.size(), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(listed[i].name);
    EXPECT_EQ(to_delete[i].name, listed[i].name);
    const bool is_folder = (listed[i].attributes & kAttrDirectory) != 0;
    EXPECT_EQ(to_delete[i].attributes,
              is_folder ? listed[i].attributes : (listed[i].attributes & ~kAttrReadOnly));
  }
  EXPECT_EQ(Find(to_delete, "rodir").attributes, kAttrDirectory | kAttrReadOnly);
  EXPECT_EQ(Find(to_delete, "ro.txt").attributes, kAttrArchive);

  EXPECT_FALSE(folder->DeleteFile(Find(to_delete, "ro.txt")));  // read-only, as a look shows
  EXPECT_EQ(folder->OpenFolder(Find(to_delete, "plain.txt")), nullptr);
  FolderEntry pipe = Find(to_delete, "pipe");
  EXPECT_TRUE(folder->SetAttributes(pipe, 0));
  EXPECT_EQ(ModeOf(pic_ + "/pipe"), 0644);
  FolderEntry shared = Find(to_delete, "hl.txt");
  EXPECT_TRUE(folder->SetAttributes(shared, 0));
  EXPECT_EQ(ModeOf(notes_), 0444);
  EXPECT_NE(folder->OpenFolder(Find(to_delete, "rodir")), nullptr);
}

// A file, a named pipe or a link goes whatever its mode, and only its name: a second name and
// what a link leads to stay as they were. A folder, a missing entry and a name that is no
// entry stay too, a folder with its mode.
TEST_F(FolderDeletionTest, DeletesAFileWhateverItsModeAndNothingElse) {
  const struct {
    const char* name;
    bool deleted;
  } cases[] = {
      {"ro.txt", true}, {"plain.txt", true}, {"pipe", true}, {"hl.txt", true}, {"link", true},
      {"rodir", false}, {"", false},         {".", false},   {"..", false},
  };
  for (Source source : {Source::kListToDelete, Source::kList, Source::kName}) {
    SCOPED_TRACE(NameOf(source));
    const std::string path = pic_ + "/" + NameOf(source);
    MakeEntries(path);
    const auto folder = files_->OpenFolder(path);
    ASSERT_NE(folder, nullptr);
    const std::vector<FolderEntry> entries = EntriesFrom(*folder, source);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(folder->DeleteFileClearingAttributes(Find(entries, c.name)), c.deleted);
      EXPECT_EQ(Exists(path + "/" + c.name), !c.deleted);
    }
    EXPECT_FALSE(folder->DeleteFileClearingAttributes(Find(entries, "none")));
    EXPECT_EQ(ModeOf(path + "/rodir"), 0555);
  }
  EXPECT_EQ(ModeOf(notes_), 0444);
  EXPECT_EQ(std::filesystem::hard_link_count(notes_), 2u);  // its name in pic itself is left
  EXPECT_TRUE(std::filesystem::is_directory(target_));
}

// In a folder that keeps its entries, a file cannot go: it is left with its attributes
// cleared, as clearing them and then failing to delete it leaves it, but a file with another
// name keeps its mode, and a folder is not changed.
TEST_F(FolderDeletionTest, AFileThatCannotGoIsLeftWithItsAttributesCleared) {
  SealedFolder sealed(pic_);
  if (!sealed.ok()) GTEST_SKIP() << "this file system cannot keep a folder's entries";
  const struct {
    const char* name;
    mode_t mode;  // before and after
    mode_t left;
  } cases[] = {
      {"ro.txt", 0444, 0644}, {"plain.txt", 0644, 0644}, {"pipe", 0444, 0644},
      {"hl.txt", 0444, 0444}, {"rodir", 0555, 0555},
  };
  for (Source source : {Source::kListToDelete, Source::kList, Source::kName}) {
    SCOPED_TRACE(NameOf(source));
    for (const auto& c : cases) chmod((pic_ + "/" + c.name).c_str(), c.mode);
    const auto folder = files_->OpenFolder("C:\\App\\pic");
    ASSERT_NE(folder, nullptr);
    const std::vector<FolderEntry> entries = EntriesFrom(*folder, source);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_FALSE(folder->DeleteFileClearingAttributes(Find(entries, c.name)));
      EXPECT_EQ(ModeOf(pic_ + "/" + c.name), c.left);
    }
  }
  EXPECT_EQ(ReadFile(pic_ + "/ro.txt"), "read-only");
  EXPECT_EQ(std::filesystem::hard_link_count(notes_), 2u);
}

// Run by root: an immutable read-only file, whose mode cannot be cleared either, and a file
// bound from outside, which is on another file system, stay as they are, and so does what is
// bound there.
TEST_F(FolderDeletionTest, AnImmutableFileAndAFileBoundFromOutsideStayAsTheyAre) {
  const std::string outside = dir_ / "outside.txt";
  WriteFile(outside, "outside");
  chmod(outside.c_str(), 0444);
  WriteFile(pic_ + "/bound.txt", "");
  Mount bound(outside, pic_ + "/bound.txt");
  if (!bound.ok()) GTEST_SKIP() << "mounts need root";
  Immutable frozen(pic_ + "/ro.txt");
  ASSERT_TRUE(frozen.ok());
  for (Source source : {Source::kListToDelete, Source::kList, Source::kName}) {
    SCOPED_TRACE(NameOf(source));
    const auto folder = files_->OpenFolder("C:\\App\\pic");
    ASSERT_NE(folder, nullptr);
    const std::vector<FolderEntry> entries = EntriesFrom(*folder, source);
    EXPECT_FALSE(folder->DeleteFileClearingAttributes(Find(entries, "ro.txt")));
    EXPECT_FALSE(folder->DeleteFileClearingAttributes(Find(entries, "bound.txt")));
  }
  EXPECT_EQ(ModeOf(pic_ + "/ro.txt"), 0444);
  EXPECT_EQ(ReadFile(pic_ + "/ro.txt"), "read-only");
  EXPECT_EQ(ModeOf(outside), 0444);
  EXPECT_EQ(ReadFile(pic_ + "/bound.txt"), "outside");  // still bound there
}

}  // namespace
}  // namespace pdremo::win
