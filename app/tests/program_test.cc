// The real program, headless and in a window on a private X server: how each ending shows and
// which exit code it gives.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "app/tests/child_process.h"
#include "app/unt_dremo.h"
#include "migration/tests/form_fixture.h"
#include "platform/base/encoding.h"
#include "platform/odbc/testing/test_databases.h"
#include "platform/vcl/application.h"
#include "platform/vcl/testing/x_display.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo {
namespace {

using std::chrono::milliseconds;
using testing::ChildProcess;

// A Wine prefix whose registry holds the given value line under the application's key (none
// when empty), and an application folder C:\App whose settings file names a data source that
// does not exist; beside it the upgrade's folder, where the program starts: a copy of it, an
// empty update folder and the table files. Removed at the end.
class Prefix {
 public:
  explicit Prefix(const std::string& value_line) : path_(win::testing::MakePrefix(dir_)) {
    if (value_line.empty()) {
      win::testing::WriteHive(path_, "Software\\\\Other", "\"a\"=\"b\"");
    } else {
      win::testing::WriteHive(path_, "Software\\\\Varnel\\\\Brenq\\\\Pelt", value_line);
    }
    win::testing::WriteFile(path_ + "/drive_c/App/kvt.ini", "[x]\r\nqdr11gz=no_such_source\r\n");
    win::testing::MakeFolder(dir_ / "package/path");
    testing::PutWholePackage(dir_ / "package", dir_ / "package");
    std::filesystem::copy_file(PDREMO_BINARY, dir_ / "package/pdremo");
  }
  const std::string& path() const { return path_; }
  // The program started from its own folder.
  std::vector<std::string> Command() const {
    return {"/usr/bin/env", "-C", dir_ / "package", dir_ / "package/pdremo"};
  }

 private:
  win::testing::TempDir dir_;
  std::string path_;
};

TEST(ProgramTest, HeadlessEveryEndingBeforeTheRunEndsByItselfWithItsOwnCode) {
  struct Case {
    const char* what;
    std::string value_line;
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {"not detected", "", kExitNotDetected, "系统没有检测到\"Vexmora国有资产管理系统\"\n", ""},
      // The error box leaves nothing more to happen: the program ends without waiting for a
      // close. No full stop is added: the last character sorts before it.
      {"error box", "\"apppath\"=dword:00000005", vcl::kExitAfterErrorBox, "",
       "Invalid data type for 'apppath'\n"},
      {"no connection", "\"apppath\"=\"C:\\\\App\\\\\"", kExitConnectionFailed,
       "数据库连接数据！\n", ""},
  };
  for (const Case& c : cases) {
    Prefix prefix(c.value_line);
    ChildProcess program(prefix.Command(),
                         {{"DISPLAY", std::nullopt}, {"WINEPREFIX", prefix.path()}});
    EXPECT_EQ(program.Wait(milliseconds(10000)), c.exit_code) << c.what;
    EXPECT_EQ(program.out(), c.out) << c.what;
    EXPECT_EQ(program.err(), c.err) << c.what;
  }
}

TEST(ProgramTest, HeadlessASignalBeforeTheFirstTickEndsItUnfinished) {
  odbc::testing::SqliteDatabase database;
  Prefix prefix("\"apppath\"=\"C:\\\\App\\\\\"");
  const std::string settings = prefix.path() + "/drive_c/App/kvt.ini";
  win::testing::WriteFile(settings, FromUtf8("[配置数据库]\r\nqdr11gz=" + database.dsn() +
                                                 "\r\nqdr_pelthz=" + database.dsn() + "\r\n",
                                             936));
  ChildProcess program(prefix.Command(),
                       {{"DISPLAY", std::nullopt}, {"WINEPREFIX", prefix.path()}});
  // The settings are written a second before the first tick can come; the close is taken
  // before it.
  for (int i = 0; i < 500 && win::testing::ReadFile(settings).find("Vbrenq") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(milliseconds(10000)), vcl::kExitUnfinished) << program.err();
  EXPECT_EQ(program.out(), "");
}

TEST(ProgramTest, InAWindowTheFormSurvivesEscapeFollowsAResizeAndEndsOnClose) {
  vcl::testing::XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  // The start-up's error box comes first; once it is dismissed the window shows, idle.
  Prefix prefix("\"apppath\"=dword:00000005");
  ChildProcess program(prefix.Command(), {{"DISPLAY", x.display()}, {"WINEPREFIX", prefix.path()}});
  vcl::testing::XProbe probe(x.display());

  unsigned long box = probe.FindWindow("国资管理系列系统升级", milliseconds(20000));
  ASSERT_NE(box, 0u) << "no error box";
  std::this_thread::sleep_for(milliseconds(300));  // let it paint
  vcl::Rect box_size = probe.Geometry(box);
  // The text above the OK button, right of the icon, is one line.
  vcl::Rect text = probe.Ink(box, {60, 0, box_size.width - 60, box_size.height - 45});
  EXPECT_GT(text.width, 100);
  EXPECT_LT(text.height, 18);
  probe.Close(box);

  unsigned long window = probe.FindWindow("Vexmora国资管理系列系统升级", milliseconds(20000));
  ASSERT_NE(window, 0u) << "no window";
  std::this_thread::sleep_for(milliseconds(300));
  vcl::Rect at = probe.Geometry(window);
  EXPECT_EQ((std::vector<int>{at.left, at.top, at.width, at.height}),
            (std::vector<int>{131, 65, 525, 335}));
  // The picture panel below the picture, the white log frame's border, the progress bar along
  // the bottom of the log frame.
  EXPECT_EQ(probe.Pixel(window, 60, 250), 0xD8E7FEu);
  EXPECT_EQ(probe.Pixel(window, 138, 5), 0xFFFFFFu);
  EXPECT_EQ(probe.Pixel(window, 300, 316), 0x21CDD6u);

  // Escape, with the focus in the log, leaves the window open.
  probe.Click(window, 300, 100);
  probe.PressKey(window, "Escape");
  std::this_thread::sleep_for(milliseconds(500));
  ASSERT_TRUE(probe.Viewable(window)) << "Escape closed the window";

  // A sizeable frame: the hints let the window become smaller and larger than laid out.
  vcl::testing::XProbe::SizeLimits limits = probe.Limits(window);
  EXPECT_LT(limits.min_width, 525);
  EXPECT_LT(limits.min_height, 335);
  EXPECT_TRUE(limits.max_width == 0 || limits.max_width > 525) << limits.max_width;
  EXPECT_TRUE(limits.max_height == 0 || limits.max_height > 335) << limits.max_height;

  // Resized, the panel runs the full height, the bar stays along the bottom of the log frame
  // and the log fills the rest.
  probe.Resize(window, 800, 500);
  for (int i = 0; i < 100 && probe.Pixel(window, 300, 481) != 0x21CDD6u; ++i) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  struct Point {
    int x;
    int y;
    std::uint32_t colour;
  } points[] = {
      {60, 450, 0xD8E7FE},   // the panel, full height
      {150, 450, 0xFFFFFF},  // beside it: the panel kept its width
      {700, 481, 0x21CDD6},  // the bar, along the bottom of the frame
      {700, 468, 0xFFFFFF},  // above it: the bar kept its height
      {700, 316, 0xFFFFFF},  // the log, where the bar was
      {795, 250, 0xFFFFFF},  // the frame's right border
  };
  for (const Point& p : points) {
    EXPECT_EQ(probe.Pixel(window, p.x, p.y), p.colour) << p.x << "," << p.y;
  }

  // Closed after the error box: not an upgrade that went through.
  probe.Close(window);
  EXPECT_EQ(program.Wait(milliseconds(10000)), vcl::kExitAfterErrorBox) << program.err();
}

}  // namespace
}  // namespace pdremo
