// Whether another user than the one running the program could change what a host path leads
// to. The upgrade runs with the rights of its user, often root: an entry that another user
// may change, anywhere on the way to a file it reads or writes, would let that user choose
// what it reads, or where it writes and deletes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace pdremo::win {

// What a host path names, once every symbolic link on the way is followed.
enum class HostEntryType { kNothing, kFolder, kFile, kOther };

// Judges every entry on the way to host paths, from the root of the file system down, each
// symbolic link on the way and then what it leads to (a relative target from the link's
// folder, an absolute one from the root). An entry is safe when:
// - it belongs to root or to the user running the program;
// - all users may not write it;
// - its group may write it only when that group has members and none but that user (the
//   private group of a user whose files are made with umask 002);
// - no entry of its access control list lets another user or group write it.
// Root never counts as another user: as a member of a group, or in an access control list,
// root is no one whose writes the user could not expect. A symbolic link is safe when it
// belongs to root or to that user. A folder that belongs to root and has the sticky bit (/tmp)
// is safe above the entry whoever may write it, since nobody else may then rename or remove
// what the user or root put there; as the entry itself it is judged like any other. Where the
// path leads to nothing, the folder that would hold it is judged as the entry: whoever may
// write that folder could put anything there.
//
// Every entry that is not safe is kept, once, for one refusal that names them all and says
// how to make them safe, commands last. A command changes the owner, mode or access control
// list only of an entry inside an own tree (AddOwnTree), or of one of root's or the user's own
// outside them; an owner is changed to the user. Any other entry is left alone: the refusal
// says instead what to copy, move or replace.
class TrustCheck {
 public:
  TrustCheck();

  // A folder that the upgrade reads or writes as its own with all it holds (`name`, such as
  // "the upgrade package"); its links are followed to where it lies. A tree inside another is
  // part of that one. With `copyable`, a tree below a folder of another user is to be copied
  // into a folder of the user's; else moved.
  void AddOwnTree(const std::string& host_folder, std::string name, bool copyable);

  // Judges the way to `host_path` (relative to the current folder unless it begins with "/");
  // `what` names it in the refusal ("The settings file 'C:\App\kvt.ini'"). Returns what the
  // path names. Throws Error at once, naming `what`, when an entry cannot be looked at or the
  // path leads through more than 40 links.
  HostEntryType Check(const std::string& host_path, std::string_view what);

  bool Safe() const { return findings_.empty(); }
  // The refusal, or the empty text when every entry judged is safe. One entry:
  // "<what> could be changed by another user: the <kind> '<path>' (owner ..., group ...,
  // mode ...) <what is wrong>. To make it safe: <commands>". Several: a first line with their
  // number, one line per entry (at most ten, then "and N more"), "To make them safe:" and one
  // line per command.
  std::string Refusal() const;
  // Throws Error with the refusal when an entry is not safe.
  void Enforce() const;

  // What one entry that is not safe is and what makes it so.
  struct Finding {
    std::string what;  // the first path judged whose way led here
    std::string path;  // where the entry lies, without links
    struct stat st;
    std::vector<std::string> problems;
    bool other_owner = false;  // belongs to another user
    bool group_write = false;  // writable by a group with members besides the user (and root)
    bool all_write = false;    // writable by all users
    bool shared = false;       // a sticky folder of root's as the entry itself
    std::vector<uid_t> acl_users;
    std::vector<gid_t> acl_groups;
    // The last symbolic link inside an own tree that the way followed before it, if any.
    std::string via_link;
  };

 private:
  struct Tree {
    std::string root;  // without links
    std::string name;
    bool copyable;
  };
  void LookAt(std::string_view what, const std::string& path, bool above,
              const std::string& via_link, struct stat* st);
  int TreeOf(const std::string& path) const;

  uid_t user_;
  std::vector<Tree> trees_;
  std::vector<Finding> findings_;
};

// Judges one host path alone and throws the refusal at once (TrustCheck with no own tree).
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
