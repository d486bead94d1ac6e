// What the application needs of a window system. Two front ends behave the same: one draws
// a real window (FLTK), the other writes to standard output when there is no display.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pdremo::vcl {

class Form;

enum class MessageKind { kInformation, kError };

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Called when the user asks to close the window: its close box, SIGTERM or SIGINT, or (with
  // a window) the display going away. Passed on from ProcessPending and WaitForEvent, so a
  // signal can come at any moment; a loss of the display from whichever call finds it.
  std::function<void()> on_close_request;

  // Whether a user is at the window and can still close it (the default). Without one (no
  // display, or one that went away), a program that has nothing left to do but wait for a
  // close ends by itself.
  virtual bool Interactive() const { return true; }

  // Builds and shows the window of the form with its visible controls, and attaches to the
  // hooks of its components (a memo's new lines).
  virtual void ShowForm(Form& form) = 0;

  // Runs the pending window events and close requests and returns when none is left.
  virtual void ProcessPending() = 0;

  // Blocks until an event or a close request arrived or the timeout passed (no timeout: until
  // one arrived), and runs what arrived.
  virtual void WaitForEvent(std::optional<std::chrono::milliseconds> timeout) = 0;

  // A modal box centred on the screen with the title as caption, the text and one OK button;
  // kError adds an error icon. With wait it returns when OK is pressed; without, it shows
  // and closes at once.
  virtual void MessageBox(const std::string& title, const std::string& text, MessageKind kind,
                          bool wait) = 0;
};

// Writes each new log line and each message to standard output (an error box's text to
// standard error) and takes every message as confirmed. SIGTERM and SIGINT are close
// requests. Not interactive: nobody can close a window that is not there. Throws
// pdremo::Error when it cannot set up the close signals.
std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd();

// An FLTK window when a display can be opened, else nullptr. SIGTERM and SIGINT are close
// requests, as the close box is; one that comes while a message box waits for OK closes the
// box first, as the box's close box does. When the display goes away (the server ends, the
// connection breaks), that is a close request too, and the front end goes on as the headless
// one for good: log lines and messages go where the headless front end writes them (a message
// box that was open when the display went is written too), every message counts as confirmed,
// and it is no longer interactive. Once the loss is seen (a call into FLTK in progress when
// Xlib finds it runs to its end first), nothing calls FLTK or Xlib for that display again and
// FLTK's objects for it are never destroyed. SIGPIPE is ignored for the rest of the process,
// so that a write to a server that has gone fails instead of ending the process. Throws
// pdremo::Error when it cannot set up the close signals.
std::unique_ptr<FrontEnd> MakeWindowFrontEnd();

// The window front end when a display can be opened, else the headless one.
std::unique_ptr<FrontEnd> MakeFrontEnd();

}  // namespace pdremo::vcl
