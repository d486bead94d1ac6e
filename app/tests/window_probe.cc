// Test tool: waits for a top-level window with the given title on the X display, prints its
// geometry and the colours of chosen pixels, then asks it to close (WM_DELETE_WINDOW).
// Windows titled with --dismiss are closed as they appear (message boxes).
//   window_probe <title> [--dismiss <title>] [x,y ...]
// Prints "geometry <x> <y> <width> <height>" and "pixel <x> <y> <RRGGBB>" lines; exits 1
// when the window does not appear within 20 seconds.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// Depth-first search of the window tree for a window with the title.
Window Find(Display* display, Window window, const std::string& title) {
  if (Title(display, window) == title) return window;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) found = Find(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

void AskToClose(Display* display, Window window) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// Windows come and go while the tree is searched (a dismissed box); errors about a window that
// is gone are expected and ignored instead of ending the program.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string title = argv[1];
  std::string dismiss;
  std::vector<std::pair<int, int>> points;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dismiss") == 0 && i + 1 < argc) {
      dismiss = argv[++i];
    } else {
      int x = 0, y = 0;
      if (std::sscanf(argv[i], "%d,%d", &x, &y) == 2) points.emplace_back(x, y);
    }
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  XSetErrorHandler(IgnoreError);
  Window root = DefaultRootWindow(display);
  Window window = 0;
  for (int tries = 0; tries < 200 && window == 0; ++tries) {
    if (!dismiss.empty()) {
      Window box = Find(display, root, dismiss);
      if (box != 0 && Viewable(display, box)) {
        std::printf("dismissed %s\n", dismiss.c_str());
        AskToClose(display, box);
      }
    }
    Window candidate = Find(display, root, title);
    if (candidate != 0 && Viewable(display, candidate)) window = candidate;
    if (window == 0) usleep(100000);
  }
  if (window == 0) return 1;
  usleep(300000);  // let the window finish painting
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
  std::printf("geometry %d %d %d %d\n", x, y, attributes.width, attributes.height);
  for (auto [px, py] : points) {
    XImage* image = XGetImage(display, window, px, py, 1, 1, AllPlanes, ZPixmap);
    unsigned long pixel = image != nullptr ? XGetPixel(image, 0, 0) : 0;
    if (image != nullptr) XDestroyImage(image);
    std::printf("pixel %d %d %06lX\n", px, py, pixel & 0xFFFFFF);
  }
  std::fflush(stdout);
  AskToClose(display, window);
  XCloseDisplay(display);
  return 0;
}
