// The folder-tree deletion on real trees in temporary folders.
#include "filerefresh/delete_folder_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo {
namespace {

namespace fs = std::filesystem;

// Every entry under `root` but `left_out` and what it holds: a file's content and mode, a
// folder's mode, a link's target. Links are not followed.
std::map<std::string, std::string> Snapshot(const fs::path& root, const fs::path& left_out = {}) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    if (path == left_out) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    lstat(path.c_str(), &st);
    std::string what = std::to_string(st.st_mode);
    if (it->is_symlink()) {
      what += " -> " + fs::read_symlink(path).string();
    } else if (it->is_regular_file()) {
      what += " " + win::testing::ReadFile(path.string());
    }
    entries[path.string()] = what;
  }
  return entries;
}

// A prefix with the application folder C:\App; `Make` builds entries under it.
class DeleteFolderTreeTest : public ::testing::Test {
 protected:
  DeleteFolderTreeTest()
      : prefix_(win::testing::MakePrefix(temp_)),
        root_(prefix_ + "/drive_c/App"),
        files_(win::MakePosixFiles(win::MakePosixPaths(prefix_))) {
    win::testing::MakeFolder(root_.string());
  }

  fs::path Make(const fs::path& relative, bool folder = false) {
    fs::path path = root_ / relative;
    if (folder) {
      win::testing::MakeFolder(path.string());
    } else {
      win::testing::WriteFile(path.string(), "x " + relative.string());
    }
    return path;
  }

  win::testing::TempDir temp_;
  std::string prefix_;
  fs::path root_;
  std::unique_ptr<win::Files> files_;
};

TEST_F(DeleteFolderTreeTest, RemovesAWholeTreeWithReadOnlyAndHiddenEntries) {
  fs::path tree = Make("tree", true);
  EXPECT_TRUE(DeleteFolderTree(*files_, Make("empty", true).string()));
  EXPECT_FALSE(fs::exists(root_ / "empty"));

  Make("tree/a..b");  // an ordinary name, though it holds two dots in a row
  Make("tree/.hidden/.inner/ro.txt");
  Make("tree/ro_folder/file.txt");
  Make("tree/ro_folder/deeper/.h");
  chmod((tree / ".hidden/.inner/ro.txt").c_str(), 0444);
  chmod((tree / "ro_folder/file.txt").c_str(), 0444);
  chmod((tree / "ro_folder").c_str(), 0555);
  chmod((tree / ".hidden").c_str(), 0555);
  EXPECT_TRUE(DeleteFolderTree(*files_, "C:\\App\\TREE"));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(root_));  // never the parent
}

TEST_F(DeleteFolderTreeTest, LeavesAFileOrANameThatIsNotThereAlone) {
  fs::path file = Make("pic.rar");
  EXPECT_FALSE(DeleteFolderTree(*files_, file.string()));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(DeleteFolderTree(*files_, (root_ / "nothing").string()));
}

// Linux names that Windows cannot hold, each placed where joining it to the folder's path and
// parsing the result again would reach something outside the folder. Each goes as the entry
// it is, and nothing outside C:\App\pic changes.
TEST_F(DeleteFolderTreeTest, AHostileNameIsDeletedAsTheEntryItIs) {
  const struct {
    const char* what;
    std::vector<std::string> files;    // under pic
    std::vector<std::string> folders;  // under pic, each with a file "keep.txt"
  } cases[] = {
      {"a file that names its parent's sibling", {"..\\victim.txt", ".\\..\\victim.txt"}, {}},
      {"a folder that names its parent's sibling", {}, {"..\\vdir"}},
      {"a file that climbs out of a sub-folder", {"sub\\..\\..\\victim.txt"}, {"sub"}},
      {"a file that climbs to the drive", {"..\\..\\..\\victim.txt"}, {}},
      {"a folder that names its own folder", {}, {".\\", ".\\."}},
      {"a folder that names its parent", {}, {"..\\", "..\\."}},
      {"drive letters and wildcards", {"C:\\victim.txt", "c:", "*.*", "?\"<>|"}, {"C:"}},
      {"a line break", {"..\\victim.txt\n", "a\nb"}, {"\n..\\vdir"}},
      {"bytes that are no text", {"\xff\xfe", "\x81\\..\\victim.txt", "\xe9..\\victim.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    win::testing::TempDir temp;
    const std::string prefix = win::testing::MakePrefix(temp);
    const fs::path drive = fs::path(prefix) / "drive_c";
    const fs::path app = drive / "App";
    for (const fs::path& victim : {drive / "victim.txt", app / "victim.txt", app / "vdir/keep.txt",
                                   app / "keep.txt", app / "pic.rar"}) {
      win::testing::WriteFile(victim.string(), "victim " + victim.string());
    }
    for (const std::string& folder : c.folders) {
      win::testing::WriteFile((app / "pic" / folder / "keep.txt").string(), "in pic");
    }
    for (const std::string& file : c.files) {
      win::testing::WriteFile((app / "pic" / file).string(), "in pic");
      chmod((app / "pic" / file).c_str(), 0444);  // its attributes are cleared by name too
    }
    const auto before = Snapshot(temp.path(), app / "pic");
    auto files = win::MakePosixFiles(win::MakePosixPaths(prefix));
    EXPECT_TRUE(DeleteFolderTree(*files, "C:\\App\\pic"));
    EXPECT_FALSE(fs::exists(app / "pic"));
    EXPECT_EQ(Snapshot(temp.path(), app / "pic"), before);
  }
}

// The folder passed in, or an entry in it, is a symbolic link: the link goes as a link, and
// nothing it leads to changes.
TEST_F(DeleteFolderTreeTest, ALinkIsRemovedAsALinkAndNeverFollowed) {
  const struct {
    const char* what;
    const char* path;    // passed in
    const char* link;    // the link made, under drive C
    const char* target;  // what it leads to ("" for the tree below)
    bool removed;        // the result, and whether the path is gone
  } cases[] = {
      {"a link to a folder outside", "C:\\App\\lsexcel", "App/lsexcel", "../../../outside", true},
      {"the same, named in other letter case", "C:\\App\\LSEXCEL", "App/lsexcel",
       "../../../outside", true},
      {"the package folder as a link", "c:\\qdrdata", "qdrdata", "../../outside", true},
      {"a link to the application folder itself", "C:\\App\\lsexcel", "App/lsexcel", ".", true},
      {"a link to the drive", "C:\\App\\lsexcel", "App/lsexcel", "..", true},
      {"a link to a file", "C:\\App\\pic.rar", "App/pic.rar", "../../../outside/ro.txt", false},
      {"a link that leads nowhere", "C:\\App\\lsexcel", "App/lsexcel", "../../none", false},
      {"links inside the tree", "C:\\App\\pic", "App/pic/up", "..", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    win::testing::TempDir temp;
    const std::string prefix = win::testing::MakePrefix(temp);
    const fs::path drive = fs::path(prefix) / "drive_c";
    const fs::path outside = temp / "outside";
    win::testing::WriteFile((outside / "keep.txt").string(), "outside");
    win::testing::WriteFile((outside / "sub/deep.txt").string(), "outside, deeper");
    win::testing::WriteFile((outside / "ro.txt").string(), "read-only");
    chmod((outside / "ro.txt").c_str(), 0444);
    win::testing::WriteFile((drive / "App/kvt.ini").string(), "settings");
    fs::path link = drive / c.link;
    fs::create_directories(link.parent_path());
    fs::create_symlink(c.target, link);
    fs::path passed = link;
    if (std::string(c.path) == "C:\\App\\pic") {
      fs::create_symlink("../../../../outside", drive / "App/pic/out");
      fs::create_symlink("../../../../outside/ro.txt", drive / "App/pic/ro");
      win::testing::WriteFile((drive / "App/pic/file.txt").string(), "in pic");
      passed = drive / "App/pic";
    }
    ASSERT_EQ(fs::exists(link), std::string(c.target) != "../../none");  // the trap is set
    const auto before = Snapshot(temp.path(), passed);
    auto files = win::MakePosixFiles(win::MakePosixPaths(prefix));
    EXPECT_EQ(DeleteFolderTree(*files, c.path), c.removed);
    EXPECT_EQ(fs::exists(fs::symlink_status(passed)), !c.removed);
    EXPECT_EQ(Snapshot(temp.path(), passed), before);
  }
}

// What a test makes happen during a walk over the real folders.
struct Script {
  std::string refused = {};  // a file that cannot be deleted (the host cannot refuse root)
  std::string listed = {};   // a sub-folder at whose listing `on_listing` runs
  std::function<void()> on_listing = {};
};

// The real folder under a script, its entries listed in name order so that "later" is known.
class ScriptedFolder : public win::FolderWrapper {
 public:
  ScriptedFolder(std::unique_ptr<win::Folder> target, const Script& script, std::string name)
      : FolderWrapper(std::move(target)), script_(script), name_(std::move(name)) {}
  std::vector<win::FolderEntry> ListToDelete() override {
    if (!name_.empty() && name_ == script_.listed) script_.on_listing();
    auto entries = FolderWrapper::ListToDelete();
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
  }
  bool DeleteFileClearingAttributes(const win::FolderEntry& entry) override {
    return entry.name != script_.refused && FolderWrapper::DeleteFileClearingAttributes(entry);
  }
  std::unique_ptr<win::Folder> OpenFolder(const win::FolderEntry& entry) override {
    return Wrap(FolderWrapper::OpenFolder(entry), entry.name);
  }
  std::unique_ptr<win::Folder> OpenParent() override {
    return Wrap(FolderWrapper::OpenParent(), "");
  }

 private:
  std::unique_ptr<win::Folder> Wrap(std::unique_ptr<win::Folder> folder,
                                    const std::string& name) const {
    if (!folder) return nullptr;
    return std::make_unique<ScriptedFolder>(std::move(folder), script_, name);
  }

  const Script& script_;
  std::string name_;
};

class ScriptedFiles : public win::FilesWrapper {
 public:
  ScriptedFiles(win::Files* target, Script script)
      : FilesWrapper(target), script_(std::move(script)) {}
  std::unique_ptr<win::Folder> OpenFolder(std::string_view path) override {
    auto folder = FilesWrapper::OpenFolder(path);
    if (!folder) return nullptr;
    return std::make_unique<ScriptedFolder>(std::move(folder), script_, "");
  }

 private:
  Script script_;
};

TEST_F(DeleteFolderTreeTest, AFileThatCannotBeDeletedEndsTheWalkOfEveryFolderAboveIt) {
  Make("pic/a.jpg");
  Make("pic/m/1.jpg");
  Make("pic/m/2_held.jpg");
  Make("pic/m/3.jpg");
  Make("pic/z.jpg");
  ScriptedFiles files(files_.get(), {.refused = "2_held.jpg"});
  EXPECT_FALSE(DeleteFolderTree(files, (root_ / "pic").string()));
  EXPECT_FALSE(fs::exists(root_ / "pic/a.jpg"));
  EXPECT_FALSE(fs::exists(root_ / "pic/m/1.jpg"));
  EXPECT_TRUE(fs::exists(root_ / "pic/m/2_held.jpg"));
  EXPECT_TRUE(fs::exists(root_ / "pic/m/3.jpg"));
  EXPECT_TRUE(fs::exists(root_ / "pic/z.jpg"));
}

// A file that cannot go, in a folder that keeps its entries: the walk ends at it and leaves it
// as clearing its attributes and failing to delete it leaves it, made writable unless another
// name shares its mode. The walk goes no further, and the files after it keep their modes.
TEST_F(DeleteFolderTreeTest, AFileThatCannotGoIsLeftWithItsAttributesCleared) {
  const fs::path notes = temp_ / "notes.txt";
  win::testing::WriteFile(notes.string(), "notes");
  chmod(notes.c_str(), 0444);
  const struct {
    const char* what;
    bool shared;  // a second name of `notes`
    mode_t left;
  } cases[] = {
      {"a read-only file", false, 0644},
      {"a second name of a read-only file", true, 0444},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path pic = Make(c.shared ? "shared" : "own", true);
    if (c.shared) {
      fs::create_hard_link(notes, pic / "a.jpg");
    } else {
      chmod(Make(pic.filename() / "a.jpg").c_str(), 0444);
    }
    chmod(Make(pic.filename() / "z.jpg").c_str(), 0444);
    win::testing::SealedFolder sealed(pic.string());
    if (!sealed.ok()) GTEST_SKIP() << "this file system cannot keep a folder's entries";
    ScriptedFiles files(files_.get(), {});
    EXPECT_FALSE(DeleteFolderTree(files, pic.string()));
    EXPECT_EQ(fs::status(pic / "a.jpg").permissions(), static_cast<fs::perms>(c.left));
    EXPECT_EQ(fs::status(pic / "z.jpg").permissions(), static_cast<fs::perms>(0444));
  }
  EXPECT_EQ(fs::status(notes).permissions(), static_cast<fs::perms>(0444));
  EXPECT_EQ(win::testing::ReadFile(notes.string()), "notes");
}

// The soft limit of open files, lowered for as long as it lives.
class OpenFilesLimit {
 public:
  explicit OpenFilesLimit(rlim_t files) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = files;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~OpenFilesLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_;
};

// A chain of read-only folders far deeper than the open files allowed, each holding a
// read-only file, made by *at calls since its paths grow longer than a path may be.
TEST_F(DeleteFolderTreeTest, ATreeDeeperThanTheOpenFilesAllowGoesWhole) {
  constexpr int kDepth = 3000;
  int fd = open(Make("pic", true).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < kDepth && fd >= 0; ++level) {
    ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
    const int file = openat(fd, "f.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
    close(file);
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fchmod(fd, 0555);
    close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  close(fd);
  OpenFilesLimit limit(32);
  EXPECT_TRUE(DeleteFolderTree(*files_, "C:\\App\\pic"));
  EXPECT_FALSE(fs::exists(root_ / "pic"));
}

// A folder of the tree moved elsewhere while the walk is in it: the walk does not come back
// up into the folder it now lies in, whose entries bear names of the tree.
TEST_F(DeleteFolderTreeTest, AFolderMovedOutOfTheTreeDuringTheWalkLeadsNowhereElse) {
  Make("pic/a/b/inner.jpg");
  Make("pic/a/z.jpg");
  const fs::path outside = temp_ / "outside";
  win::testing::WriteFile((outside / "z.jpg").string(), "not the tree's");
  ScriptedFiles files(files_.get(), {.listed = "b", .on_listing = [&] {
                                       fs::rename(root_ / "pic/a/b", outside / "b");
                                     }});
  EXPECT_FALSE(DeleteFolderTree(files, (root_ / "pic").string()));
  EXPECT_EQ(win::testing::ReadFile((outside / "z.jpg").string()), "not the tree's");
  EXPECT_TRUE(fs::exists(outside / "b"));
  EXPECT_TRUE(fs::exists(root_ / "pic/a/z.jpg"));
}

// A folder bound from outside in the tree is never entered: it is an entry that cannot go,
// so the walk ends there, as at a file that cannot be deleted. A folder passed in that is a
// mount point is not walked at all.
TEST_F(DeleteFolderTreeTest, AFolderOnAnotherFileSystemEndsTheWalkAndKeepsAllItHolds) {
  const fs::path outside = temp_ / "outside";
  win::testing::WriteFile((outside / "keep.txt").string(), "outside");
  Make("pic/a.jpg");
  Make("pic/m", true);
  Make("pic/z.jpg");
  Make("lsexcel", true);
  win::testing::Mount bound(outside.string(), (root_ / "pic/m").string());
  if (!bound.ok()) GTEST_SKIP() << "mounts need root";
  win::testing::Mount tmpfs("", (root_ / "lsexcel").string());
  ASSERT_TRUE(tmpfs.ok());
  win::testing::WriteFile((root_ / "lsexcel/mine.xls").string(), "on the tmpfs");
  const auto before = Snapshot(outside);

  ScriptedFiles files(files_.get(), {});
  EXPECT_FALSE(DeleteFolderTree(files, (root_ / "pic").string()));
  EXPECT_FALSE(fs::exists(root_ / "pic/a.jpg"));
  EXPECT_TRUE(fs::exists(root_ / "pic/z.jpg"));
  EXPECT_EQ(Snapshot(outside), before);
  EXPECT_FALSE(DeleteFolderTree(files, (root_ / "lsexcel").string()));
  EXPECT_EQ(win::testing::ReadFile((root_ / "lsexcel/mine.xls").string()), "on the tmpfs");
}

}  // namespace
}  // namespace pdremo
