/*
 * Tests of Application against a recording front end that logs each call as an event string, keeps
 * each message box, and fires on_close_request when a test scripts it: on every ProcessPending, or
 * on the max_waits-th wait. Each test creates a form through the application, sets its handlers,
 * runs the loop, then compares the events, boxes and ExitCode. Two tests stand apart:
 * ErrorBoxText's full-stop rule, and Click calling its handler synchronously.
 */
#include "platform/vcl/application.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/error.h"

namespace pdremo::vcl {
namespace {

// Records what the application asks of the window; a test scripts close requests.
class RecordingFrontEnd : public FrontEnd {
 public:
  // One MessageBox call as received; wait tells whether the box waits for OK.
  struct Box {
    std::string title;
    std::string text;
    MessageKind kind;
    bool wait;
  };

  bool Interactive() const override { return interactive; }
  void ShowForm(Form&) override { events.push_back("show window"); }
  void ProcessPending() override {
    events.push_back("process");
    // With close_on_process, every ProcessPending is a close request, as if the user closed the
    // window while a handler was processing messages.
    if (close_on_process && on_close_request) on_close_request();
  }
  // A timeout marks a timer wait and is slept through, so real time passes. The close request
  // fires on the max_waits-th wait; with the default of 1, the first wait ends the loop.
  void WaitForEvent(std::optional<std::chrono::milliseconds> timeout) override {
    events.push_back(timeout ? "wait timer" : "wait");
    if (timeout) std::this_thread::sleep_for(*timeout);
    if (++waits >= max_waits && on_close_request) on_close_request();
  }
  void MessageBox(const std::string& title, const std::string& text, MessageKind kind,
                  bool wait) override {
    boxes.push_back({title, text, kind, wait});
  }

  std::vector<std::string> events;
  std::vector<Box> boxes;
  bool interactive = true;
  bool close_on_process = false;
  int waits = 0;
  int max_waits = 1;
};

class TestForm : public Form {
 public:
  TestForm() : Form("frm_test") {
    Own(log);
    Own(button);
    Own(timer);
  }
  Memo log{"Memo2", this};
  Button button{"Button4", this};
  Timer timer{"Timer1"};
};

// The rule compares bytes with '.' (0x2E). '-' (0x2D) and '\'' (0x27) sort before it, so no stop
// is added. '/' (0x2F) sorts after it, so "path /" gets one. Each UTF-8 byte of a CJK character is
// at least 0x80, so those messages get a stop too. An empty message stays empty.
TEST(ErrorBoxTextTest, AddsAFullStopWhenTheLastCharacterSortsAfterIt) {
  struct Case {
    std::string message;
    std::string shown;
  } cases[] = {
      {"Invalid data type for 'apppath'", "Invalid data type for 'apppath'"},  // ' sorts before
      {"Table not found", "Table not found."},
      {"ends with a stop.", "ends with a stop."},
      {"count-", "count-"},   // '-' sorts before '.'
      {"path /", "path /."},  // '/' sorts after '.'
      {"数据库连接数据！", "数据库连接数据！."},
      {"表结构", "表结构."},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

// The escaping error goes to a waiting box titled with app.Title. Its text gains no stop because
// it ends in '\''. The window is still shown after OnShow, and the single wait ends the loop
// through max_waits of 1.
TEST(ApplicationTest, ShowFiresBeforeTheWindowAppearsAndAnEscapingErrorGoesToTheErrorBox) {
  RecordingFrontEnd front_end;
  Application app(front_end);
  app.Title = "国资管理系列系统升级";
  auto& form = app.CreateForm<TestForm>();
  form.OnShow = [&](Component*) {
    front_end.events.push_back("OnShow");
    throw Error("Invalid data type for 'apppath'");
  };
  app.Run();
  ASSERT_EQ(front_end.boxes.size(), 1u);
  EXPECT_EQ(front_end.boxes[0].title, "国资管理系列系统升级");
  EXPECT_EQ(front_end.boxes[0].text, "Invalid data type for 'apppath'");
  EXPECT_EQ(front_end.boxes[0].kind, MessageKind::kError);
  EXPECT_TRUE(front_end.boxes[0].wait);
  // The window is shown after the error and the loop goes on until the close request.
  EXPECT_EQ(front_end.events, (std::vector<std::string>{"OnShow", "show window", "wait"}));
  EXPECT_EQ(app.ExitCode, kExitAfterErrorBox);
}

TEST(ApplicationTest, WithoutAUserTheLoopEndsByItselfOnceNoTimerIsArmed) {
  // After an error box: nothing more can happen.
  {
    RecordingFrontEnd front_end;
    front_end.interactive = false;
    Application app(front_end);
    auto& form = app.CreateForm<TestForm>();
    // Non-interactive: after the error box nothing waits at all, so no "wait" event is logged.
    form.OnShow = [](Component*) { throw Error("Invalid data type for 'apppath'"); };
    app.Run();
    EXPECT_EQ(front_end.events, (std::vector<std::string>{"show window"}));
    EXPECT_EQ(app.ExitCode, kExitAfterErrorBox);
  }
  // An armed timer is waited for; once its handler has disarmed it, the loop ends. The
  // program set no exit code of its own.
  {
    RecordingFrontEnd front_end;
    front_end.interactive = false;
    // With max_waits at 100, no close request comes from waiting; only the disarmed timer can end
    // the loop.
    front_end.max_waits = 100;
    Application app(front_end);
    auto& form = app.CreateForm<TestForm>();
    // A 1 ms interval with two ticks gives exactly two timer waits before the handler disarms the
    // timer.
    form.timer.SetInterval(1);
    form.OnShow = [&](Component*) { form.timer.SetEnabled(true); };
    int ticks = 0;
    form.timer.OnTimer = [&](Component*) {
      if (++ticks == 2) form.timer.SetEnabled(false);
    };
    app.Run();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(front_end.events,
              (std::vector<std::string>{"show window", "wait timer", "wait timer"}));
    EXPECT_TRUE(front_end.boxes.empty());
    EXPECT_EQ(app.ExitCode, kExitUnfinished);
  }
}

TEST(ApplicationTest, AClickRunsTheHandlerAtOnceAndLetsItsErrorThrough) {
  TestForm form;
  std::vector<std::string> order;
  // Hidden, yet Click still runs the handler.
  form.button.visible = false;
  form.button.OnClick = [&](Component* sender) {
    EXPECT_EQ(sender, &form.button);
    order.push_back("handler");
    form.log.Lines.Add("正在升级历史数据....");
  };
  form.log.Lines.Add("first....");
  form.button.Click();
  order.push_back("after click");
  EXPECT_EQ(order, (std::vector<std::string>{"handler", "after click"}));
  EXPECT_EQ(form.log.Lines.lines(),
            (std::vector<std::string>{"first....", "正在升级历史数据...."}));

  form.button.OnClick = [](Component*) { throw std::out_of_range("kept as it is"); };
  EXPECT_THROW(form.button.Click(), std::out_of_range);
}

TEST(ApplicationTest, ACloseDuringAHandlerLetsItFinishAndLaterMessagesCloseAtOnce) {
  RecordingFrontEnd front_end;
  // The ProcessMessages inside the handler takes this close request.
  front_end.close_on_process = true;
  front_end.max_waits = 100;
  Application app(front_end);
  auto& form = app.CreateForm<TestForm>();
  form.timer.SetInterval(1);
  bool finished = false;
  form.OnShow = [&](Component*) { form.timer.SetEnabled(true); };
  form.timer.OnTimer = [&](Component*) {
    form.timer.SetEnabled(false);
    app.ShowMessage("before the close");
    app.ProcessMessages();  // the user's close request is taken here
    EXPECT_TRUE(app.Terminated());
    app.ShowMessage("after the close");
    finished = true;
    throw Error("abandoned");
  };
  app.Run();
  EXPECT_TRUE(finished);
  ASSERT_EQ(front_end.boxes.size(), 3u);
  EXPECT_TRUE(front_end.boxes[0].wait);
  // Once the application is terminated, a message box no longer waits.
  EXPECT_FALSE(front_end.boxes[1].wait);  // flashes up and disappears
  // The escaping error still gets a full stop, since 'd' sorts after '.'.
  EXPECT_EQ(front_end.boxes[2].text, "abandoned.");
  EXPECT_TRUE(front_end.boxes[2].wait);  // the error box still waits for OK
  // The loop ended after the handler returned; the timer ticked once.
  EXPECT_EQ(front_end.events.back(), "process");
}

TEST(ApplicationTest, ACloseInCodeDuringShowEndsTheProgramWithoutShowingTheWindow) {
  RecordingFrontEnd front_end;
  Application app(front_end);
  auto& form = app.CreateForm<TestForm>();
  form.OnShow = [&](Component*) {
    app.ShowMessage("not detected");
    form.Close();
  };
  app.Run();
  // Closing in OnShow leaves no "show window" and no wait event, though the message box shown
  // before the close still waited.
  EXPECT_TRUE(front_end.events.empty());
  ASSERT_EQ(front_end.boxes.size(), 1u);
  EXPECT_TRUE(front_end.boxes[0].wait);
}

}  // namespace
}  // namespace pdremo::vcl
