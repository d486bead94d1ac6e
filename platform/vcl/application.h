// The application object: title, main form, message loop, pending-message processing,
// message boxes, and the framework's error box for an exception escaping an event handler.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/vcl/components.h"
#include "platform/vcl/front_end.h"

namespace pdremo::vcl {

// Exit codes that the application gives by itself: an error box was shown, or the program has
// not said how its work ended.
inline constexpr int kExitAfterErrorBox = 1;
inline constexpr int kExitUnfinished = 4;

// The error box's text: the message, with a full stop added when its last character sorts
// after "." (compared by code point).
std::string ErrorBoxText(std::string_view message);

class Application {
 public:
  explicit Application(FrontEnd& front_end);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The caption of every message box and of the error box.
  std::string Title;

  // What the program returns when Run has ended. The program sets it as its work goes; the
  // error box sets kExitAfterErrorBox.
  int ExitCode = kExitUnfinished;

  // Creates the form; the first form created becomes the main form. The application owns it.
  template <typename T, typename... Args>
  T& CreateForm(Args&&... args) {
    auto form = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *form;
    Adopt(std::move(form));
    return ref;
  }
  Form* MainForm() const { return main_form_.get(); }

  // Shows the main form, which fires its OnShow before the window appears, then dispatches
  // events and timer ticks until Terminate was called and no handler is running. An
  // exception escaping OnShow or OnTimer is shown in the error box and the loop goes on.
  // Without a user at the window (a front end that is not interactive) the loop also ends
  // when nothing more can happen: no timer is armed, so only a close could still come.
  void Run();

  // Lets the window run its pending events (repaint, a close request) and returns.
  void ProcessMessages();

  // Asks the loop to end once the handler in progress has returned.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  // A modal message box with one OK. After Terminate it closes at once without waiting.
  void ShowMessage(const std::string& text);

  // The framework's error box; it waits for OK even after Terminate. Sets ExitCode to
  // kExitAfterErrorBox.
  void ShowException(const std::exception& error);

 private:
  void Adopt(std::unique_ptr<Form> form);
  // Runs an event handler; an exception escaping it goes to the error box.
  template <typename Fn>
  void Dispatch(Fn&& handler);
  void FireDueTimers();

  FrontEnd& front_end_;
  std::unique_ptr<Form> main_form_;
  bool terminated_ = false;
};

}  // namespace pdremo::vcl
