// Opening a host file that is to be read, and only when it is a regular file.
#pragma once

#include <string>

namespace pdremo {

// Opens `path` for reading, following symbolic links, when it names a regular file. The entry
// is first looked at through a handle that reads nothing, and opened for reading only when it
// is a regular file: a device in its place (a terminal, a tape) is never opened for reading,
// which can act on the device, and a named pipe is never waited on. The second open reaches
// the entry that was looked at, whatever has been renamed meanwhile. Returns the descriptor
// (close-on-exec), or -1 with errno set: EINVAL when the entry is no regular file.
int OpenRegularFile(const std::string& path);

// The same for the entry `name` of the open folder `folder` (AT_FDCWD: the current folder).
// With `follow` false a symbolic link is not followed: it is no regular file.
int OpenRegularFileAt(int folder, const std::string& name, bool follow);

}  // namespace pdremo
