// Test support: a private X server, and a second connection to it that looks at top-level
// windows as a user sees them (found by title; pixels, size hints) and acts on them as a user
// or a window manager would (keys, clicks, resizing, the close box).
//
//   XServer x;                                  // Xvfb on a free display number
//   XProbe probe(x.display());
//   unsigned long w = probe.FindWindow("title", std::chrono::seconds(20));
//   probe.PressKey(w, "Escape");
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/vcl/components.h"

struct _XDisplay;

namespace pdremo::vcl::testing {

class XServer {
 public:
  // Starts Xvfb with one 1280 × 1024 screen; display() is empty when it did not start.
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class XProbe {
 public:
  // Opens the display; throws std::runtime_error when it cannot.
  explicit XProbe(const std::string& display);
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  // The viewable top-level window with this title, waiting up to `limit`; 0 when none came.
  unsigned long FindWindow(const std::string& title, std::chrono::milliseconds limit);
  // Whether the window still exists and is viewable.
  bool Viewable(unsigned long window);
  // Position on the screen and size.
  Rect Geometry(unsigned long window);
  // 0xRRGGBB of one pixel of the window.
  std::uint32_t Pixel(unsigned long window, int x, int y);
  // The bounding box, in window coordinates, of the dark pixels (every channel below 0x80,
  // as text is drawn) inside `area`; a width of 0 when there are none.
  Rect Ink(unsigned long window, Rect area);

  // The window's size limits from its WM_NORMAL_HINTS; 0 where it sets none.
  struct SizeLimits {
    int min_width = 0;
    int min_height = 0;
    int max_width = 0;
    int max_height = 0;
  };
  SizeLimits Limits(unsigned long window);

  // A key press and release (keysym name, such as "Escape") sent to the window.
  void PressKey(unsigned long window, const std::string& key);
  // A left-button click at (x, y) of the window.
  void Click(unsigned long window, int x, int y);
  // Resizes the window as a window manager would on the user's drag.
  void Resize(unsigned long window, int width, int height);
  // The close box: WM_DELETE_WINDOW.
  void Close(unsigned long window);

 private:
  _XDisplay* display_ = nullptr;
};

}  // namespace pdremo::vcl::testing
