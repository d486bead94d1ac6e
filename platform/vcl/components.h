// The window components of the form: plain objects that hold their stored settings and
// offer what the program uses of them. A front end (front_end.h) draws them and attaches
// itself to the hooks that tell it of changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/strings.h"

namespace pdremo::vcl {

class Application;
class Component;

// An event handler; the sender is the component whose event fired.
using NotifyEvent = std::function<void(Component* sender)>;

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// 0xRRGGBB.
using Color = std::uint32_t;

enum class Align { kNone, kLeft, kBottom, kClient };

class Component {
 public:
  explicit Component(std::string name) : name_(std::move(name)) {}
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// A visible control. Its settings are read by the front end when it builds the window.
class Control : public Component {
 public:
  Control(std::string name, Control* parent) : Component(std::move(name)), parent_(parent) {}
  Control* Parent() const { return parent_; }

  Rect bounds;
  Align align = Align::kNone;
  bool visible = true;
  Color color = 0xF0F0F0;
  std::string caption;

 private:
  Control* parent_;
};

enum class Bevel { kNone, kRaised, kLowered };

class Panel : public Control {
 public:
  using Control::Control;
  Bevel bevel_inner = Bevel::kNone;
  Bevel bevel_outer = Bevel::kRaised;
};

// A 24-bit picture, rows top to bottom, 3 bytes (R, G, B) a pixel.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

class Image : public Control {
 public:
  using Control::Control;
  Picture picture;
  bool transparent = false;
};

// A framed box around other controls; border_width is an inner margin of the frame colour.
class GroupBox : public Control {
 public:
  using Control::Control;
  int border_width = 0;
};

class Memo : public Control {
 public:
  using Control::Control;
  // Lines.Add appends a line and leaves the earlier ones; a shown memo keeps the last line
  // in view.
  Strings Lines;
};

class Button : public Control {
 public:
  using Control::Control;
  NotifyEvent OnClick;
  // Runs OnClick at once with this button as sender, whether or not the button is shown;
  // returns when the handler returns. An exception escaping the handler escapes unchanged.
  void Click() {
    if (OnClick) OnClick(this);
  }
};

class ProgressBar : public Control {
 public:
  using Control::Control;
  int min = 0;
  int max = 100;
  int position = 0;
  Color bar_color = 0xFF0000;
};

class CircularProgress : public Control {
 public:
  using Control::Control;
  int step_interval_ms = 100;
};

// Fires OnTimer every Interval milliseconds while enabled, counted from the moment it was
// enabled (or last fired). Ticks come only from the application's message loop.
class Timer : public Component {
 public:
  using Component::Component;
  using Clock = std::chrono::steady_clock;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  int Interval() const { return interval_ms_; }
  void SetInterval(int milliseconds);
  NotifyEvent OnTimer;

  // For the message loop: when the next tick is due (only meaningful while enabled), and
  // the tick itself, which schedules the following one before running OnTimer.
  Clock::time_point Due() const { return due_; }
  void Tick();

 private:
  bool enabled_ = false;
  int interval_ms_ = 1000;
  Clock::time_point due_{};
};

// The top-level window. It owns nothing itself; the derived form holds its components as
// members and lists them (Components) in their order of declaration.
class Form : public Control {
 public:
  explicit Form(std::string name) : Control(std::move(name), nullptr) {}

  NotifyEvent OnShow;
  std::string font_name = "MS Sans Serif";
  int font_height_px = 11;

  // Closing the main form asks the application to terminate; the handler in progress runs
  // to its end and the program ends when it returns.
  void Close();

  const std::vector<Component*>& Components() const { return components_; }

 protected:
  // Registers a component in declaration order; returns it for member initialisation.
  template <typename T>
  T& Own(T& component) {
    components_.push_back(&component);
    return component;
  }

 private:
  friend class Application;
  Application* application_ = nullptr;
  std::vector<Component*> components_;
};

}  // namespace pdremo::vcl
