/*
 * Tests the Registry that MakePosixRegistry builds over a Wine text hive at the prefix's
 * system.reg. Each test writes a hive text, opens a key with OpenKey, whose second argument lets a
 * missing key be created, and reads values with ReadString. It then checks both the values
 * returned and the hive file's exact bytes. A value is found only while a key is open, and after
 * CloseKey the same name reads as "".
 */
#include "platform/win/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "platform/base/error.h"
#include "platform/win/hive.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo::win {
namespace {

using testing::Immutable;
using testing::ListNames;
using testing::MakePrefix;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// As Wine writes a hive: keys sorted without letter case, modification times, "#time" lines,
// every character above 127 escaped, hex data continued over lines.
constexpr char kWineHive[] =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\Machine\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\Classes\\\\.txt] 1700000000\n"
    "#time=1da0f3b7c2e1a40\n"
    "@=\"txtfile\"\n"
    "\"Content Type\"=\"text/plain\"\n"
    "\n"
    "[Software\\\\Varnel\\\\Brenq\\\\Pelt] 1700000123\n"
    "#time=1da0f3b7c2e1a41\n"
    "\"apppath\"=\"C:\\\\App\\\\\"\n"
    "\"Bin\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\n"
    "  18,19,1a\n"
    "\"Count\"=dword:00000005\n"
    "\"Empty\"=hex:\n"
    "\"EmptyDword\"=hex(4):\n"
    "\"Expand\"=str(2):\"C:\\\\\\x5e94\\x7528\\\\%PATH%\\\\\"\n"
    "\"HexExpand\"=hex(2):43,00,3a,00,5c,00,00,00\n"
    "\"Multi\"=str(7):\"a\\0b\\0\"\n"
    "\"Nul\"=\"ab\\0cd\"\n"
    "\"Quote\"=str:\"say \\\"hi\\\"\\t\\x4e2d\\x6587\"\n"
    "\"Smile\"=\"\\xd83d\\xde00!\"\n"
    "\n"
    "[System\\\\Select] 1700000000\n"
    "#time=1da0f3b7c2e1a40\n"
    "\"Current\"=dword:00000001\n";

class RegistryTest : public ::testing::Test {
 protected:
  // dir_ is declared first, so it is built before MakePrefix lays out a prefix inside it and
  // before the registry is made over that prefix.
  RegistryTest() : prefix_(MakePrefix(dir_)), registry_(MakePosixRegistry(prefix_)) {}
  std::string hive() const { return prefix_ + "/system.reg"; }

  TempDir dir_;
  std::string prefix_;
  std::unique_ptr<Registry> registry_;
};

TEST_F(RegistryTest, ReadsTextValuesAsStoredAndRejectsOtherTypesByTheGivenName) {
  WriteFile(hive(), kWineHive);
  // The path is lower case while the hive stores "Software\\Varnel…", so key lookup ignores letter
  // case; the key exists, so nothing is created.
  ASSERT_TRUE(registry_->OpenKey("software\\varnel\\brenq\\pelt", true));
  const struct {
    const char* name;
    const char* text;
  } texts[] = {
      {"apppath", "C:\\App\\"},
      {"APPPATH", "C:\\App\\"},
      {"Expand", "C:\\应用\\%PATH%\\"},  // not expanded
      {"HexExpand", "C:\\"},
      {"Nul", "ab"},
      {"Quote", "say \"hi\"\t中文"},
      {"Smile", "\U0001F600!"},
      {"Empty", ""},
      {"EmptyDword", ""},
      {"Missing", ""},
  };
  // Value names match without case too. Text stops at the first NUL, so "Nul" gives "ab" and the
  // hex(2) bytes stop at their 00,00 pair. Empty hex data of any type, and a missing name, read as
  // "".
  for (const auto& test : texts)
    EXPECT_EQ(registry_->ReadString(test.name), test.text) << test.name;

  // Dword, binary and str(7) values throw, and the message quotes the name as passed ("count", not
  // the stored "Count").
  for (const char* name : {"count", "Bin", "Multi"}) {
    try {
      registry_->ReadString(name);
      ADD_FAILURE() << name << " was read as text";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), "Invalid data type for '" + std::string(name) + "'");
    }
  }
  registry_->CloseKey();
  EXPECT_EQ(registry_->ReadString("apppath"), "");
  // A whole-file comparison, so any rewrite, even one that keeps the same keys, would fail here.
  EXPECT_EQ(ReadFile(hive()), kWineHive);  // opening an existing key writes nothing
}

TEST_F(RegistryTest, CreatesAMissingKeyByAppendingItAndReplacingTheHiveWhole) {
  WriteFile(hive(), kWineHive);
  struct stat before;
  ASSERT_EQ(stat(hive().c_str(), &before), 0);

  EXPECT_FALSE(registry_->OpenKey("software\\varnel\\other", false));
  EXPECT_EQ(ReadFile(hive()), kWineHive);

  // Existing parts keep their stored spelling ("Varnel") while new parts keep the given one
  // ("other"). The appended section escapes backslashes, brackets and characters above 127, and is
  // followed by a decimal time and a "#time=" line.
  ASSERT_TRUE(registry_->OpenKey("software\\varnel\\other\\中[1]", true));
  EXPECT_EQ(registry_->ReadString("apppath"), "");
  const std::string text = ReadFile(hive());
  // sizeof counts the terminating NUL, hence the - 1.
  ASSERT_EQ(text.substr(0, sizeof kWineHive - 1), kWineHive);
  EXPECT_TRUE(std::regex_match(
      text.substr(sizeof kWineHive - 1),
      std::regex(
          R"(\n\[Software\\\\Varnel\\\\other\\\\\\x4e2d\\\[1\\\]\] [0-9]+\n#time=[0-9a-f]+\n)")))
      << text.substr(sizeof kWineHive - 1);
  struct stat after;
  ASSERT_EQ(stat(hive().c_str(), &after), 0);
  // A new inode with the same mode, and no leftover file in the prefix, shows a temporary file was
  // written and renamed over the hive.
  EXPECT_NE(after.st_ino, before.st_ino);  // renamed over, not rewritten in place
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(ListNames(prefix_), "dosdevices drive_c system.reg");

  // Wine's own reading of the new text: the key is there, the other keys are untouched.
  const Hive parsed = Hive::Parse(text, "system.reg");
  EXPECT_TRUE(parsed.HasKey("SOFTWARE\\varnel\\OTHER\\中[1]"));
  // The three sections of kWineHive plus the new one.
  EXPECT_EQ(parsed.Keys().size(), 4u);
  EXPECT_TRUE(registry_->OpenKey("Software\\Varnel\\Other\\中[1]", false));
}

TEST_F(RegistryTest, KeepsThe32BitViewOfSoftwareInA64BitPrefix) {
  WriteFile(hive(),
            "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
            "[Software\\\\Varnel\\\\Brenq\\\\Pelt] 1700000000\n\"apppath\"=\"C:\\\\64\\\\\"\n\n"
            "[Software\\\\Wow6432Node\\\\Varnel\\\\Brenq\\\\Pelt] 1700000000\n"
            "\"apppath\"=\"C:\\\\32\\\\\"\n");
  // Under #arch=win64, a Software path is read from Wow6432Node, giving "C:\32\". A path that
  // already names Wow6432Node, even with a leading backslash and other case, is not redirected
  // again.
  ASSERT_TRUE(registry_->OpenKey("software\\varnel\\brenq\\pelt", false));
  EXPECT_EQ(registry_->ReadString("apppath"), "C:\\32\\");
  ASSERT_TRUE(registry_->OpenKey("\\SOFTWARE\\wow6432node\\varnel\\brenq\\pelt", false));
  EXPECT_EQ(registry_->ReadString("apppath"), "C:\\32\\");

  // A created key is also placed under Wow6432Node.
  ASSERT_TRUE(registry_->OpenKey("software\\New", true));
  const std::string text = ReadFile(hive());
  EXPECT_NE(text.find("\n[Software\\\\Wow6432Node\\\\New] "), std::string::npos) << text;
}

TEST_F(RegistryTest, AHiveThatCannotBeReadOrWrittenOpensNoKey) {
  const std::string key = "Software\\Varnel\\Brenq\\Pelt";
  EXPECT_FALSE(registry_->OpenKey(key, true));  // no hive at all
  // kWineHive + 24 skips the 24 characters of "WINE REGISTRY Version 2\n", so only the version
  // number differs; an unknown version opens nothing.
  WriteFile(hive(), std::string("WINE REGISTRY Version 3\n") + (kWineHive + 24));
  EXPECT_FALSE(registry_->OpenKey(key, true));

  // A prefix path that runs through a file.
  WriteFile(dir_ / "file", "");
  EXPECT_FALSE(MakePosixRegistry(dir_ / "file")->OpenKey(key, true));

  WriteFile(hive(), kWineHive);
  {
    Immutable frozen(hive());
    if (!frozen.ok()) GTEST_SKIP() << "immutable files are not available here";
    EXPECT_FALSE(registry_->OpenKey(key, false));  // full access is refused
    EXPECT_FALSE(registry_->OpenKey("Software\\New", true));
  }
  {
    // The hive itself stays writable; only making the temporary file beside it fails.
    Immutable frozen(prefix_);  // no temporary file can be made beside the hive
    ASSERT_TRUE(frozen.ok());
    EXPECT_FALSE(registry_->OpenKey("Software\\New", true));
  }
  // Once both guards are gone, the hive is unchanged and opens again.
  EXPECT_EQ(ReadFile(hive()), kWineHive);
  EXPECT_TRUE(registry_->OpenKey(key, false));
}

}  // namespace
}  // namespace pdremo::win
