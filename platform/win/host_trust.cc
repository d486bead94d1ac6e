#include "platform/win/host_trust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/error.h"
#include "platform/win/text.h"

namespace pdremo::win {
namespace {

constexpr int kMaxLinks = 40;        // the kernel's own limit on the links of one path
constexpr std::size_t kListed = 10;  // entries a refusal names one by one

// The tags and the write permission of a POSIX access control list as the kernel stores it in
// the extended attribute "system.posix_acl_access": a version word, then entries of a tag, a
// permission and a user or group id, all little-endian.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kAclUser = 0x02;
constexpr std::uint16_t kAclGroupObject = 0x04;
constexpr std::uint16_t kAclGroup = 0x08;
constexpr std::uint16_t kAclMask = 0x10;
constexpr std::uint16_t kAclWrite = 0x02;

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string NameOfUser(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {};
  }
  return found->pw_name;
}

// The members of the group `gid` other than the user `user` and root, by name: the users whose
// primary group it is and those that the group lists. `any` tells whether it has members at all.
std::set<std::string> MembersBesides(gid_t gid, uid_t user, bool* any) {
  std::set<std::string> others;
  *any = false;
  std::vector<char> buffer(16384);
  group entry;
  group* found = nullptr;
  while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr) {
    for (char** name = found->gr_mem; *name != nullptr; ++name) {
      *any = true;
      std::vector<char> user_buffer(16384);
      passwd member;
      passwd* member_found = nullptr;
      if (getpwnam_r(*name, &member, user_buffer.data(), user_buffer.size(), &member_found) != 0 ||
          member_found == nullptr || (member_found->pw_uid != user && member_found->pw_uid != 0)) {
        others.insert(*name);
      }
    }
  }
  // The user database is walked whole; its walk has one position for the process.
  static std::mutex walk;
  std::lock_guard<std::mutex> lock(walk);
  setpwent();
  while (const passwd* member = getpwent()) {
    if (member->pw_gid != gid) continue;
    *any = true;
    if (member->pw_uid != user && member->pw_uid != 0) others.insert(member->pw_name);
  }
  endpwent();
  return others;
}

std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// An access control list's entries that grant write.
struct AclWriters {
  bool present = false;       // the entry has an access control list
  bool group_object = false;  // its owning group may write it
  std::vector<std::uint32_t> users;
  std::vector<std::uint32_t> groups;
};

std::uint32_t Little(const unsigned char* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

AclWriters ReadAcl(const std::string& path) {
  AclWriters writers;
  std::vector<unsigned char> data(256);
  ssize_t size;
  for (;;) {
    size = lgetxattr(path.c_str(), "system.posix_acl_access", data.data(), data.size());
    if (size >= 0 || errno != ERANGE) break;
    const ssize_t needed = lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0);
    if (needed < 0) break;
    data.resize(static_cast<std::size_t>(needed) + 64);
  }
  // No list (ENODATA), or a file system without them: the mode alone decides.
  if (size < 4 || Little(data.data(), 4) != kAclVersion) return writers;
  writers.present = true;
  std::uint16_t mask = 0xFFFF;
  for (ssize_t at = 4; at + 8 <= size; at += 8) {
    if (Little(&data[at], 2) == kAclMask)
      mask = static_cast<std::uint16_t>(Little(&data[at + 2], 2));
  }
  for (ssize_t at = 4; at + 8 <= size; at += 8) {
    const std::uint16_t tag = static_cast<std::uint16_t>(Little(&data[at], 2));
    const std::uint16_t permissions = static_cast<std::uint16_t>(Little(&data[at + 2], 2));
    const std::uint32_t id = Little(&data[at + 4], 4);
    // The mask bounds what the owning group and the named entries are given.
    if ((permissions & mask & kAclWrite) == 0) continue;
    if (tag == kAclUser) writers.users.push_back(id);
    if (tag == kAclGroup) writers.groups.push_back(id);
    if (tag == kAclGroupObject) writers.group_object = true;
  }
  return writers;
}

// Whether the group `gid` holds nobody but `user` and root; else a problem, in words.
std::string GroupProblem(gid_t gid, uid_t user) {
  bool any = false;
  const std::set<std::string> others = MembersBesides(gid, user, &any);
  if (!any) return "no member";
  if (others.empty()) return {};
  return "members besides " + DescribeUser(user) + ": " + Joined(others);
}

using Finding = TrustCheck::Finding;

// Fills the problems of the entry `path` (as lstat saw it in `st`); `above` when the entry is a
// folder on the way to the one judged.
void Judge(const std::string& path, bool above, uid_t user, Finding* f) {
  const struct stat& st = f->st;
  const bool link = S_ISLNK(st.st_mode);
  if (st.st_uid != 0 && st.st_uid != user) {
    f->other_owner = true;
    f->problems.push_back("belongs to another user than root" +
                          (user == 0 ? std::string() : " or " + DescribeUser(user)));
  }
  // A link's own mode is never used; the entry it leads to is judged in its turn.
  if (link) return;
  // Above the entry, nobody else may rename or remove what root or the user put into a
  // sticky folder of root's.
  const bool shared = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0;
  if (above && shared) return;
  const AclWriters acl = ReadAcl(path);
  const bool group_writes = acl.present ? acl.group_object : (st.st_mode & S_IWGRP) != 0;
  if (group_writes) {
    const std::string problem = GroupProblem(st.st_gid, user);
    if (!problem.empty()) {
      f->group_write = true;
      f->problems.push_back("may be written by its group " + DescribeGroup(st.st_gid) +
                            ", which has " + problem);
    }
  }
  if ((st.st_mode & S_IWOTH) != 0) {
    if (shared) {
      // A folder meant for all (/tmp): what the upgrade uses belongs in a folder of its own.
      f->shared = true;
      f->problems.push_back("may be written by all users, who may add entries to it");
    } else {
      f->all_write = true;
      f->problems.push_back("may be written by all users");
    }
  }
  for (std::uint32_t id : acl.users) {
    if (id == user || id == 0) continue;
    f->acl_users.push_back(id);
    f->problems.push_back("has an access control list entry that lets the user " +
                          DescribeUser(id) + " write it");
  }
  for (std::uint32_t id : acl.groups) {
    const std::string problem = GroupProblem(id, user);
    if (problem.empty()) continue;
    f->acl_groups.push_back(id);
    f->problems.push_back("has an access control list entry that lets the group " +
                          DescribeGroup(id) + ", which has " + problem + ", write it");
  }
}

std::string Kind(mode_t mode) {
  if (S_ISLNK(mode)) return "the symbolic link";
  if (S_ISDIR(mode)) return "the folder";
  if (S_ISREG(mode)) return "the file";
  return "the entry";
}

// "the <kind> '<path>' (owner ..., group ..., mode ...) <problems>".
std::string Describe(const Finding& f) {
  std::string text = Kind(f.st.st_mode) + " " + ShellQuoted(f.path) + " (owner " +
                     DescribeUser(f.st.st_uid) + ", group " + DescribeGroup(f.st.st_gid) +
                     ", mode " + ModeText(f.st.st_mode) + ") ";
  for (std::size_t i = 0; i < f.problems.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == f.problems.size() ? " and " : ", ") + f.problems[i];
  }
  return text;
}

// Whether `path` is `folder` or lies inside it.
bool Inside(const std::string& path, const std::string& folder) {
  return path == folder || folder == "/" ||
         (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

std::string ParentOf(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

// The deepest folder that holds every one of `paths` (at least two, none inside another).
std::string CommonFolder(const std::vector<std::string>& paths) {
  std::string folder = ParentOf(paths.front());
  for (const std::string& path : paths) {
    while (!Inside(path, folder)) folder = ParentOf(folder);
  }
  return folder;
}

std::string HomeOf(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir[0] != '/') {
    return uid == 0 ? "/root" : "/home/" + UserNameOrId(uid);
  }
  return found->pw_dir;
}

// One kind of change for the entries of one tree: the command's words before its options
// ("chown", "chmod", "setfacl") and after them ("root", "u:65534"), and the entries.
struct Change {
  std::string command;
  std::string argument;
  int tree;
  std::vector<const Finding*> entries;
};

void AddChange(std::vector<Change>* changes, const std::string& command,
               const std::string& argument, int tree, const Finding& f) {
  for (Change& change : *changes) {
    if (change.command == command && change.argument == argument && change.tree == tree) {
      change.entries.push_back(&f);
      return;
    }
  }
  changes->push_back({command, argument, tree, {&f}});
}

// The command for one entry alone, as exact as its problems ask.
std::string OneCommand(const Change& change, const Finding& f) {
  std::string command = change.command;
  if (change.command == "chown") {
    if (S_ISLNK(f.st.st_mode)) command += " -h";
    command += " " + change.argument;
  } else if (change.command == "chmod") {
    command += std::string(" ") + (f.group_write ? "g-w" : "") +
               (f.group_write && f.all_write ? "," : "") + (f.all_write ? "o-w" : "");
  } else {
    command += " -x " + change.argument;
  }
  return command + " " + ShellQuoted(f.path);
}

// The commands of a change: one per entry outside the own trees; inside one, a single entry
// as exact as it asks, and several by one recursive command on the folder that holds them.
std::vector<std::string> Commands(const Change& change) {
  std::vector<std::string> commands;
  if (change.tree < 0 || change.entries.size() == 1) {
    for (const Finding* f : change.entries) commands.push_back(OneCommand(change, *f));
    return commands;
  }
  std::vector<std::string> top;
  for (const Finding* f : change.entries) {
    bool below = false;
    for (const Finding* other : change.entries) {
      below = below || (other != f && other->path != f->path && Inside(f->path, other->path));
    }
    if (!below) top.push_back(f->path);
  }
  const std::string folder = top.size() == 1 ? top.front() : CommonFolder(top);
  const std::string quoted = ShellQuoted(folder);
  if (change.command == "chown") return {"chown -R " + change.argument + " " + quoted};
  if (change.command == "chmod") return {"chmod -R go-w " + quoted};
  return {"setfacl -R -x " + change.argument + " " + quoted};
}

// Reads the target of a symbolic link; throws naming `what` when it cannot.
std::string ReadLink(std::string_view what, const std::string& link) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      throw Error(std::string(what) + " cannot be checked: the symbolic link " + ShellQuoted(link) +
                  " cannot be read (" + std::strerror(errno) + ")");
    }
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Puts the components of `path` in front of those still to walk (kept last first).
void PushComponents(const std::string& path, std::vector<std::string>* pending) {
  const std::vector<std::string> parts = SplitNonEmpty(path, '/');
  pending->insert(pending->end(), parts.rbegin(), parts.rend());
}

std::string CurrentFolder(std::string_view what) {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      throw Error(std::string(what) + " cannot be checked: the current folder cannot be named");
    }
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string DescribeUser(uid_t uid) {
  const std::string name = NameOfUser(uid);
  const std::string number = "uid " + std::to_string(uid);
  return name.empty() ? number : name + " (" + number + ")";
}

std::string UserNameOrId(uid_t uid) {
  const std::string name = NameOfUser(uid);
  return name.empty() ? std::to_string(uid) : name;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string DescribeGroup(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry;
  group* found = nullptr;
  while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  const std::string number = "gid " + std::to_string(gid);
  return found == nullptr ? number : std::string(found->gr_name) + " (" + number + ")";
}

TrustCheck::TrustCheck() : user_(getuid()) {}

void TrustCheck::AddOwnTree(const std::string& host_folder, std::string name, bool copyable) {
  std::string root = host_folder;
  if (char* real = realpath(host_folder.c_str(), nullptr)) {
    root = real;
    std::free(real);
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // A tree inside another is part of it.
  for (const Tree& tree : trees_) {
    if (Inside(root, tree.root)) return;
  }
  std::erase_if(trees_, [&root](const Tree& tree) { return Inside(tree.root, root); });
  trees_.push_back({root, std::move(name), copyable});
}

int TrustCheck::TreeOf(const std::string& path) const {
  for (std::size_t i = 0; i < trees_.size(); ++i) {
    if (Inside(path, trees_[i].root)) return static_cast<int>(i);
  }
  return -1;
}

void TrustCheck::LookAt(std::string_view what, const std::string& path, bool above,
                        const std::string& via_link, struct stat* st) {
  if (lstat(path.c_str(), st) != 0) {
    throw Error(std::string(what) + " cannot be checked: " + ShellQuoted(path) +
                " cannot be looked at (" + std::strerror(errno) + ")");
  }
  for (const Finding& found : findings_) {
    if (found.path == path) return;
  }
  Finding f;
  f.st = *st;
  Judge(path, above, user_, &f);
  if (f.problems.empty()) return;
  f.what = what;
  f.path = path;
  f.via_link = via_link;
  findings_.push_back(std::move(f));
}

HostEntryType TrustCheck::Check(const std::string& host_path, std::string_view what) {
  std::vector<std::string> pending;
  PushComponents(host_path, &pending);
  if (host_path.empty() || host_path.front() != '/') PushComponents(CurrentFolder(what), &pending);

  // `at` is the entry reached, named without links: a folder while components remain.
  std::string at = "/";
  std::string via_link;  // the last link inside an own tree that the way followed
  struct stat st;
  LookAt(what, at, !pending.empty(), via_link, &st);
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      at = ParentOf(at);
      continue;
    }
    const std::string path = (at == "/" ? "" : at) + "/" + name;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        throw Error(std::string(what) + " cannot be checked: " + ShellQuoted(path) +
                    " cannot be looked at (" + std::strerror(errno) + ")");
      }
      // Nothing there: whoever may write the folder could put something there.
      LookAt(what, at, false, via_link, &st);
      return HostEntryType::kNothing;
    }
    LookAt(what, path, !pending.empty(), via_link, &st);
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) {
        throw Error(std::string(what) + " cannot be checked: " + ShellQuoted(host_path) +
                    " leads through more than " + std::to_string(kMaxLinks) + " symbolic links");
      }
      if (TreeOf(path) >= 0) via_link = path;
      const std::string target = ReadLink(what, path);
      PushComponents(target, &pending);
      if (!target.empty() && target.front() == '/') at = "/";
      continue;
    }
    // A file where a folder would be: the path names nothing.
    if (!S_ISDIR(st.st_mode) && !pending.empty()) return HostEntryType::kNothing;
    at = path;
  }
  // The entry at the end is judged as the entry, also when a link or ".." ended on a folder
  // that was judged as one above.
  LookAt(what, at, false, via_link, &st);
  if (S_ISDIR(st.st_mode)) return HostEntryType::kFolder;
  if (S_ISREG(st.st_mode)) return HostEntryType::kFile;
  return HostEntryType::kOther;
}

std::string TrustCheck::Refusal() const {
  if (findings_.empty()) return {};
  std::vector<std::string> advice;
  const auto add = [&advice](const std::string& line) {
    if (std::find(advice.begin(), advice.end(), line) == advice.end()) advice.push_back(line);
  };
  // A tree below a folder of another user's is put elsewhere whole; nothing in it is changed
  // where it is, and the folder above is left as it is.
  std::vector<bool> moved(trees_.size(), false);
  for (const Finding& f : findings_) {
    if (!f.other_owner || !f.via_link.empty() || TreeOf(f.path) >= 0) continue;
    for (std::size_t i = 0; i < trees_.size(); ++i) {
      if (Inside(trees_[i].root, f.path)) moved[i] = true;
    }
  }
  const std::string user = UserNameOrId(user_);
  std::vector<Change> changes;
  for (const Finding& f : findings_) {
    const int tree = TreeOf(f.path);
    if (tree >= 0 && moved[static_cast<std::size_t>(tree)]) continue;
    const mode_t type = f.st.st_mode & S_IFMT;
    const bool special = type != S_IFDIR && type != S_IFREG && type != S_IFLNK;
    if (special || (tree < 0 && !f.via_link.empty())) {
      // A device, a pipe, or an entry outside what the upgrade has to do with, reached through
      // a link of its own: the link or the entry is what to replace, never what it leads to.
      if (f.via_link.empty()) {
        add("replace " + Kind(f.st.st_mode) + " " + ShellQuoted(f.path) + " by the file itself");
      } else {
        add("replace the symbolic link " + ShellQuoted(f.via_link) +
            " by the file or folder that it stands for, or by a link to one that no other user "
            "can change");
      }
      continue;
    }
    if (tree < 0 && f.other_owner) {
      bool above = false;
      for (const Tree& t : trees_) above = above || Inside(t.root, f.path);
      if (!above) {
        add("keep the way to what the upgrade uses off " + ShellQuoted(f.path) +
            ", which belongs to another user");
      }
      continue;
    }
    if (f.other_owner) AddChange(&changes, "chown", user, tree, f);
    if (f.group_write || f.all_write) AddChange(&changes, "chmod", "", tree, f);
    if (f.shared) {
      add("use a folder of your own inside " + ShellQuoted(f.path) +
          " instead of the folder itself");
    }
    for (uid_t id : f.acl_users) AddChange(&changes, "setfacl", "u:" + std::to_string(id), tree, f);
    for (gid_t id : f.acl_groups) {
      AddChange(&changes, "setfacl", "g:" + std::to_string(id), tree, f);
    }
  }
  for (const Change& change : changes) {
    for (const std::string& command : Commands(change)) add(command);
  }
  // Last, as what is mended before is then copied or moved with it.
  for (std::size_t i = 0; i < trees_.size(); ++i) {
    if (!moved[i]) continue;
    const Tree& tree = trees_[i];
    if (tree.copyable) {
      const std::string home = HomeOf(user_);
      const std::size_t slash = tree.root.rfind('/');
      const std::string copy = (home == "/" ? "" : home) + tree.root.substr(slash);
      add("copy " + tree.name + " into a folder of " + user + "'s and start pdremo there: cp -r " +
          "--no-preserve=ownership " + ShellQuoted(tree.root) + " " + ShellQuoted(home + "/") +
          " && cd " + ShellQuoted(copy));
    } else {
      add("move " + tree.name + " " + ShellQuoted(tree.root) +
          " into a folder that no other user can change");
    }
  }

  if (findings_.size() == 1) {
    std::string text = findings_.front().what +
                       " could be changed by another user: " + Describe(findings_.front()) +
                       ". To make it safe: ";
    for (std::size_t i = 0; i < advice.size(); ++i) text += (i == 0 ? "" : "; ") + advice[i];
    return text;
  }
  std::string text = std::to_string(findings_.size()) +
                     " entries on the way to what the upgrade reads or writes could be changed "
                     "by another user:";
  for (std::size_t i = 0; i < findings_.size() && i < kListed; ++i) {
    text += "\n" + findings_[i].what + ": " + Describe(findings_[i]);
  }
  if (findings_.size() > kListed) {
    text += "\nand " + std::to_string(findings_.size() - kListed) + " more";
  }
  text += "\nTo make them safe:";
  for (const std::string& line : advice) text += "\n" + line;
  return text;
}

void TrustCheck::Enforce() const {
  if (!findings_.empty()) throw Error(Refusal());
}

HostEntryType CheckTrustedHostPath(const std::string& host_path, std::string_view what) {
  TrustCheck check;
  const HostEntryType type = check.Check(host_path, what);
  check.Enforce();
  return type;
}

}  // namespace pdremo::win
