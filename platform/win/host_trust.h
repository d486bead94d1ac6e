// Whether another user than the one running the program could change what a host path leads
// to. The upgrade runs with the rights of its user, often root: an entry that another user
// may change, anywhere on the way to a file it reads or writes, would let that user choose
// what it reads, or where it writes and deletes.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace pdremo::win {

// What a host path names, once every symbolic link on the way is followed.
enum class HostEntryType { kNothing, kFolder, kFile, kOther };

// Judges every entry on the way to `host_path`, from the root of the file system down, each
// symbolic link on the way and then what it leads to (a relative target from the link's
// folder, an absolute one from the root). An entry is safe when:
// - it belongs to root or to the user running the program;
// - all users may not write it;
// - its group may write it only when that group has members and none but that user (the
//   private group of a user whose files are made with umask 002);
// - no entry of its access control list lets another user or group write it.
// A symbolic link is safe when it belongs to root or to that user. A folder that belongs to
// root and has the sticky bit (/tmp) is safe above the entry whoever may write it, since
// nobody else may then rename or remove what the user or root put there; as the entry itself
// it is judged like any other. Where the path leads to nothing, the folder that would hold it
// is judged as the entry: whoever may write that folder could put anything there.
//
// Throws Error for the first entry that is not safe: the message begins with `what`, names
// the entry's host path, owner, group and mode and what is wrong, and gives the command that
// makes it safe. Also throws when an entry cannot be looked at, or when the path leads
// through more than 40 links. Returns what the path names.
HostEntryType CheckTrustedHostPath(const std::string& host_path, std::string_view what);

// A user as the messages name it: "name (uid N)", or "uid N" for a user without a name; a
// group likewise, "name (gid N)".
std::string DescribeUser(uid_t uid);
std::string DescribeGroup(gid_t gid);
// The user's name as a command takes it, or its number when it has none.
std::string UserNameOrId(uid_t uid);
// A path as a shell takes it whole: in single quotes, each quote of its own written '\''.
std::string ShellQuoted(const std::string& text);

}  // namespace pdremo::win
