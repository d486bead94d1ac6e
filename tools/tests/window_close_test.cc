// The real pdremo in a window on a private X server, on sample installations: a close request
// that does not come from the close box (a signal, the display going away) in the middle of a
// first-time run lets the run go on to its end, as a close by the close box does.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <thread>

#include "platform/vcl/testing/x_display.h"
#include "tools/tests/installation.h"

namespace pdremo::tools::testing {
namespace {

namespace fs = std::filesystem;
using pdremo::testing::ChildProcess;
using std::chrono::seconds;
using vcl::testing::XProbe;
using vcl::testing::XServer;

const std::string kTitle = "Vexmora国资管理系列系统升级";
// Inside the log's frame in the window as it is laid out: blank until the run's first line
// shows; and a point of the log that its short lines do not reach, white once it is painted.
const vcl::Rect kLogArea = {150, 14, 350, 276};
constexpr int kBlankX = 490;
constexpr int kBlankY = 280;

const std::vector<std::string> kFirstTimeLines = {
    "正在升级历史资料库数据....", "正在升级历史数据....",       "正在升级2009-04-03数据....",
    "正在升级2009_11_11数据....", "正在升级2009_12_02数据....", "正在升级2010_01_12数据....",
};
// The completion message as the headless front end prints it.
const std::string kCompletion =
    "\"Vexmora国有资产管理系统\"已升级完成！\n请手工打开\"Vexmora国有资产管理系统\",已便更新!\n";
// The one file of the update folder whose target folder, lsexcel, the refresh deletes first.
const std::string kWorkbook = "全国中小学教育装备基础表.xls";

std::unique_ptr<ChildProcess> StartOnDisplay(const Installation& sample,
                                             const std::string& display) {
  std::map<std::string, std::optional<std::string>> env = {{"DISPLAY", display}};
  for (const auto& [name, value] : sample.sample().Environment()) env[name] = value;
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/env", "-C", sample.sample().package().string(),
                               sample.sample().program().string()},
      env);
}

// Waits until the program's window shows the run's first log line: the start-up is over and
// the run over the account sets has begun. A window not yet painted is black, so the log must
// show its white first. The look goes through a connection of its own, closed on return.
bool RunShownInWindow(const std::string& display) {
  XProbe probe(display);
  unsigned long window = probe.FindWindow(kTitle, seconds(60));
  auto started = [&] {
    return probe.Pixel(window, kBlankX, kBlankY) == 0xFFFFFF &&
           probe.Ink(window, kLogArea).width > 0;
  };
  return window != 0 && WaitFor(started, seconds(60));
}

// What a first-time run that went to its end leaves: every account set upgraded, the program
// files replaced from the update folder, the upgrade package removed.
void ExpectRunCompleted(const Installation& sample) {
  const Sample& s = sample.sample();
  for (const AccountSet& set : sample.databases()) EXPECT_TRUE(sample.Upgraded(set)) << set.dsn;
  for (const auto& entry : fs::directory_iterator(s.package() / "path")) {
    const std::string name = entry.path().filename().string();
    if (name == kWorkbook) continue;
    EXPECT_EQ(Installation::ReadFile(s.app_folder() / name), Installation::ReadFile(entry.path()))
        << name;
  }
  for (const char* folder : {"pic", "lsexcel", "分类目录表"}) {
    EXPECT_FALSE(fs::exists(s.app_folder() / folder)) << folder;
  }
  for (const char* package : {"upqdrdata.rar", "upqdrdata.exe", "qdrdata"}) {
    EXPECT_FALSE(fs::exists(s.drive_c() / package)) << package;
  }
}

// SIGTERM two seconds into the run, as a session that logs out or `timeout` sends it.
TEST(WindowCloseTest, SigtermDuringTheRunLetsItFinish) {
  PDREMO_SKIP_WITHOUT_PG();
  XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Installation sample;
  const auto start = std::chrono::steady_clock::now();
  auto program = StartOnDisplay(sample, x.display());
  ASSERT_TRUE(RunShownInWindow(x.display())) << program->err();
  std::this_thread::sleep_until(start + seconds(2));
  // The run still has work: the last account set is not upgraded yet.
  ASSERT_FALSE(sample.Upgraded(sample.databases().back()));
  program->Signal(SIGTERM);

  ASSERT_EQ(program->Wait(seconds(180)), 0) << program->err();
  // Everything showed in the window, which stayed to the end.
  EXPECT_EQ(program->out(), "");
  EXPECT_EQ(program->err(), "");
  ExpectRunCompleted(sample);
}

// The X server ends while the run goes on: the rest of the run goes to standard output.
TEST(WindowCloseTest, ADisplayThatGoesAwayDuringTheRunLetsItFinishWithoutTheWindow) {
  PDREMO_SKIP_WITHOUT_PG();
  std::optional<XServer> x(std::in_place);
  ASSERT_FALSE(x->display().empty()) << "Xvfb did not start";
  Installation sample;
  auto program = StartOnDisplay(sample, x->display());
  ASSERT_TRUE(RunShownInWindow(x->display())) << program->err();
  ASSERT_FALSE(sample.Upgraded(sample.databases().back()));
  x.reset();

  ASSERT_EQ(program->Wait(seconds(180)), 0) << program->err();
  EXPECT_EQ(program->err(), "");
  // The log lines from the loss on, then the completion message: the end of what a headless
  // run prints, and more than its last message.
  std::string headless;
  for (int set = 0; set < 3; ++set) {
    for (const std::string& line : kFirstTimeLines) headless += line + "\n";
  }
  headless += kCompletion;
  const std::string& out = program->out();
  EXPECT_TRUE(headless.ends_with(out) && out.size() > kCompletion.size()) << out;
  ExpectRunCompleted(sample);
}

}  // namespace
}  // namespace pdremo::tools::testing
