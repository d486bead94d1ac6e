/*
 * The message loop of a single main form. Run fires OnShow, shows the window, then waits on the
 * front end with a timeout set by the earliest enabled timer, and fires the timers that are due.
 * Every handler runs through Dispatch, so an escaping exception becomes an error box that sets
 * ExitCode. Terminate, also hooked to the front end's close request, ends the loop after the
 * current handler.
 */
#include "platform/vcl/application.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "platform/base/error.h"

namespace pdremo::vcl {
namespace {

// The code point of the last UTF-8 character of the text; malformed tails count as their
// last byte.
char32_t LastCodePoint(std::string_view text) {
  // The caller must pass non-empty text. This steps back over continuation bytes of the form
  // 10xxxxxx.
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  auto lead = static_cast<unsigned char>(text[start]);
  std::size_t length = text.size() - start;
  // A lone continuation byte at the start gives 0 and never matches. Example: "é" is C3 A9, so the
  // length is 2 and 2 is expected; code = 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
  int expected = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (expected != static_cast<int>(length)) return static_cast<unsigned char>(text.back());
  if (length == 1) return lead;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = start + 1; i < text.size(); ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return code;
}

}  // namespace

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // "Failed" ends in 'd', so it becomes "Failed."; "Failed!" ('!' sorts before '.') and "done."
  // stay unchanged.
  if (!text.empty() && LastCodePoint(text) > U'.') text += '.';
  return text;
}

Application::Application(FrontEnd& front_end) : front_end_(front_end) {
  // The hook captures this, so the front end must not fire it once the application is gone.
  front_end_.on_close_request = [this] { Terminate(); };
}

void Application::Adopt(std::unique_ptr<Form> form) {
  if (main_form_) throw Error("the application has one form");
  form->application_ = this;
  main_form_ = std::move(form);
}

template <typename Fn>
void Application::Dispatch(Fn&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(Error("Unknown error"));
  }
}

void Application::Run() {
  if (!main_form_) return;
  Form& form = *main_form_;
  Dispatch([&] {
    if (form.OnShow) form.OnShow(&form);
  });
  // OnShow may already have terminated, for example through Form::Close, and then the window is
  // never shown.
  if (!terminated_) front_end_.ShowForm(form);
  while (!terminated_) {
    std::optional<Timer::Clock::time_point> due;
    for (Component* component : form.Components()) {
      auto* timer = dynamic_cast<Timer*>(component);
      if (timer != nullptr && timer->Enabled())
        due = due ? std::min(*due, timer->Due()) : timer->Due();
    }
    std::optional<std::chrono::milliseconds> timeout;
    if (due) {
      // The timeout is rounded up so the wait does not end before the due time, and overdue timers
      // give 0. Example: due in 2.3 ms waits 3 ms.
      timeout = std::max(std::chrono::milliseconds(0),
                         std::chrono::ceil<std::chrono::milliseconds>(*due - Timer::Clock::now()));
    } else if (!front_end_.Interactive()) {
      // Nobody is there to close the window, and nothing else can start work.
      Terminate();
      break;
    }
    front_end_.WaitForEvent(timeout);
    // The clock is read afresh, so an event that wakes the loop early fires no timer.
    if (!terminated_) FireDueTimers();
  }
}

void Application::FireDueTimers() {
  if (!main_form_) return;
  auto now = Timer::Clock::now();
  for (Component* component : main_form_->Components()) {
    auto* timer = dynamic_cast<Timer*>(component);
    if (timer != nullptr && timer->Enabled() && timer->Due() <= now) {
      Dispatch([timer] { timer->Tick(); });
    }
  }
}

void Application::ProcessMessages() { front_end_.ProcessPending(); }

void Application::ShowMessage(const std::string& text) {
  front_end_.MessageBox(Title, text, MessageKind::kInformation, !terminated_);
}

void Application::ShowException(const std::exception& error) {
  ExitCode = kExitAfterErrorBox;
  front_end_.MessageBox(Title, ErrorBoxText(error.what()), MessageKind::kError, true);
}

}  // namespace pdremo::vcl
