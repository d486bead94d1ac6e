// Host file helpers that the backends of this folder share.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pdremo::win {

// The most that ReadHostFile reads: more than any settings file or registry hive holds.
inline constexpr std::size_t kMaxHostFileSize = std::size_t{64} << 20;

// Reads the whole file, following a symbolic link. It is opened for reading only when it is a
// regular file (OpenRegularFile), so that a named pipe or a device in its place is never
// opened, waited on or read without end. Returns false, with errno set, when it cannot be opened or
// read: EINVAL when it is no regular file, EFBIG when it holds more than kMaxHostFileSize bytes.
bool ReadHostFile(const std::string& path, std::string* content);

// Writes all of data to fd, resuming after interruptions. Returns false on a write error.
bool WriteAll(int fd, std::string_view data);

enum class ReplaceResult { kDone, kNoTemporaryFile, kFailed };

// Gives `path` the content that `fill` writes to a file descriptor: the content goes to a
// temporary file in the same folder, which is then renamed over `path`, so `path` keeps its
// old content whole when anything fails; it is never truncated or written in place. The new
// file gets `mode`, and the owner of the file it replaces as lstat sees it, where the process
// may set it: a symbolic link in place of `path` is replaced itself and gives no owner, so the
// new file stays the running user's. kNoTemporaryFile: the folder takes no new file
// (missing, not a folder, not writable); kFailed: `fill` returned false or the rename failed.
// No temporary file is left behind in either case; one that a replacement of `path` left
// when it was killed is removed by the next replacement of `path`.
ReplaceResult ReplaceHostFile(const std::string& path, mode_t mode,
                              const std::function<bool(int fd)>& fill);

}  // namespace pdremo::win
