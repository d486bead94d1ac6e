// The front end for a machine without a display: log lines and messages go to standard
// output, the error box's text to standard error; every message counts as confirmed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "platform/base/error.h"
#include "platform/vcl/components.h"
#include "platform/vcl/front_end.h"
#include "platform/vcl/headless.h"

namespace pdremo::vcl {
namespace {

int close_signal_pipe[2] = {-1, -1};

extern "C" void OnCloseSignal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  // A full pipe already tells that a signal came.
  [[maybe_unused]] ssize_t written = write(close_signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

int MakeCloseSignalPipe() {
  if (pipe2(close_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw Error(std::string("cannot make the pipe for close signals: ") + std::strerror(errno));
  }
  struct sigaction action = {};
  action.sa_handler = OnCloseSignal;
  // The call that a signal interrupts goes on (a database call of the run, say); a wait for
  // events ends, as the pipe has become readable.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return close_signal_pipe[0];
}

class HeadlessFrontEnd : public FrontEnd {
 public:
  HeadlessFrontEnd() { CloseSignalPipe(); }

  bool Interactive() const override { return false; }

  void ShowForm(Form& form) override {
    for (Component* component : form.Components()) {
      if (auto* memo = dynamic_cast<Memo*>(component); memo != nullptr && memo->visible) {
        memo->Lines.OnAdded = WriteLogLine;
      }
    }
  }

  void ProcessPending() override {
    if (TakeCloseSignal() && on_close_request) on_close_request();
  }

  void WaitForEvent(std::optional<std::chrono::milliseconds> timeout) override {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    pollfd signals = {CloseSignalPipe(), POLLIN, 0};
    while (true) {
      int wait_ms = -1;
      if (timeout) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        wait_ms =
            static_cast<int>(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max()));
      }
      // Interrupted, the handler of a close signal has run: its byte is in the pipe by now.
      if (poll(&signals, 1, wait_ms) >= 0 || errno != EINTR) break;
    }
    ProcessPending();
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
};

}  // namespace

int CloseSignalPipe() {
  static const int read_end = MakeCloseSignalPipe();
  return read_end;
}

bool TakeCloseSignal() {
  const int pipe = CloseSignalPipe();
  bool taken = false;
  char bytes[64];
  while (true) {
    ssize_t n = read(pipe, bytes, sizeof bytes);
    if (n > 0) {
      taken = true;
    } else if (n == 0 || errno != EINTR) {
      return taken;
    }
  }
}

void WriteLogLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd() { return std::make_unique<HeadlessFrontEnd>(); }

std::unique_ptr<FrontEnd> MakeFrontEnd() {
  if (auto window = MakeWindowFrontEnd()) return window;
  return MakeHeadlessFrontEnd();
}

}  // namespace pdremo::vcl
