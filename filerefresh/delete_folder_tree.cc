#include "filerefresh/delete_folder_tree.h"

#include <string_view>

namespace pdremo {
namespace {

bool DeleteSubFolderTree(win::Folder& parent, std::string_view name);

// Deletes the folder's files and sub-folders in the order the folder lists them, each acted on
// as an entry of the open folder; false at the first that cannot go, and the walk ends there.
bool DeleteEntries(win::Folder& folder) {
  for (const win::FolderEntry& entry : folder.List()) {
    // Passed over: a name that occurs whole within "..", that is "." and "..".
    if (std::string_view("..").find(entry.name) != std::string_view::npos) continue;
    bool success;
    if (entry.attributes & win::kAttrDirectory) {
      folder.SetAttributes(entry.name, win::kAttrDirectory);
      success = DeleteSubFolderTree(folder, entry.name);
    } else {
      folder.SetAttributes(entry.name, 0);
      success = folder.DeleteFile(entry.name);
    }
    if (!success) return false;
  }
  return true;
}

// The same walk one level down; the sub-folder is closed before its removal is tried.
bool DeleteSubFolderTree(win::Folder& parent, std::string_view name) {
  if (auto folder = parent.OpenFolder(name)) DeleteEntries(*folder);
  return parent.RemoveFolder(name);
}

}  // namespace

bool DeleteFolderTree(win::Files& files, const std::string& folder_path) {
  if (auto folder = files.OpenFolder(folder_path)) DeleteEntries(*folder);
  return files.RemoveFolder(folder_path);
}

}  // namespace pdremo
