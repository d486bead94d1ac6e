// The start-up and its failure table, on a real prefix, settings file and database.
#include <gtest/gtest.h>

#include <filesystem>

#include "migration/tests/form_fixture.h"
#include "platform/base/encoding.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo {
namespace {

namespace fs = std::filesystem;
using testing::FormFixture;

// Reads the file's raw bytes, still in code page 936 where the settings file is concerned.
std::string Read(const fs::path& path) { return win::testing::ReadFile(path.string()); }

void Write(const fs::path& path, const std::string& bytes) {
  win::testing::WriteFile(path.string(), bytes);
}

// A hive holding the application folder under the key the start-up reads.
void WriteHive(const fs::path& prefix, const std::string& value_line) {
  // The key's backslashes are doubled as the hive's text needs. value_line is one whole registry
  // line such as "apppath"="C:\\App\\".
  win::testing::WriteHive(prefix.string(), "Software\\\\Varnel\\\\Brenq\\\\Pelt", value_line);
}

class StartUpTest : public ::testing::Test {
 protected:
  // The SQLite engine puts a real database behind f_.dsn(), so the connections below actually
  // open.
  StartUpTest() : f_(FormFixture::Engine::kSqlite), app_(f_.prefix() / "drive_c" / "App") {
    // Each test starts from a whole package, so the package refusals never come into play here.
    f_.PutWholePackage();
  }

  void WriteSettings(const std::string& data_source) {
    // FromUtf8 with 936 writes the Chinese section and key names in that code page, which is how
    // the start-up reads them.
    Write(app_ / "kvt.ini", FromUtf8("[配置数据库]\r\nqdr11gz=" + data_source + "\r\nqdr_pelthz=" +
                                         data_source + "\r\nsa=\r\npassword=\r\n[其他]\r\nx=1\r\n",
                                     936));
  }

  // FormShow called directly: the text of an error that escapes it, or "".
  std::string Show() {
    // Only std::exception is caught, so an error escaping as any other type fails the test.
    try {
      f_.form().FormShow(&f_.form());
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }

  FormFixture f_;
  fs::path app_;
};

TEST_F(StartUpTest, ConnectsTheMainAccountSetAfterRewritingTheSettingsFile) {
  WriteHive(f_.prefix(), "\"apppath\"=\"C:\\\\App\\\\\"");
  Write(app_ / "LoadInfo.ini", "x");
  WriteSettings(f_.dsn());
  EXPECT_EQ(Show(), "");
  // The hive's doubled backslashes are read as single ones.
  EXPECT_EQ(AppPath, "C:\\App\\");
  EXPECT_EQ(MainDataSource, f_.dsn());
  // LoadInfo.ini is deleted by the start-up.
  EXPECT_FALSE(fs::exists(app_ / "LoadInfo.ini"));
  // Every existing section and key stays byte for byte. A [单位信息] section with three values is
  // appended after x=1.
  EXPECT_EQ(ToUtf8(Read(app_ / "kvt.ini"), 936),
            "[配置数据库]\r\nqdr11gz=" + f_.dsn() + "\r\nqdr_pelthz=" + f_.dsn() +
                "\r\nsa=\r\npassword=\r\n[其他]\r\nx=1\r\n"
                "[单位信息]\r\n自动升级=启用\r\nversion=Vbrenq.13.05.10\r\nISHalvik=0\r\n");
  EXPECT_TRUE(f_.form().ADOConnection1.Connected());
  EXPECT_TRUE(f_.form().Database1.Connected());
  EXPECT_EQ(f_.form().Query1.DatabaseName(), "C:\\App\\");
  // The timer stays on, and the run goes on in its tick, so the exit code below is still the
  // unfinished one.
  EXPECT_TRUE(f_.form().Timer1.Enabled());
  // Two waits of 500 ms each.
  EXPECT_EQ(f_.sleeps(), (std::vector<int>{500, 500}));
  EXPECT_TRUE(f_.messages().empty());
  EXPECT_FALSE(f_.application().Terminated());
  EXPECT_EQ(f_.application().ExitCode, vcl::kExitUnfinished);
}

// The start-up as the program runs it: the application shows the form, which fires it, and an
// error escaping it goes to the error box. Notes the error and whether the start-up itself
// closed the window.
struct StartUpEnd {
  std::string escaped;
  bool closed = false;
};

StartUpEnd RunStartUp(FormFixture& f) {
  StartUpEnd end;
  // Installed as OnShow, so that Application::Run shows the form and fires the start-up the way
  // the program does.
  f.form().OnShow = [&](vcl::Component* sender) {
    try {
      f.form().FormShow(sender);
    } catch (const std::exception& error) {
      end.escaped = error.what();
      end.closed = f.application().Terminated();
      // Rethrown, so the application's error box shows it and sets the exit code, as the
      // kExitAfterErrorBox cases expect.
      throw;
    }
    end.closed = f.application().Terminated();
  };
  f.application().Run();
  return end;
}

TEST_F(StartUpTest, FailuresEndTheStartUpAsTheirKindSays) {
  struct Case {
    const char* what;
    std::string hive_value;  // empty: no hive at all
    bool good_source;
    std::string escaped;
    std::string shown;  // the one box: a message of the start-up, or the error box
    bool closed;
    int exit_code;
  } cases[] = {
      {"no registry", "", true, "", "系统没有检测到\"Vexmora国有资产管理系统\"", true,
       kExitNotDetected},
      {"empty value", "\"apppath\"=\"\"", true, "", "系统没有检测到\"Vexmora国有资产管理系统\"",
       true, kExitNotDetected},
      {"not text", "\"apppath\"=dword:00000005", true, "Invalid data type for 'apppath'",
       "Invalid data type for 'apppath'", false, vcl::kExitAfterErrorBox},
      {"unwritable settings", "\"apppath\"=\"C:\\\\Nowhere\\\\\"", true,
       "Unable to write to C:\\Nowhere\\kvt.ini", "Unable to write to C:\\Nowhere\\kvt.ini.", false,
       vcl::kExitAfterErrorBox},
      {"no connection", "\"apppath\"=\"C:\\\\App\\\\\"", false, "", "数据库连接数据！", true,
       kExitConnectionFailed},
  };
  for (const Case& c : cases) {
    FormFixture f(FormFixture::Engine::kSqlite);
    f.PutWholePackage();
    fs::path app = f.prefix() / "drive_c" / "App";
    fs::create_directories(app);
    // An empty hive_value writes no hive at all.
    if (!c.hive_value.empty()) WriteHive(f.prefix(), c.hive_value);
    // When good_source is false, a data source name that cannot connect is written instead.
    Write(app / "kvt.ini", FromUtf8("[配置数据库]\r\nqdr11gz=" +
                                        std::string(c.good_source ? f.dsn() : "no_such_dsn") +
                                        "\r\nqdr_pelthz=no_such_alias\r\n",
                                    936));
    const StartUpEnd end = RunStartUp(f);
    EXPECT_EQ(end.escaped, c.escaped) << c.what;
    // Exactly one box in every case, either the start-up's message or the error box.
    EXPECT_EQ(f.messages(), std::vector<std::string>{c.shown}) << c.what;
    EXPECT_EQ(end.closed, c.closed) << c.what;
    EXPECT_EQ(f.application().ExitCode, c.exit_code) << c.what;
    // The timer is off after every failure, so no run follows.
    EXPECT_FALSE(f.form().Timer1.Enabled()) << c.what;
  }
}

TEST_F(StartUpTest, ARegistryKeyThatIsMissingIsCreatedEmpty) {
  win::testing::WriteHive(f_.prefix().string(), "Software\\\\Other", "\"a\"=\"b\"");
  // The key is asked for in lower case while the hive holds only another key. The read gives ""
  // and creates the key, keeping Software and the asked case below it.
  EXPECT_EQ(f_.form().ReadRegistryString("software\\varnel\\brenq\\pelt", "apppath"), "");
  std::string hive = Read(f_.prefix() / "system.reg");
  EXPECT_NE(hive.find("[Software\\\\varnel\\\\brenq\\\\pelt]"), std::string::npos) << hive;
}

TEST_F(StartUpTest, TheConnectionStringKeepsAHostilePasswordOneValue) {
  // The password holds a semicolon and a Data Source pair.
  f_.form().ConnectAccountSet(f_.dsn(), f_.dsn(), "sa", "pw;Data Source=other");
  // Quoted in the ADO string, the password stays one value, so the Data Source that counts is the
  // one given last.
  EXPECT_EQ(f_.form().ADOConnection1.ConnectionString(),
            "Provider=MSDASQL.1;Password=\"pw;Data Source=other\";Persist Security Info=True;"
            "User ID=sa;Data Source=" +
                f_.dsn());
  // The BDE parameters hold the password unquoted, one line per parameter.
  EXPECT_EQ(f_.form().Database1.Params.lines(),
            (std::vector<std::string>{"USER NAME=sa", "Password=pw;Data Source=other"}));
  ASSERT_GE(f_.log().connections().size(), 2u);
  EXPECT_EQ(f_.log().connections()[0].attributes.dsn, f_.dsn());
  // The first connection logged got the whole password, not one cut at the semicolon.
  EXPECT_EQ(f_.log().connections()[0].attributes.password, "pw;Data Source=other");
}

}  // namespace
}  // namespace pdremo
