// The real program, headless and in a window on a private X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "app/tests/child_process.h"
#include "platform/win/testing/temp_dir.h"

namespace pdremo {
namespace {

using std::chrono::milliseconds;
using testing::ChildProcess;

// A Wine prefix whose registry holds the given value line under the application's key (none
// when empty), removed at the end.
class Prefix {
 public:
  explicit Prefix(const std::string& value_line) : path_(win::testing::MakePrefix(dir_)) {
    if (value_line.empty()) {
      win::testing::WriteHive(path_, "Software\\\\Other", "\"a\"=\"b\"");
    } else {
      win::testing::WriteHive(path_, "Software\\\\Varnel\\\\Brenq\\\\Pelt", value_line);
    }
  }
  const std::string& path() const { return path_; }

 private:
  win::testing::TempDir dir_;
  std::string path_;
};

TEST(ProgramTest, HeadlessWithoutTheApplicationItSaysSoAndEnds) {
  Prefix prefix("");
  ChildProcess program({PDREMO_BINARY}, {{"DISPLAY", std::nullopt}, {"WINEPREFIX", prefix.path()}});
  EXPECT_EQ(program.Wait(milliseconds(20000)), 0) << program.err();
  EXPECT_EQ(program.out(), "系统没有检测到\"Vexmora国有资产管理系统\"\n");
}

TEST(ProgramTest, HeadlessAnErrorOfTheStartUpLeavesItIdleUntilSigterm) {
  Prefix prefix("\"apppath\"=dword:00000005");
  ChildProcess program({PDREMO_BINARY}, {{"DISPLAY", std::nullopt}, {"WINEPREFIX", prefix.path()}});
  for (int i = 0; i < 200 && program.err().empty(); ++i)
    std::this_thread::sleep_for(milliseconds(50));
  std::this_thread::sleep_for(milliseconds(300));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(milliseconds(10000)), 0);
  // No full stop is added: the last character sorts before it.
  EXPECT_EQ(program.err(), "Invalid data type for 'apppath'\n");
}

// A private X server on a free display number, stopped at the end.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                 "0", "1280x1024x24", "-nolisten", "tcp"});
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (server_) server_->Signal(SIGTERM);
  }
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

TEST(ProgramTest, InAWindowItShowsTheFormAndEndsWithZeroOnClose) {
  XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  // The start-up's error box comes first; once it is dismissed the window shows, idle.
  Prefix prefix("\"apppath\"=dword:00000005");
  ChildProcess program({PDREMO_BINARY}, {{"DISPLAY", x.display()}, {"WINEPREFIX", prefix.path()}});
  // Points: in the picture panel below the picture, in the white log frame's border, and on
  // the progress bar along the bottom of the log frame.
  ChildProcess probe({WINDOW_PROBE, "Vexmora国资管理系列系统升级", "--dismiss",
                      "国资管理系列系统升级", "60,250", "138,5", "300,316"},
                     {{"DISPLAY", x.display()}});
  ASSERT_EQ(probe.Wait(milliseconds(30000)), 0) << "no window";
  std::istringstream lines(probe.out());
  std::string line;
  std::vector<std::string> seen;
  while (std::getline(lines, line)) seen.push_back(line);
  EXPECT_EQ(seen, (std::vector<std::string>{"dismissed 国资管理系列系统升级",
                                            "geometry 131 65 525 335", "pixel 60 250 D8E7FE",
                                            "pixel 138 5 FFFFFF", "pixel 300 316 21CDD6"}));
  EXPECT_EQ(program.Wait(milliseconds(10000)), 0) << program.err();
}

}  // namespace
}  // namespace pdremo
