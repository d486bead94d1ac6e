// Host file helpers that the backends of this folder share.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace pdremo::win {

// Reads the whole file. Returns false, with errno set, when it cannot be opened or read.
bool ReadHostFile(const std::string& path, std::string* content);

// Writes all of data to fd, resuming after interruptions. Returns false on a write error.
bool WriteAll(int fd, std::string_view data);

enum class ReplaceResult { kDone, kNoTemporaryFile, kFailed };

// Gives `path` the content that `fill` writes to a file descriptor: the content goes to a
// temporary file in the same folder, which is then renamed over `path`, so `path` keeps its
// old content whole when anything fails. The new file gets `mode`, and the owner of the file
// it replaces where the process may set it. kNoTemporaryFile: the folder takes no new file
// (missing, not a folder, not writable); kFailed: `fill` returned false or the rename failed.
// No temporary file is left behind in either case; one that a replacement of `path` left
// when it was killed is removed by the next replacement of `path`.
ReplaceResult ReplaceHostFile(const std::string& path, mode_t mode,
                              const std::function<bool(int fd)>& fill);

}  // namespace pdremo::win
