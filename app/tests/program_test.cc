// The real program, headless and in a window on a private X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "app/tests/child_process.h"

namespace pdremo {
namespace {

using std::chrono::milliseconds;
using testing::ChildProcess;

TEST(ProgramTest, WithoutADisplayItRunsHeadlessAndEndsCleanlyOnSigterm) {
  ChildProcess program({PDREMO_BINARY}, {{"DISPLAY", std::nullopt}});
  std::this_thread::sleep_for(milliseconds(500));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(milliseconds(10000)), 0) << program.err();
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
  ChildProcess program({PDREMO_BINARY}, {{"DISPLAY", x.display()}});
  // Points: in the picture panel below the picture, in the white log frame's border, and on
  // the progress bar along the bottom of the log frame.
  ChildProcess probe({WINDOW_PROBE, "Vexmora国资管理系列系统升级", "60,250", "138,5", "300,316"},
                     {{"DISPLAY", x.display()}});
  ASSERT_EQ(probe.Wait(milliseconds(30000)), 0) << "no window";
  std::istringstream lines(probe.out());
  std::string line;
  std::vector<std::string> seen;
  while (std::getline(lines, line)) seen.push_back(line);
  EXPECT_EQ(seen, (std::vector<std::string>{"geometry 131 65 525 335", "pixel 60 250 D8E7FE",
                                            "pixel 138 5 FFFFFF", "pixel 300 316 21CDD6"}));
  EXPECT_EQ(program.Wait(milliseconds(10000)), 0) << program.err();
}

}  // namespace
}  // namespace pdremo
