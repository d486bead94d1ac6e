#include "platform/vcl/components.h"

#include "platform/vcl/application.h"

namespace pdremo::vcl {

void Timer::SetEnabled(bool enabled) {
  // Enabling a timer that is already enabled keeps its current due time.
  if (enabled && !enabled_) due_ = Clock::now() + std::chrono::milliseconds(interval_ms_);
  enabled_ = enabled;
}

void Timer::SetInterval(int milliseconds) {
  interval_ms_ = milliseconds;
  if (enabled_) due_ = Clock::now() + std::chrono::milliseconds(interval_ms_);
}

void Timer::Tick() {
  due_ = Clock::now() + std::chrono::milliseconds(interval_ms_);
  if (OnTimer) OnTimer(this);
}

// This only asks the application it was adopted into to terminate; a form that was never adopted
// does nothing.
void Form::Close() {
  if (application_ != nullptr) application_->Terminate();
}

}  // namespace pdremo::vcl
