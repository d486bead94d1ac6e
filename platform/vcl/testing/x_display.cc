/*
 * Test helpers for a real X server. XServer starts Xvfb and learns the display number it chose
 * through a pipe. XProbe opens its own connection to that display and finds windows by title. It
 * reads their geometry, size hints and pixels, and sends them synthetic key, button, resize and
 * close requests. Windows appear asynchronously, so FindWindow polls instead of searching once.
 */
#include "platform/vcl/testing/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

// Passed to posix_spawn, so Xvfb inherits the test's environment.
extern char** environ;

namespace pdremo::vcl::testing {
namespace {

// Windows come and go while the tree is searched (a box that was just closed); errors about a
// window that is gone are expected and ignored instead of ending the program.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Reads _NET_WM_NAME as UTF8_STRING; a window without that property yields an empty string.
std::string Title(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    // The bytes are copied out before XFree releases Xlib's buffer.
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// Depth-first search of the window tree for a viewable window with the title.
Window Find(Display* display, Window window, const std::string& title) {
  XWindowAttributes attributes;
  // The title is checked first; a matching window that is not viewable is passed over, and its
  // children are still searched.
  if (Title(display, window) == title && XGetWindowAttributes(display, window, &attributes) &&
      attributes.map_state == IsViewable) {
    return window;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  // A window destroyed during the search makes XQueryTree fail, and that subtree yields 0.
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  // The search stops at the first match, taking children in the order XQueryTree returns them.
  for (unsigned i = 0; i < count && found == 0; ++i) found = Find(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

void SendToWindow(Display* display, Window window, long mask, XEvent& event) {
  // Propagate is True, so a window that does not select the event lets it go on to an ancestor.
  XSendEvent(display, window, True, mask, &event);
  XFlush(display);
}

}  // namespace

XServer::XServer() {
  int fds[2];
  // Every early return leaves no display name.
  if (pipe(fds) != 0) return;
  // -displayfd makes Xvfb pick a free display number and write it, with a newline, to that
  // descriptor; -nolisten tcp keeps the server local.
  std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                   "-screen",       "0",          "1280x1024x24",
                                   "-nolisten",     "tcp"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The read end is closed in the child, so the parent is its only reader.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // Not the test's output: a server that outlives a test process killed mid-test would keep it
  // open, and whoever reads it (the test runner) would wait for its end.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, the read below sees end-of-file if the server dies before
  // writing, instead of blocking.
  close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    close(fds[0]);
    return;
  }
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

XServer::~XServer() {
  // pid_ is -1 after a failed spawn, so there is nothing to kill.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  // Waits until the server has ended and reaps it, so no zombie stays behind.
  waitpid(pid_, &status, 0);
}

XProbe::XProbe(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
  // Xlib's error handler is process-wide, not tied to this connection.
  XSetErrorHandler(IgnoreError);
}

XProbe::~XProbe() { XCloseDisplay(display_); }

// Searches at least once, even with a zero limit, then every 50 ms; returns 0 when the limit
// passes without a match.
unsigned long XProbe::FindWindow(const std::string& title, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    Window window = Find(display_, DefaultRootWindow(display_), title);
    if (window != 0 || std::chrono::steady_clock::now() >= end) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool XProbe::Viewable(unsigned long window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

Rect XProbe::Geometry(unsigned long window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return {};
  int x = 0, y = 0;
  Window child;
  // The window's origin translated to the root gives its screen position; the attributes' x and y
  // are relative to its parent only.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

std::uint32_t XProbe::Pixel(unsigned long window, int x, int y) {
  XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // Only the low 24 bits are kept, read as 0xRRGGBB on this 24-bit screen; a failed read gives 0,
  // the same as black.
  return static_cast<std::uint32_t>(pixel & 0xFFFFFF);
}

// The bounding box, in window coordinates, of dark pixels (every channel below 0x80) inside area
// clipped to the window. Example: area {-5,0,20,10} on a 100×50 window scans x 0..14 and y 0..9.
Rect XProbe::Ink(unsigned long window, Rect area) {
  Rect window_area = Geometry(window);
  int right = std::min(area.left + area.width, window_area.width);
  int bottom = std::min(area.top + area.height, window_area.height);
  int left = std::max(area.left, 0);
  int top = std::max(area.top, 0);
  if (right <= left || bottom <= top) return {};
  XImage* image = XGetImage(display_, window, left, top, static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  // The bounds start inverted, so the first dark pixel sets all four; x1 < x0 afterwards means
  // none was found.
  int x0 = right, y0 = bottom, x1 = left - 1, y1 = top - 1;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      unsigned long p = XGetPixel(image, x - left, y - top);
      if (((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  }
  XDestroyImage(image);
  if (x1 < x0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

XProbe::SizeLimits XProbe::Limits(unsigned long window) {
  SizeLimits limits;
  XSizeHints hints = {};
  long supplied = 0;
  // Without WM_NORMAL_HINTS the limits keep their defaults, and each pair is set only when its
  // flag was supplied.
  if (!XGetWMNormalHints(display_, window, &hints, &supplied)) return limits;
  if (hints.flags & PMinSize) {
    limits.min_width = hints.min_width;
    limits.min_height = hints.min_height;
  }
  if (hints.flags & PMaxSize) {
    limits.max_width = hints.max_width;
    limits.max_height = hints.max_height;
  }
  return limits;
}

void XProbe::PressKey(unsigned long window, const std::string& key) {
  XEvent event = {};
  event.xkey.display = display_;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display_);
  event.xkey.time = CurrentTime;
  event.xkey.x = event.xkey.y = 1;
  event.xkey.same_screen = True;
  // key is a keysym name such as "Escape" or "Return"; the state stays 0, so no modifier is held.
  event.xkey.keycode = XKeysymToKeycode(display_, XStringToKeysym(key.c_str()));
  event.xkey.type = KeyPress;
  SendToWindow(display_, window, KeyPressMask, event);
  event.xkey.type = KeyRelease;
  SendToWindow(display_, window, KeyReleaseMask, event);
}

void XProbe::Click(unsigned long window, int x, int y) {
  XEvent event = {};
  event.xbutton.display = display_;
  event.xbutton.window = window;
  event.xbutton.root = DefaultRootWindow(display_);
  event.xbutton.time = CurrentTime;
  event.xbutton.x = x;
  event.xbutton.y = y;
  event.xbutton.same_screen = True;
  event.xbutton.button = Button1;
  event.xbutton.type = ButtonPress;
  SendToWindow(display_, window, ButtonPressMask, event);
  event.xbutton.type = ButtonRelease;
  // The state holds the modifiers before the event, so the release reports button 1 as still down.
  event.xbutton.state = Button1Mask;
  SendToWindow(display_, window, ButtonReleaseMask, event);
}

void XProbe::Resize(unsigned long window, int width, int height) {
  // The flush sends the request to the server now instead of leaving it in Xlib's buffer.
  XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(display_);
}

// Sends the WM_DELETE_WINDOW message that a window's close box produces, which the front end takes
// as a close request.
void XProbe::Close(unsigned long window) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

}  // namespace pdremo::vcl::testing
