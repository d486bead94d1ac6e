/*
 * Tests reading and writing a settings file under the fixture's C:\App, found through the prefix's
 * paths, with its bytes in GBK (code page 936). Each test writes bytes to disk, calls ReadString
 * or WriteString with a Windows path, and then compares the file's bytes and the folder's names
 * with what is expected. A failed write throws Error with "Unable to write to" and the path
 * exactly as the caller gave it. A file that cannot be replaced whole through a new file beside it
 * keeps every byte.
 */
#include "platform/win/profiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/base/encoding.h"
#include "platform/base/error.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo::win {
namespace {

using testing::Immutable;
using testing::ListNames;
using testing::MakeFolder;
using testing::MakePrefix;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The literals in this file are UTF-8, so a file's text goes through here to become the GBK bytes
// the reader decodes. Values read back are compared as UTF-8.
std::string Gbk(std::string_view text) { return FromUtf8(text, 936); }

class ProfilesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ exists before MakePrefix uses it, and prefix_
  // exists before app_ and profiles_ are built from it.
  ProfilesTest()
      : prefix_(MakePrefix(dir_)),
        app_(prefix_ + "/drive_c/App"),
        profiles_(MakePosixProfileFiles(MakePosixPaths(prefix_))) {
    MakeFolder(app_);
  }
  // "<default>" tells a missing key from an empty value: a line "password" with no '=' reads as
  // "", while a key that is absent reads as "<default>".
  std::string Read(std::string_view section, std::string_view key) {
    return profiles_->ReadString("C:\\App\\kvt.ini", section, key, "<default>");
  }

  TempDir dir_;
  std::string prefix_;
  std::string app_;
  std::unique_ptr<ProfileFiles> profiles_;
};

TEST_F(ProfilesTest, ReadsGbkValuesByNamesIgnoringCaseAndBlanks) {
  WriteFile(app_ + "/KVT.INI", Gbk("; settings\r\n"
                                   "[配置数据库]\r\n"
                                   "  QDR11GZ  =  \"数据 源\"  \r\n"
                                   "qdr_pelthz='别名'\r\n"
                                   "sa=\"\r\n"
                                   "password\r\n"
                                   "[ 配置数据库 ]\r\n"
                                   "sa=never, only the first section counts\r\n"
                                   "[Unit]\n"
                                   "Name = a=b \n"));
  // In these cases, "sa=\"" keeps its lone quote, because only a matching pair of quotes is
  // dropped. The second "[ 配置数据库 ]" names the same section once trimmed, but its sa is not read,
  // so sa stays "\"".
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"配置数据库", "qdr11gz", "数据 源"},  // one pair of quotes goes, inner blanks stay
      {" 配置数据库 ", " QDR_PELTHZ ", "别名"},
      {"配置数据库", "sa", "\""},
      {"配置数据库", "password", ""},
      {"配置数据库", "missing", "<default>"},
      {"unit", "NAME", "a=b"},  // LF line ends
      {"Missing", "sa", "<default>"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(Read(test.section, test.key), test.value) << test.section << "/" << test.key;
  }
  // A missing file gives the caller's default, here "".
  EXPECT_EQ(profiles_->ReadString("C:\\App\\none.ini", "配置数据库", "sa", ""), "");
}

// A value is cut at 2047 bytes and never mid-character: 3000 'a' become 2047. 1500 two-byte 中 take
// 3000 bytes; 1023 of them fill 2046 bytes, and the 1024th would need bytes 2047 and 2048, so it
// is dropped.
TEST_F(ProfilesTest, TakesAtMost2047BytesOfWholeCharacters) {
  std::string gbk;
  for (int i = 0; i < 1500; ++i) gbk += "\xD6\xD0";  // 中
  WriteFile(app_ + "/kvt.ini", "[s]\r\nascii=" + std::string(3000, 'a') + "\r\nchinese=" + gbk);
  EXPECT_EQ(Read("s", "ascii"), std::string(2047, 'a'));
  std::string chinese;
  for (int i = 0; i < 1023; ++i) chinese += "中";
  EXPECT_EQ(Read("s", "chinese"), chinese);
}

// The key line keeps the case it had in the file (VERSION), but its blanks and trailing "; x" go.
// A new key goes after the section's last key and before its blank lines, with the file's own line
// end. A new section is added at the end.
TEST_F(ProfilesTest, WritesOneLineAndKeepsEveryOtherByte) {
  const struct {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    std::string after;
  } cases[] = {
      {"replace",
       "; 注释\r\n[单位信息]\r\n  VERSION = old ; "
       "x\r\n自动升级=停用\r\n\r\n[other]\r\nversion=1\r\n",
       "单位信息", "version",
       "; 注释\r\n[单位信息]\r\nVERSION=Vbrenq.13.05.10\r\n自动升级=停用\r\n\r\n[other]\r\n"
       "version=1\r\n"},
      {"add key before blank lines", "[单位信息]\nname=x\n\n\n[other]\nversion=1", "单位信息",
       "version", "[单位信息]\nname=x\nversion=Vbrenq.13.05.10\n\n\n[other]\nversion=1"},
      {"add key at end without line end", "[单位信息]\r\nname=x", " 单位信息 ", " version ",
       "[单位信息]\r\nname=x\r\nversion=Vbrenq.13.05.10\r\n"},
      {"add section", "[other]\nversion=1", "单位信息", "version",
       "[other]\nversion=1\n[单位信息]\nversion=Vbrenq.13.05.10\n"},
  };
  for (const auto& test : cases) {
    WriteFile(app_ + "/kvt.ini", Gbk(test.before));
    // The path is given in another case and still reaches kvt.ini.
    profiles_->WriteString("c:\\app\\KVT.ini", test.section, test.key, "Vbrenq.13.05.10");
    EXPECT_EQ(ReadFile(app_ + "/kvt.ini"), Gbk(test.after)) << test.name;
    EXPECT_EQ(Read(test.section, test.key), "Vbrenq.13.05.10") << test.name;
  }
  // The write leaves no temporary file behind.
  EXPECT_EQ(ListNames(app_), "kvt.ini");  // no temporary file left
}

TEST_F(ProfilesTest, CreatesAMissingFileWithItsSection) {
  profiles_->WriteString("C:\\App\\kvt.ini", "单位信息", "自动升级", "启用");
  profiles_->WriteString("C:\\App\\kvt.ini", "单位信息", "ISHalvik", "0");
  EXPECT_EQ(ReadFile(app_ + "/kvt.ini"), Gbk("[单位信息]\r\n自动升级=启用\r\nISHalvik=0\r\n"));
}

// Read-only as Windows knows it: the file, or the file a link leads to, refuses every write.
TEST_F(ProfilesTest, AReadOnlyFileRefusesEveryWriteAndKeepsItsBytes) {
  const std::string old = Gbk("[单位信息]\r\nversion=1\r\n");
  WriteFile(app_ + "/kvt.ini", old);
  chmod((app_ + "/kvt.ini").c_str(), 0444);
  std::filesystem::create_symlink("kvt.ini", app_ + "/link.ini");
  for (const char* path : {"C:\\App\\kvt.ini", "C:\\App\\LINK.ini"}) {
    // Even the value the file already holds is refused when the file is read-only.
    for (const char* value : {"Vbrenq.13.05.10", "1"}) {  // a change, and the value it holds
      try {
        profiles_->WriteString(path, "单位信息", "version", value);
        ADD_FAILURE() << path << " took " << value;
      } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), std::string("Unable to write to ") + path);
      }
    }
  }
  EXPECT_EQ(ReadFile(app_ + "/kvt.ini"), old);
  // The link still stands and no other file was made.
  EXPECT_EQ(ListNames(app_), "kvt.ini link.ini");
}

TEST_F(ProfilesTest, AFileThatCannotBeWrittenRaisesTheErrorWithThePathAsGiven) {
  WriteFile(app_ + "/file", "");
  const std::string old = Gbk("[单位信息]\r\nversion=1\r\n");
  WriteFile(app_ + "/kvt.ini", old);
  // In order: a file used as a folder, a missing folder, and a folder given as the file.
  const char* paths[] = {"C:\\App\\file\\kvt.ini", "C:\\Missing\\kvt.ini", "C:\\App"};
  for (const char* path : paths) {
    try {
      profiles_->WriteString(path, "单位信息", "version", "Vbrenq.13.05.10");
      ADD_FAILURE() << path;
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), std::string("Unable to write to ") + path);
    }
  }
  // A value made of the lone byte 0xFF, which is not valid UTF-8, also throws.
  EXPECT_THROW(profiles_->WriteString("C:\\App\\kvt.ini", "单位信息", "version", "\xFF"), Error);

  Immutable frozen(app_ + "/kvt.ini");
  if (!frozen.ok()) GTEST_SKIP() << "immutable files are not available here";
  // An immutable file refuses a change even when its mode would allow writing it.
  EXPECT_THROW(profiles_->WriteString("C:\\App\\kvt.ini", "单位信息", "version", "2"), Error);
  // Writing the value the file already holds changes nothing, so it cannot fail.
  profiles_->WriteString("C:\\App\\kvt.ini", "单位信息", "version", "1");
  EXPECT_EQ(ReadFile(app_ + "/kvt.ini"), old);
}

// A link of the user's own leads to the file that is replaced, beside itself, and stays a
// link.
TEST_F(ProfilesTest, ALinkLeadsToTheFileThatIsReplacedAndStaysALink) {
  const std::string old = Gbk("[配置数据库]\r\nqdr11gz=数据源\r\n[单位信息]\r\nversion=1\r\n");
  const std::string elsewhere = dir_ / "elsewhere";
  WriteFile(elsewhere + "/kvt.ini", old);
  std::filesystem::create_symlink(elsewhere + "/kvt.ini", app_ + "/link.ini");

  // Through the link, the file it leads to gets the new text, and no file is left beside it in
  // elsewhere.
  profiles_->WriteString("C:\\App\\link.ini", "单位信息", "version", "2");
  EXPECT_EQ(ReadFile(elsewhere + "/kvt.ini"),
            Gbk("[配置数据库]\r\nqdr11gz=数据源\r\n[单位信息]\r\nversion=2\r\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(app_ + "/link.ini"));
  EXPECT_EQ(ListNames(elsewhere), "kvt.ini");
}

// The settings file is only ever replaced whole, through a file beside it. Where that cannot
// be made, the write fails and the file keeps every byte, though the file itself could be
// written in place; through a link of the user's own as well.
TEST_F(ProfilesTest, AFileThatCannotBeReplacedWholeFailsTheWriteAndKeepsEveryByte) {
  // Root writes into any folder, but into no immutable one.
  if (geteuid() == 0 && !Immutable(dir_.path()).ok()) {
    GTEST_SKIP() << "immutable files are not available here";
  }
  const std::string old = Gbk("[配置数据库]\r\nqdr11gz=数据源\r\n[单位信息]\r\nversion=1\r\n");
  const std::string elsewhere = dir_ / "elsewhere";
  WriteFile(app_ + "/kvt.ini", old);
  WriteFile(elsewhere + "/kvt.ini", old);
  std::filesystem::create_symlink(elsewhere + "/kvt.ini", app_ + "/link.ini");

  const struct {
    const char* path;
    std::string folder;  // the folder of the file replaced, which takes no new file
  } cases[] = {{"C:\\App\\kvt.ini", app_}, {"C:\\App\\link.ini", elsewhere}};
  for (const auto& c : cases) {
    // Where the folder cannot be made immutable, mode 0555 keeps new files out instead. For root,
    // the check above has already made sure immutability works, since the mode alone would not
    // stop root.
    Immutable frozen(c.folder);
    if (!frozen.ok()) chmod(c.folder.c_str(), 0555);
    try {
      profiles_->WriteString(c.path, "单位信息", "version", "Vbrenq.13.05.10");
      ADD_FAILURE() << c.path << " took the write";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), std::string("Unable to write to ") + c.path);
    }
    // The folder is made writable again so that the next case and the checks below start from a
    // writable folder.
    chmod(c.folder.c_str(), 0755);
  }
  // Both the file and the file the link leads to keep every byte, and neither folder holds an
  // extra file.
  EXPECT_EQ(ReadFile(app_ + "/kvt.ini"), old);
  EXPECT_EQ(ReadFile(elsewhere + "/kvt.ini"), old);
  EXPECT_EQ(ListNames(app_), "kvt.ini link.ini");
  EXPECT_EQ(ListNames(elsewhere), "kvt.ini");
}

}  // namespace
}  // namespace pdremo::win
