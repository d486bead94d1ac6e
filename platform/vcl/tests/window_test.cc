// The window front end on a private X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/vcl/components.h"
#include "platform/vcl/front_end.h"
#include "platform/vcl/testing/x_display.h"

namespace pdremo::vcl {
namespace {

using std::chrono::milliseconds;
using testing::XProbe;
using testing::XServer;

class LogForm : public Form {
 public:
  LogForm() : Form("frm_log") {
    Own(log);
    caption = "日志窗口";
    bounds = {40, 40, 400, 120};
    log.align = Align::kClient;
    log.color = 0xFFFFFF;
  }
  Memo log{"Memo2", this};
};

// Lets the window run its events until `done` holds, for at most two seconds.
bool PumpUntil(FrontEnd& front_end, const std::function<bool()>& done) {
  for (int i = 0; i < 100; ++i) {
    front_end.WaitForEvent(milliseconds(20));
    if (done()) return true;
  }
  return false;
}

TEST(WindowFrontEndTest, DrawsTheFormsTextAtItsFontSizeInTheCjkFont) {
  XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", x.display().c_str(), 1);
  std::unique_ptr<FrontEnd> front_end = MakeWindowFrontEnd();
  ASSERT_NE(front_end, nullptr);
  LogForm form;
  ASSERT_EQ(form.font_height_px, 11);
  form.log.Lines.Add("国国国国国国国国国国");
  front_end->ShowForm(form);
  XProbe probe(x.display());
  unsigned long window = probe.FindWindow("日志窗口", milliseconds(5000));
  ASSERT_NE(window, 0u);
  const Rect all{4, 4, 392, 112};  // inside the memo's frame
  Rect first;
  // Painted: the memo's white shows, and its text.
  ASSERT_TRUE(PumpUntil(*front_end, [&] {
    first = probe.Ink(window, all);
    return probe.Pixel(window, 390, 110) == 0xFFFFFF && first.width > 0;
  }));
  // A second line ten glyphs longer: its ink ends ten glyph widths further right. A glyph of
  // the CJK font is as wide as the font is high.
  form.log.Lines.Add("国国国国国国国国国国国国国国国国国国国国");
  Rect both;
  ASSERT_TRUE(PumpUntil(*front_end, [&] {
    both = probe.Ink(window, all);
    return both.height > first.height;
  }));
  EXPECT_EQ((both.left + both.width) - (first.left + first.width), 10 * 11);
}

// A signal from outside (a session that ends, `timeout`) is a close request that a wait for
// events wakes up for, and that closes a message box waiting for OK, which would otherwise keep
// the program from ending.
TEST(WindowFrontEndTest, ASignalIsACloseRequestThatEndsAWaitAndAWaitingBox) {
  XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", x.display().c_str(), 1);
  std::unique_ptr<FrontEnd> front_end = MakeWindowFrontEnd();
  ASSERT_NE(front_end, nullptr);
  LogForm form;
  front_end->ShowForm(form);
  int requests = 0;
  front_end->on_close_request = [&] { ++requests; };
  // A wait that the signal does not end ends the test instead of hanging it.
  alarm(60);
  for (int signal_number : {SIGTERM, SIGINT}) {
    for (bool box : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + (box ? " during a box" : ""));
      requests = 0;
      std::thread sender([signal_number] {
        std::this_thread::sleep_for(milliseconds(300));
        kill(getpid(), signal_number);
      });
      if (box) {
        front_end->MessageBox("国资管理系列系统升级", "等待确认", MessageKind::kInformation, true);
      } else {
        while (requests == 0) front_end->WaitForEvent(std::nullopt);
      }
      sender.join();
      EXPECT_EQ(requests, 1);
    }
  }
  alarm(0);
}

// The X server ends while the front end waits for events: Xlib finds the connection broken,
// the process survives it, the loss is one close request, and from then on the front end
// writes what the headless one writes and waits for nobody.
TEST(WindowFrontEndTest, ADisplayThatGoesAwayIsACloseRequestAndTheRestGoesHeadless) {
  std::optional<XServer> x(std::in_place);
  ASSERT_FALSE(x->display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", x->display().c_str(), 1);
  std::unique_ptr<FrontEnd> front_end = MakeWindowFrontEnd();
  ASSERT_NE(front_end, nullptr);
  LogForm form;
  front_end->ShowForm(form);
  int requests = 0;
  front_end->on_close_request = [&] { ++requests; };
  EXPECT_TRUE(front_end->Interactive());
  alarm(60);
  std::thread ender([&x] {
    std::this_thread::sleep_for(milliseconds(300));
    x.reset();
  });
  while (requests == 0) front_end->WaitForEvent(std::nullopt);
  ender.join();
  alarm(0);
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(front_end->Interactive());

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  form.log.Lines.Add("正在升级历史数据....");
  front_end->MessageBox("国资管理系列系统升级", "已升级完成！\r请手工打开",
                        MessageKind::kInformation, true);
  front_end->MessageBox("国资管理系列系统升级", "Table not found.", MessageKind::kError, true);
  front_end->ProcessPending();
  front_end->WaitForEvent(milliseconds(10));
  front_end.reset();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "正在升级历史数据....\n已升级完成！\n请手工打开\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Table not found.\n");
  EXPECT_EQ(requests, 1);
}

}  // namespace
}  // namespace pdremo::vcl
