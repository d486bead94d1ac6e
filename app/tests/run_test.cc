// The run over the account sets, on the recording engine: which account sets are connected
// and updated, what is logged and shown, and what an escaping failure leaves undone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "migration/tests/form_fixture.h"
#include "platform/paradox/table_writer.h"

namespace pdremo {
namespace {

namespace fs = std::filesystem;
using paradox::FieldType;
using paradox::Value;
using testing::FormFixture;

const char kCompletion[] =
    "\"Vexmora国有资产管理系统\"已升级完成！\r请手工打开\"Vexmora国有资产管理系统\",已便更新!";

// The run as the program makes it: the application's loop dispatches the timer's tick, and an
// error escaping it goes to the error box. The tick comes at once; the window is closed from
// outside as soon as nothing more can happen (the timer is off), as headless. Returns whether
// the run itself closed the window.
bool RunAsTheProgram(FormFixture& f) {
  bool closed = false;
  f.form().OnShow = nullptr;  // the start-up's work is already in place
  vcl::NotifyEvent tick = f.form().Timer1.OnTimer;
  f.form().Timer1.OnTimer = [&](vcl::Component* sender) {
    try {
      tick(sender);
    } catch (...) {
      closed = f.application().Terminated();
      throw;
    }
    closed = f.application().Terminated();
  };
  f.form().Timer1.SetInterval(0);
  f.platform().front_end->on_close_request = [&f] {
    if (!f.form().Timer1.Enabled()) f.application().Terminate();
  };
  f.application().Run();
  return closed;
}

class RunTest : public ::testing::Test {
 protected:
  RunTest() : drive_c_(f_.prefix() / "drive_c") {
    fs::create_directories(drive_c_ / "App");
    fs::create_directories(drive_c_ / "qdrdata" / "sub");
    std::ofstream(drive_c_ / "upqdrdata.rar") << "package";
    std::ofstream(drive_c_ / "upqdrdata.exe") << "package";
    std::ofstream(drive_c_ / "qdrdata" / "sub" / "a.txt") << "package";
    AppPath = "C:\\App\\";
    MainDataSource = "main";
    f_.form().Query1.SetDatabaseName(AppPath);
    f_.form().Timer1.SetEnabled(true);
  }

  void WriteCatalogue(const std::vector<std::string>& data_sources) {
    auto writer = paradox::TableWriter::Create((drive_c_ / "App" / "alldatabase.DB").string(),
                                               {{"Alldatabase", FieldType::kAlpha, 40},
                                                {"Username", FieldType::kAlpha, 20},
                                                {"Password1", FieldType::kAlpha, 20}});
    for (const std::string& name : data_sources) {
      writer.AddRow({Value::Text(name), Value::Text("user_" + name), Value::Text("pw;" + name)});
    }
    writer.Finish();
  }

  // The data sources connected, in order, ADO and BDE alike.
  std::vector<std::string> Connected() {
    std::vector<std::string> names;
    for (const auto& connection : f_.log().connections()) {
      names.push_back(connection.channel + ":" + connection.attributes.dsn);
    }
    return names;
  }

  bool PackageRemoved() {
    return !fs::exists(drive_c_ / "upqdrdata.rar") && !fs::exists(drive_c_ / "upqdrdata.exe") &&
           !fs::exists(drive_c_ / "qdrdata");
  }

  FormFixture f_;
  fs::path drive_c_;
};

TEST_F(RunTest, UpdatesEveryFurtherAccountSetAndEndsWithTheCleanUp) {
  WriteCatalogue({"second", "main", "MAIN", "broken", "second"});
  f_.log().FailConnect([](const auto& attributes) { return attributes.dsn == "broken"; });
  f_.form().Timer1Timer(&f_.form().Timer1);
  EXPECT_FALSE(f_.form().Timer1.Enabled());
  // The main account set first (on the connections the start-up opened), then each further
  // one: the row naming the main account set exactly is skipped, one differing in letter
  // case is not, and a repeated row is updated twice.
  EXPECT_EQ(Connected(),
            (std::vector<std::string>{"bde:", "ado:second", "bde:second", "ado:MAIN", "bde:MAIN",
                                      "ado:broken", "ado:second", "bde:second"}));
  EXPECT_EQ(f_.log().connections()[1].attributes.user, "user_second");
  EXPECT_EQ(f_.log().connections()[1].attributes.password, "pw;second");
  EXPECT_EQ(f_.log_lines(), (std::vector<std::string>{"其他套帐打开失败...."}));
  EXPECT_EQ(f_.messages(), (std::vector<std::string>{kCompletion}));
  EXPECT_TRUE(PackageRemoved());
  EXPECT_TRUE(f_.application().Terminated());
  EXPECT_EQ(f_.application().ExitCode, kExitCompleted);
}

TEST_F(RunTest, AnEmptyCatalogueGivesOneUpdateAndTheRestOfTheRun) {
  WriteCatalogue({});
  f_.form().Timer1Timer(&f_.form().Timer1);
  EXPECT_EQ(f_.messages(), (std::vector<std::string>{kCompletion}));
  EXPECT_TRUE(PackageRemoved());
}

TEST_F(RunTest, AFailureOutsideTheGuardAbandonsTheRest) {
  // The main account set's update fails at an unguarded statement.
  WriteCatalogue({"second"});
  f_.log().FailText("select ver21 from users where 1>0\r\n");
  f_.log().FailText("delete from classname\r\n");
  EXPECT_FALSE(RunAsTheProgram(f_));
  EXPECT_EQ(Connected(), (std::vector<std::string>{"bde:"}));
  // The error box alone: no completion message.
  EXPECT_EQ(f_.messages(),
            (std::vector<std::string>{"simulated failure: delete from classname\r\n"}));
  EXPECT_FALSE(PackageRemoved());
  EXPECT_EQ(f_.application().ExitCode, vcl::kExitAfterErrorBox);
  EXPECT_FALSE(f_.form().Timer1.Enabled());

  // A catalogue that cannot be read: the main account set was updated, nothing after it.
  FormFixture g;
  AppPath = "C:\\App\\";
  g.form().Query1.SetDatabaseName(AppPath);
  g.form().Timer1.SetEnabled(true);
  EXPECT_FALSE(RunAsTheProgram(g));
  ASSERT_EQ(g.messages().size(), 1u);
  EXPECT_NE(g.messages()[0].find("alldatabase"), std::string::npos) << g.messages()[0];
  EXPECT_EQ(g.application().ExitCode, vcl::kExitAfterErrorBox);
}

}  // namespace
}  // namespace pdremo
