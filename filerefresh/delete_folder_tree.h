// The folder-tree deletion: a folder with everything in it, depth-first, each entry's
// attributes cleared first.
#pragma once

#include <string>

#include "platform/win/files.h"

namespace pdremo {

// Deletes the files and sub-folders of `folder_path` (given without a trailing separator),
// stopping at the first file that cannot be deleted or sub-folder that cannot be removed, then
// removes the folder itself. True when that last removal succeeded. A path that names a file
// or nothing is left untouched: false. A symbolic link inside the tree is deleted as a link;
// the walk never follows it. Never throws.
bool DeleteFolderTree(win::Files& files, const std::string& folder_path);

}  // namespace pdremo
