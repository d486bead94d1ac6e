// The folder-tree deletion: a folder with everything in it, depth-first, each entry's
// attributes cleared first.
#pragma once

#include <string>

#include "platform/win/files.h"

namespace pdremo {

// Deletes the files and sub-folders of `folder_path` (given without a trailing separator),
// stopping at the first file that cannot be deleted or sub-folder that cannot be removed, then
// removes the folder itself. True when that last removal succeeded. A path that names a file
// or nothing is left untouched: false. Nothing outside the folder is ever touched: an entry
// is acted on as an entry of the folder held open, whatever its name holds, and a symbolic
// link is never followed: one inside the tree is deleted as a link, and when `folder_path`
// itself is a link to a folder, the link is removed and its target left alone. An entry on
// another file system (a mount point) is neither entered nor changed: it cannot go, like a
// file that cannot be deleted, and a `folder_path` that is a mount point is not walked. A file
// with another name outside keeps its mode; only its name in the tree goes. A tree of any
// depth takes the same few open folders and the same stack. Never throws.
bool DeleteFolderTree(win::Files& files, const std::string& folder_path);

}  // namespace pdremo
