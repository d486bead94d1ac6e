#include "filerefresh/delete_folder_tree.h"

#include <string_view>

namespace pdremo {

bool DeleteFolderTree(win::Files& files, const std::string& folder_path) {
  bool success = true;
  if (auto entries = files.ListFolder(folder_path)) {
    for (const win::FolderEntry& entry : *entries) {
      // Passed over: a name that occurs whole within "..", that is "." and "..".
      if (std::string_view("..").find(entry.name) != std::string_view::npos) continue;
      const std::string path = folder_path + "\\" + entry.name;
      if (entry.attributes & win::kAttrDirectory) {
        files.SetAttributes(path, win::kAttrDirectory);
        success = DeleteFolderTree(files, path);
      } else {
        files.SetAttributes(path, 0);
        success = files.DeleteFile(path);
      }
      if (!success) break;
    }
  }
  return files.RemoveFolder(folder_path);
}

}  // namespace pdremo
