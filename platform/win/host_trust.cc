#include "platform/win/host_trust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/error.h"
#include "platform/win/text.h"

namespace pdremo::win {
namespace {

constexpr int kMaxLinks = 40;  // the kernel's own limit on the links of one path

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

// The members of the group `gid` other than the user `user`, by name: the users whose primary
// group it is and those that the group lists. `any` tells whether it has members at all.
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
          member_found == nullptr || member_found->pw_uid != user) {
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
    if (member->pw_uid != user) others.insert(member->pw_name);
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

// The problems of one entry, and the commands that mend them.
struct Verdict {
  std::vector<std::string> problems;
  std::vector<std::string> fixes;
};

// Whether the group `gid` holds nobody but `user`; else a problem, in words.
std::string GroupProblem(gid_t gid, uid_t user) {
  bool any = false;
  const std::set<std::string> others = MembersBesides(gid, user, &any);
  if (!any) return "no member";
  if (others.empty()) return {};
  return "members besides " + DescribeUser(user) + ": " + Joined(others);
}

Verdict Judge(const std::string& path, const struct stat& st, bool above) {
  const uid_t user = getuid();
  Verdict verdict;
  const bool link = S_ISLNK(st.st_mode);
  if (st.st_uid != 0 && st.st_uid != user) {
    verdict.problems.push_back("belongs to another user than root" +
                               (user == 0 ? std::string() : " or " + DescribeUser(user)));
    verdict.fixes.push_back(std::string("chown ") + (link ? "-h " : "") + UserNameOrId(user) + " " +
                            ShellQuoted(path));
  }
  // A link's own mode is never used; the entry it leads to is judged in its turn.
  if (link) return verdict;
  // Above the entry, nobody else may rename or remove what root or the user put into a
  // sticky folder of root's.
  const bool shared = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0;
  if (above && shared) return verdict;
  std::string chmod;
  const AclWriters acl = ReadAcl(path);
  const bool group_writes = acl.present ? acl.group_object : (st.st_mode & S_IWGRP) != 0;
  if (group_writes) {
    const std::string problem = GroupProblem(st.st_gid, user);
    if (!problem.empty()) {
      verdict.problems.push_back("may be written by its group " + DescribeGroup(st.st_gid) +
                                 ", which has " + problem);
      chmod += "g-w";
    }
  }
  const bool all_write = (st.st_mode & S_IWOTH) != 0;
  if (all_write && !shared) {
    verdict.problems.push_back("may be written by all users");
    chmod += chmod.empty() ? "o-w" : ",o-w";
  }
  if (!chmod.empty()) verdict.fixes.push_back("chmod " + chmod + " " + ShellQuoted(path));
  if (all_write && shared) {
    // A folder meant for all (/tmp): what the upgrade uses belongs in a folder of its own there.
    verdict.problems.push_back("may be written by all users, who may add entries to it");
    verdict.fixes.push_back("use a folder of your own inside " + ShellQuoted(path) +
                            " instead of the folder itself");
  }
  for (std::uint32_t id : acl.users) {
    if (id == user) continue;
    verdict.problems.push_back("has an access control list entry that lets the user " +
                               DescribeUser(id) + " write it");
    verdict.fixes.push_back("setfacl -x u:" + std::to_string(id) + " " + ShellQuoted(path));
  }
  for (std::uint32_t id : acl.groups) {
    const std::string problem = GroupProblem(id, user);
    if (problem.empty()) continue;
    verdict.problems.push_back("has an access control list entry that lets the group " +
                               DescribeGroup(id) + ", which has " + problem + ", write it");
    verdict.fixes.push_back("setfacl -x g:" + std::to_string(id) + " " + ShellQuoted(path));
  }
  return verdict;
}

std::string Kind(mode_t mode) {
  if (S_ISLNK(mode)) return "the symbolic link";
  if (S_ISDIR(mode)) return "the folder";
  if (S_ISREG(mode)) return "the file";
  return "the entry";
}

// Throws the refusal of an entry that is not safe.
void Refuse(std::string_view what, const std::string& path, const struct stat& st,
            const Verdict& verdict) {
  std::string text = std::string(what) + " could be changed by another user: " + Kind(st.st_mode) +
                     " " + ShellQuoted(path) + " (owner " + DescribeUser(st.st_uid) + ", group " +
                     DescribeGroup(st.st_gid) + ", mode " + ModeText(st.st_mode) + ") ";
  for (std::size_t i = 0; i < verdict.problems.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == verdict.problems.size() ? " and " : ", ") + verdict.problems[i];
  }
  text += ". To make it safe: ";
  for (std::size_t i = 0; i < verdict.fixes.size(); ++i) {
    text += (i == 0 ? "" : "; ") + verdict.fixes[i];
  }
  throw Error(text);
}

void LookAt(std::string_view what, const std::string& path, bool above, struct stat* st) {
  if (lstat(path.c_str(), st) != 0) {
    throw Error(std::string(what) + " cannot be checked: " + ShellQuoted(path) +
                " cannot be looked at (" + std::strerror(errno) + ")");
  }
  const Verdict verdict = Judge(path, *st, above);
  if (!verdict.problems.empty()) Refuse(what, path, *st, verdict);
}

std::string ParentOf(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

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

HostEntryType CheckTrustedHostPath(const std::string& host_path, std::string_view what) {
  std::vector<std::string> pending;
  if (host_path.empty() || host_path.front() != '/') {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) {
        throw Error(std::string(what) + " cannot be checked: the current folder cannot be named");
      }
      buffer.resize(buffer.size() * 2);
    }
    PushComponents(host_path, &pending);
    PushComponents(buffer.data(), &pending);
  } else {
    PushComponents(host_path, &pending);
  }

  // `at` is the entry reached, named without links: a folder while components remain.
  std::string at = "/";
  struct stat st;
  LookAt(what, at, !pending.empty(), &st);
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
      LookAt(what, at, false, &st);
      return HostEntryType::kNothing;
    }
    LookAt(what, path, !pending.empty(), &st);
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) {
        throw Error(std::string(what) + " cannot be checked: " + ShellQuoted(host_path) +
                    " leads through more than " + std::to_string(kMaxLinks) + " symbolic links");
      }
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
  LookAt(what, at, false, &st);
  if (S_ISDIR(st.st_mode)) return HostEntryType::kFolder;
  if (S_ISREG(st.st_mode)) return HostEntryType::kFile;
  return HostEntryType::kOther;
}

}  // namespace pdremo::win
