// The real pdremo, headless at the limits of a default session (1,024 open files, an 8 MB
// stack), on sample installations whose files are not what they seem: file systems mounted
// inside the folders it deletes, a second name of a file outside them, a tree 20,000 folders
// deep, named pipes and a device in place of files it reads, a settings file that it cannot
// replace whole, and another user's file behind a link that it copies onto.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <string>

#include "platform/win/testing/temp_dir.h"
#include "tools/tests/installation.h"

namespace pdremo::tools::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The soft limits of a default session, for the programs started while it lives; the test
// runner's own may be higher.
class DefaultSessionLimits {
 public:
  DefaultSessionLimits() {
    Lower(RLIMIT_NOFILE, 1024, &files_);
    Lower(RLIMIT_STACK, rlim_t{8} << 20, &stack_);
  }
  ~DefaultSessionLimits() {
    setrlimit(RLIMIT_NOFILE, &files_);
    setrlimit(RLIMIT_STACK, &stack_);
  }
  DefaultSessionLimits(const DefaultSessionLimits&) = delete;
  DefaultSessionLimits& operator=(const DefaultSessionLimits&) = delete;

 private:
  static void Lower(int resource, rlim_t soft, rlimit* saved) {
    getrlimit(resource, saved);
    rlimit lowered = *saved;
    lowered.rlim_cur = std::min(soft, saved->rlim_max);
    setrlimit(resource, &lowered);
  }
  rlimit files_{};
  rlimit stack_{};
};

Installation::Outcome RunAtDefaultLimits(const Installation& sample, seconds limit) {
  std::unique_ptr<pdremo::testing::ChildProcess> program;
  {
    DefaultSessionLimits limits;
    program = sample.Start();
  }
  Installation::Outcome outcome;
  outcome.exit_code = program->Wait(limit);
  outcome.out = program->out();
  outcome.err = program->err();
  return outcome;
}

// Removes `path` with all it holds at the end, whatever the run left of it: std::filesystem
// cannot take a tree deeper than the open files allow.
class RemovedAtEnd {
 public:
  explicit RemovedAtEnd(fs::path path) : path_(std::move(path)) {}
  ~RemovedAtEnd() {
    if (fs::exists(path_)) std::system(("rm -rf '" + path_.string() + "'").c_str());
  }
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

 private:
  fs::path path_;
};

// A chain of `depth` folders "d" below `folder`, made by *at calls since the paths inside it
// grow longer than a path may be.
void MakeDeepTree(const fs::path& folder, int depth) {
  fs::create_directories(folder);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    const int next =
        mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0) << "the tree could not be made";
  const int file = openat(fd, "deepest.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
  close(file);
  close(fd);
}

// What every user's run meets in the folders it deletes and in its update folder.
TEST(PrefixFilesTest, ADeepTreeASecondNameAndANamedPipeInTheUpdateFolderEndTheRunWell) {
  PDREMO_SKIP_WITHOUT_PG();
  Installation sample;
  const Sample& s = sample.sample();
  const fs::path app = s.app_folder();
  RemovedAtEnd deep(app / "pic");
  MakeDeepTree(app / "pic" / "deep", 20000);
  // A protected file of the user's own, with a second name inside pic.
  const fs::path notes = s.folder() / "home" / "notes.txt";
  Put(notes, "my notes");
  fs::permissions(notes, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_hard_link(notes, app / "pic" / "hl.txt");
  // An update file that is a named pipe, which nobody ever writes to.
  const fs::path pipe = s.package() / "path" / "img_pggl.jpg";
  fs::remove(pipe);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);

  const Installation::Outcome run = RunAtDefaultLimits(sample, seconds(300));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(fs::exists(app / "pic"));
  EXPECT_EQ(fs::status(notes).permissions(),
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Installation::ReadFile(notes), "my notes");
  EXPECT_EQ(fs::hard_link_count(notes), 1u);
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_FALSE(fs::exists(app / "img_pggl.jpg"));
  EXPECT_EQ(Installation::ReadFile(app / "VLQM.xml"),
            Installation::ReadFile(s.package() / "path" / "VLQM.xml"));
}

// What a run by root meets: a folder from outside bound inside lsexcel, a tmpfs mounted in
// 分类目录表, and in place of Pdorvek.exe a link to another user's file.
TEST(PrefixFilesTest, AsRootMountsInsideTheDeletedFoldersAndAnotherUsersFileBehindALinkStay) {
  PDREMO_SKIP_WITHOUT_PG();
  const passwd* other = OtherUser();
  if (other == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  Installation sample;
  const Sample& s = sample.sample();
  const fs::path app = s.app_folder();
  const fs::path outside = s.folder() / "outside";
  Put(outside / "data.txt", "not the upgrade's");
  Put(outside / "sub" / "deeper.txt", "not the upgrade's either");
  fs::permissions(outside / "data.txt", fs::perms::owner_read);
  fs::create_directories(app / "lsexcel" / "bind");
  fs::create_directories(app / "分类目录表" / "tmp");
  win::testing::Mount bound(outside.string(), (app / "lsexcel" / "bind").string());
  if (!bound.ok()) GTEST_SKIP() << "mounts cannot be made here";
  win::testing::Mount tmpfs("", (app / "分类目录表" / "tmp").string());
  ASSERT_TRUE(tmpfs.ok());
  Put(app / "分类目录表" / "tmp" / "on_tmpfs.txt", "on the tmpfs");
  const auto outside_before = TreeSnapshot(outside);

  const fs::path victim = s.folder() / "victim" / "x";
  Put(victim, "the victim's own");
  ASSERT_EQ(chown(victim.parent_path().c_str(), other->pw_uid, other->pw_gid), 0);
  ASSERT_EQ(chown(victim.c_str(), other->pw_uid, other->pw_gid), 0);
  fs::remove(app / "Pdorvek.exe");
  fs::create_symlink(victim, app / "Pdorvek.exe");

  const Installation::Outcome run = RunAtDefaultLimits(sample, seconds(300));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(TreeSnapshot(outside), outside_before);
  EXPECT_EQ(Installation::ReadFile(app / "分类目录表" / "tmp" / "on_tmpfs.txt"), "on the tmpfs");
  EXPECT_FALSE(fs::exists(app / "pic"));

  struct stat st;
  ASSERT_EQ(lstat((app / "Pdorvek.exe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(Installation::ReadFile(app / "Pdorvek.exe"),
            Installation::ReadFile(s.package() / "path" / "Pdorvek.exe"));
  EXPECT_EQ(Installation::ReadFile(victim), "the victim's own");
}

// A settings file that cannot be read, or cannot be replaced whole, ends the start-up at once
// at its first write, with the error box naming it: the run ends with 1 and the settings file,
// or whatever is in its place, keeps every byte. A link to /dev/zero, which all may write, is
// refused before, as a settings file that another user could change; the same device behind a
// node of the user's own reaches the read.
struct UnusableSettingsFile {
  const char* name;
  // Puts what stands in place of the settings file `kvt`.
  void (*make)(const fs::path& kvt);
  // The run's error output, which may depend on who runs it.
  std::string (*err)(const fs::path& kvt);
  bool device_node = false;        // only root makes one
  bool unwritable_folder = false;  // the application folder takes no new file
};

void PrintTo(const UnusableSettingsFile& c, std::ostream* os) { *os << c.name; }

std::string Unable(const fs::path&) { return "Unable to write to C:\\App\\kvt.ini.\n"; }

// /dev/zero belongs to root, and all may write it: the link is what to replace.
std::string RefusedAsWritableByAll(const fs::path& kvt) {
  return "The settings file 'C:\\App\\kvt.ini' could be changed by another user: the entry "
         "'/dev/zero' (owner root (uid 0), group root (gid 0), mode 0666) may be written by all "
         "users. To make it safe: replace the symbolic link '" +
         kvt.string() +
         "' by the file or folder that it stands for, or by a link to one that no other user can "
         "change.\n";
}

const UnusableSettingsFile kUnusableSettingsFiles[] = {
    {"NamedPipe",
     [](const fs::path& kvt) {
       fs::remove(kvt);
       ASSERT_EQ(mkfifo(kvt.c_str(), 0644), 0);
     },
     Unable},
    {"LinkToADeviceWithoutEnd",
     [](const fs::path& kvt) {
       fs::remove(kvt);
       fs::create_symlink("/dev/zero", kvt);
     },
     RefusedAsWritableByAll},
    {"LinkToADeviceWithoutEndThatOnlyItsOwnerMayWrite",
     [](const fs::path& kvt) {
       fs::remove(kvt);
       const fs::path zero = kvt.parent_path().parent_path() / "zero";
       ASSERT_EQ(mknod(zero.c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
       fs::create_symlink(zero, kvt);
     },
     Unable, /*device_node=*/true},
    {"FileLargerThan64MB",
     [](const fs::path& kvt) { fs::resize_file(kvt, (std::uintmax_t{64} << 20) + 1); }, Unable},
    {"InAFolderThatTakesNoNewFile", [](const fs::path&) {}, Unable, /*device_node=*/false,
     /*unwritable_folder=*/true},
};

class UnusableSettingsFileTest : public ::testing::TestWithParam<UnusableSettingsFile> {};

TEST_P(UnusableSettingsFileTest, EndsTheStartUpAndKeepsEveryByte) {
  const UnusableSettingsFile& c = GetParam();
  PDREMO_SKIP_WITHOUT_PG();
  if (c.device_node && geteuid() != 0) GTEST_SKIP() << "only root makes device nodes";
  Installation sample;
  const fs::path app = sample.sample().app_folder();
  const fs::path kvt = app / "kvt.ini";
  ASSERT_NO_FATAL_FAILURE(c.make(kvt));
  struct stat before;
  ASSERT_EQ(lstat(kvt.c_str(), &before), 0);
  const std::string content = fs::is_regular_file(kvt) ? Installation::ReadFile(kvt) : "";
  // Root may write into any folder, but into no immutable one.
  std::unique_ptr<win::testing::Immutable> frozen;
  if (c.unwritable_folder && geteuid() == 0) {
    frozen = std::make_unique<win::testing::Immutable>(app.string());
    if (!frozen->ok()) GTEST_SKIP() << "immutable files are not available here";
  } else if (c.unwritable_folder) {
    fs::permissions(app, fs::perms::owner_write, fs::perm_options::remove);
  }

  const Installation::Outcome run = RunAtDefaultLimits(sample, seconds(60));
  frozen.reset();
  fs::permissions(app, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_EQ(run.err, c.err(kvt));
  struct stat after;
  ASSERT_EQ(lstat(kvt.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_size, before.st_size);
  // Not EXPECT_EQ: a difference of 64 MB would be printed whole.
  EXPECT_TRUE(!fs::is_regular_file(kvt) || Installation::ReadFile(kvt) == content)
      << "the settings file changed";
  EXPECT_FALSE(sample.Upgraded(sample.main()));
}

INSTANTIATE_TEST_SUITE_P(PrefixFiles, UnusableSettingsFileTest,
                         ::testing::ValuesIn(kUnusableSettingsFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pdremo::tools::testing
