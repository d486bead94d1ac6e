// The window front end on a private X server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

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

}  // namespace
}  // namespace pdremo::vcl
