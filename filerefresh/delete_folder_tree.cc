#include "filerefresh/delete_folder_tree.h"

#include <string_view>
#include <utility>
#include <vector>

namespace pdremo {
namespace {

// One folder of the walk: its entries as listed, and the next one to act on.
struct Level {
  std::vector<win::FolderEntry> entries;
  std::size_t next = 0;
};

// Deletes the folder's files and sub-folders depth-first, each in the order its folder lists
// them and acted on as an entry of the open folder; a sub-folder is emptied, closed and then
// removed. The first entry that cannot go ends the walk of its folder, whose removal then
// fails, and so on up to `folder`. Only the folder being worked on is held open: the walk
// closes a folder when it goes down and opens it again through its sub-folder when it comes
// back, and keeps its place in each level here, so any depth takes the same descriptors and
// stack.
void DeleteEntries(std::unique_ptr<win::Folder> folder) {
  std::vector<Level> levels;
  levels.push_back(Level{folder->ListToDelete()});
  bool success = true;
  for (;;) {
    Level& level = levels.back();
    if (success && level.next < level.entries.size()) {
      win::FolderEntry& entry = level.entries[level.next++];
      // Passed over: a name that occurs whole within "..", that is "." and "..".
      if (std::string_view("..").find(entry.name) != std::string_view::npos) continue;
      if (entry.attributes & win::kAttrDirectory) {
        folder->SetAttributes(entry, win::kAttrDirectory);
        if (auto sub = folder->OpenFolder(entry)) {
          folder = std::move(sub);
          levels.push_back(Level{folder->ListToDelete()});
          continue;
        }
        success = folder->RemoveFolder(entry);
      } else {
        success = folder->DeleteFileClearingAttributes(entry);
      }
      continue;
    }
    // This folder's walk has ended; its removal decides whether the walk above goes on.
    levels.pop_back();
    if (levels.empty()) return;
    std::unique_ptr<win::Folder> parent = folder->OpenParent();
    folder.reset();
    // A folder above that moved meanwhile cannot be reached again: the walk ends there.
    if (!parent) return;
    folder = std::move(parent);
    Level& above = levels.back();
    success = folder->RemoveFolder(above.entries[above.next - 1]);
  }
}

}  // namespace

bool DeleteFolderTree(win::Files& files, const std::string& folder_path) {
  if (auto folder = files.OpenFolder(folder_path)) DeleteEntries(std::move(folder));
  return files.RemoveFolder(folder_path);
}

}  // namespace pdremo
