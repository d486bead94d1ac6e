// The folder-tree deletion on real trees in temporary folders.
#include "filerefresh/delete_folder_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo {
namespace {

namespace fs = std::filesystem;

class DeleteFolderTreeTest : public ::testing::Test {
 protected:
  DeleteFolderTreeTest()
      : root_(temp_.path()), files_(win::MakePosixFiles(win::MakePosixPaths(temp_ / "prefix"))) {}

  fs::path Make(const fs::path& relative, bool folder = false) {
    fs::path path = root_ / relative;
    if (folder) {
      win::testing::MakeFolder(path.string());
    } else {
      win::testing::WriteFile(path.string(), "x");
    }
    return path;
  }

  win::testing::TempDir temp_;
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
  EXPECT_TRUE(DeleteFolderTree(*files_, tree.string()));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(root_));  // never the parent
}

TEST_F(DeleteFolderTreeTest, LeavesAFileOrANameThatIsNotThereAlone) {
  fs::path file = Make("pic.rar");
  EXPECT_FALSE(DeleteFolderTree(*files_, file.string()));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(DeleteFolderTree(*files_, (root_ / "nothing").string()));
}

TEST_F(DeleteFolderTreeTest, DeletesALinkToAFolderOutsideWithoutFollowingIt) {
  Make("outside/keep.txt");
  Make("tree/file.txt");
  fs::create_directory_symlink(root_ / "outside", root_ / "tree" / "link");
  EXPECT_TRUE(DeleteFolderTree(*files_, (root_ / "tree").string()));
  EXPECT_FALSE(fs::exists(root_ / "tree"));
  EXPECT_TRUE(fs::exists(root_ / "outside" / "keep.txt"));
}

// A file that cannot be deleted: the host cannot refuse root, so the file layer refuses.
class RefusingFiles : public win::FilesWrapper {
 public:
  RefusingFiles(win::Files* target, std::string refused)
      : FilesWrapper(target), refused_(std::move(refused)) {}
  bool DeleteFile(std::string_view path) override {
    if (path.ends_with(refused_)) return false;
    return FilesWrapper::DeleteFile(path);
  }
  // Entries in name order, so that "later" is known.
  std::optional<std::vector<win::FolderEntry>> ListFolder(std::string_view folder) override {
    auto entries = FilesWrapper::ListFolder(folder);
    if (entries) {
      std::sort(entries->begin(), entries->end(),
                [](const auto& a, const auto& b) { return a.name < b.name; });
    }
    return entries;
  }

 private:
  std::string refused_;
};

TEST_F(DeleteFolderTreeTest, AFileThatCannotBeDeletedEndsTheWalkOfEveryFolderAboveIt) {
  Make("pic/a.jpg");
  Make("pic/m/1.jpg");
  Make("pic/m/2_held.jpg");
  Make("pic/m/3.jpg");
  Make("pic/z.jpg");
  RefusingFiles files(files_.get(), "2_held.jpg");
  EXPECT_FALSE(DeleteFolderTree(files, (root_ / "pic").string()));
  EXPECT_FALSE(fs::exists(root_ / "pic/a.jpg"));
  EXPECT_FALSE(fs::exists(root_ / "pic/m/1.jpg"));
  EXPECT_TRUE(fs::exists(root_ / "pic/m/2_held.jpg"));
  EXPECT_TRUE(fs::exists(root_ / "pic/m/3.jpg"));
  EXPECT_TRUE(fs::exists(root_ / "pic/z.jpg"));
}

}  // namespace
}  // namespace pdremo
