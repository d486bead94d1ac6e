// The front end for a machine without a display: log lines and messages go to standard
// output, the error box's text to standard error; every message counts as confirmed.
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/vcl/components.h"
#include "platform/vcl/front_end.h"

namespace pdremo::vcl {
namespace {

volatile sig_atomic_t close_signal = 0;

extern "C" void OnCloseSignal(int) { close_signal = 1; }

class HeadlessFrontEnd : public FrontEnd {
 public:
  HeadlessFrontEnd() {
    struct sigaction action = {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  }

  bool Interactive() const override { return false; }

  void ShowForm(Form& form) override {
    for (Component* component : form.Components()) {
      if (auto* memo = dynamic_cast<Memo*>(component); memo != nullptr && memo->visible) {
        memo->Lines.OnAdded = [](const std::string& line) {
          std::fputs(line.c_str(), stdout);
          std::fputc('\n', stdout);
          std::fflush(stdout);
        };
      }
    }
  }

  void ProcessPending() override { TakeCloseRequest(); }

  void WaitForEvent(std::optional<std::chrono::milliseconds> timeout) override {
    // Waits in short slices so that a signal arriving just before a slice is taken soon.
    constexpr std::chrono::milliseconds kSlice(50);
    auto end = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::hours(24 * 365));
    while (!TakeCloseRequest()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      timespec slice = {0, static_cast<long>(std::min(left, kSlice).count()) * 1000000L};
      ppoll(nullptr, 0, &slice, nullptr);
    }
  }

  void MessageBox(const std::string&, const std::string& text, MessageKind kind, bool) override {
    FILE* out = kind == MessageKind::kError ? stderr : stdout;
    // A lone carriage return breaks the line, as it does in a message box.
    std::string shown = text;
    for (std::size_t at = 0; (at = shown.find('\r', at)) != std::string::npos; ++at) {
      if (at + 1 >= shown.size() || shown[at + 1] != '\n') shown[at] = '\n';
    }
    std::fputs(shown.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
  }

 private:
  // True when a close signal had arrived; the request is passed on once.
  bool TakeCloseRequest() {
    if (!close_signal) return false;
    close_signal = 0;
    if (on_close_request) on_close_request();
    return true;
  }
};

}  // namespace

std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd() { return std::make_unique<HeadlessFrontEnd>(); }

std::unique_ptr<FrontEnd> MakeFrontEnd() {
  if (auto window = MakeWindowFrontEnd()) return window;
  return MakeHeadlessFrontEnd();
}

}  // namespace pdremo::vcl
