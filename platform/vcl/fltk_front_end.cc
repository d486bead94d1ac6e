// The window front end: the form as an FLTK window. FLTK 1.3 ends the process when it
// cannot open the display, so the display is opened with Xlib first and only then handed to
// FLTK. Should the display go away later, the front end goes on as the headless one.
#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/vcl/components.h"
#include "platform/vcl/front_end.h"
#include "platform/vcl/headless.h"
#include "platform/vcl/layout.h"

namespace pdremo::vcl {
namespace {

// The installed CJK font, so that Chinese text does not show as boxes.
constexpr const char* kFont = " WenQuanYi Micro Hei";

Fl_Color ToFl(Color color) {
  return fl_rgb_color(static_cast<uchar>(color >> 16), static_cast<uchar>(color >> 8),
                      static_cast<uchar>(color));
}

// A panel with a two-step bevel: outer frame, then inner frame, then the fill colour.
class PanelBox : public Fl_Box {
 public:
  PanelBox(const Panel& panel, int x, int y, int w, int h)
      : Fl_Box(x, y, w, h), inner_(panel.bevel_inner), outer_(panel.bevel_outer) {
    color(ToFl(panel.color));
  }
  void draw() override {
    fl_rectf(x(), y(), w(), h(), color());
    int inset = 0;
    for (Bevel bevel : {outer_, inner_}) {
      if (bevel == Bevel::kNone) continue;
      Fl_Boxtype frame = bevel == Bevel::kRaised ? FL_THIN_UP_FRAME : FL_THIN_DOWN_FRAME;
      fl_draw_box(frame, x() + inset, y() + inset, w() - 2 * inset, h() - 2 * inset, color());
      inset += 1;
    }
  }

 private:
  Bevel inner_;
  Bevel outer_;
};

// The error icon: a red disc with a white cross.
class ErrorIcon : public Fl_Widget {
 public:
  ErrorIcon(int x, int y) : Fl_Widget(x, y, 32, 32) {}
  void draw() override {
    fl_color(fl_rgb_color(0xD0, 0x20, 0x20));
    fl_pie(x(), y(), w(), h(), 0, 360);
    fl_color(FL_WHITE);
    fl_line_style(FL_SOLID, 3);
    fl_line(x() + 10, y() + 10, x() + 22, y() + 22);
    fl_line(x() + 22, y() + 10, x() + 10, y() + 22);
    fl_line_style(0);
  }
};

// The text of a message box, broken at blanks where a line would be wider than the wrap width.
// It is drawn with the font, size and wrap width it was measured with, so it takes exactly the
// lines it was measured to take: a short text stays on one line.
class MessageText : public Fl_Widget {
 public:
  MessageText(int x, int y, const std::string& text, int font_size, int wrap_width)
      : Fl_Widget(x, y, 0, 0), text_(text), size_(font_size), wrap_width_(wrap_width) {
    fl_font(FL_HELVETICA, size_);
    int w = wrap_width_;
    int h = 0;
    fl_measure(text_.c_str(), w, h, 0);
    size(w, h);
  }
  void draw() override {
    fl_font(FL_HELVETICA, size_);
    fl_color(FL_FOREGROUND_COLOR);
    fl_draw(text_.c_str(), x(), y(), wrap_width_, h(),
            FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP, nullptr, 0);
  }

 private:
  std::string text_;
  int size_;
  int wrap_width_;
};

// The form's window: when the user resizes it, every widget is placed again by the form's
// alignment.
class FormWindow : public Fl_Double_Window {
 public:
  FormWindow(int x, int y, int w, int h, std::function<void(int, int)> on_resize)
      : Fl_Double_Window(x, y, w, h), on_resize_(std::move(on_resize)) {}
  void resize(int x, int y, int w, int h) override {
    bool resized = w != this->w() || h != this->h();
    Fl_Double_Window::resize(x, y, w, h);
    if (resized && on_resize_) on_resize_(w, h);
  }

 private:
  std::function<void(int, int)> on_resize_;
};

// Xlib, when it finds the connection to the server broken, calls the process's I/O error
// handler and then the display's exit handler; its own handlers each end the process (exit 1).
// These return instead. Xlib has then marked the display broken: from then on its calls on that
// display return without reading or writing (a reply fails, no event comes), but each request
// still goes into an output buffer that nothing empties any more, and a request that no longer
// fits comes back to its caller as a null pointer that the caller writes through. So the FLTK
// call in progress may run to its end (a redraw at most, far less than the buffer holds), but
// nothing may call FLTK or Xlib for that display again.
int ReturnFromIOError(Display*) { return 0; }
void ReturnFromConnectionBroken(Display*, void*) {}

class WindowFrontEnd : public FrontEnd {
 public:
  explicit WindowFrontEnd(Display* display) : display_(display) {
    const int close_signals = CloseSignalPipe();
    // Xlib writes to the server with writev, which raises SIGPIPE once the server has gone; the
    // write is to fail instead, so that Xlib reports the broken connection.
    signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(ReturnFromIOError);
    XSetIOErrorExitHandler(display, OnConnectionBroken, this);
    fl_open_display(display);
    Fl::set_font(FL_HELVETICA, kFont);
    Fl::add_fd(
        close_signals, FL_READ,
        [](int, void* self) { static_cast<WindowFrontEnd*>(self)->PassOnCloseSignal(); }, this);
  }

  // The window goes first: its text editors detach from their buffers as they go. Nothing of
  // FLTK's is destroyed once the display has gone away: that would call into Xlib.
  ~WindowFrontEnd() override {
    on_close_request = nullptr;
    if (Lost()) {
      (void)window_.release();
      for (auto& image : images_) (void)image.release();
      for (auto& buffer : buffers_) (void)buffer.release();
      return;
    }
    Fl::remove_fd(CloseSignalPipe());
    if (window_) window_->hide();
    window_.reset();
    Fl::check();
    // A later loss has no front end left to tell.
    XSetIOErrorExitHandler(display_, ReturnFromConnectionBroken, nullptr);
  }

  bool Interactive() const override { return headless_ == nullptr; }

  void ShowForm(Form& form) override {
    if (Lost()) return headless_->ShowForm(form);
    const Rect& b = form.bounds;
    font_size_ = form.font_height_px;
    layout_ = std::make_unique<FormLayout>(form);
    window_ = std::make_unique<FormWindow>(b.left, b.top, b.width, b.height,
                                           [this](int w, int h) { Place(w, h); });
    window_->copy_label(form.caption.c_str());
    window_->color(ToFl(form.color));
    window_->callback(
        [](Fl_Widget*, void* self) {
          // Escape does not close the form's window: the user closes it with its close box.
          if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
          auto* front_end = static_cast<WindowFrontEnd*>(self);
          if (front_end->on_close_request) front_end->on_close_request();
        },
        this);
    std::map<const Control*, Fl_Group*> groups{{&form, window_.get()}};
    for (const auto& [control, r] : layout_->Place(b.width, b.height)) {
      Fl_Group::current(groups.at(control->Parent()));
      if (Fl_Group* group = Create(*control, r)) {
        groups[control] = group;
      }
    }
    Fl_Group::current(nullptr);
    // A sizeable frame with no limits of its own; the widgets follow by Place.
    window_->resizable(window_.get());
    window_->size_range(1, 1);
    window_->position(b.left, b.top);
    window_->show();
    Fl::check();
  }

  void ProcessPending() override {
    if (Lost()) return headless_->ProcessPending();
    Fl::check();
    if (!Lost()) PassOnCloseSignal();
  }

  void WaitForEvent(std::optional<std::chrono::milliseconds> timeout) override {
    if (headless_) return headless_->WaitForEvent(timeout);
    // A display found gone just now is the event: the loss has been passed on.
    if (Lost()) return;
    if (timeout) {
      Fl::wait(static_cast<double>(timeout->count()) / 1000.0);
    } else {
      Fl::wait(1e20);
    }
    if (!Lost()) PassOnCloseSignal();
  }

  void MessageBox(const std::string& title, const std::string& text, MessageKind kind,
                  bool wait) override {
    if (Lost()) return headless_->MessageBox(title, text, kind, wait);
    // A lone carriage return breaks the line as it does in a Windows message box.
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '\r', '\n');
    int icon_w = kind == MessageKind::kError ? 44 : 0;
    auto box = std::make_unique<Fl_Double_Window>(0, 0, 1, 1);
    box->copy_label(title.c_str());
    box->set_modal();
    if (icon_w > 0) new ErrorIcon(16, 16);
    // Long texts are broken at blanks to keep the box within the screen.
    auto* label = new MessageText(20 + icon_w, 16, shown, kMessageFontSize, Fl::w() * 3 / 5);
    int w = std::max(160, label->w() + icon_w + 40);
    int h = std::max(label->h(), icon_w > 0 ? 32 : 0) + 70;
    auto* ok = new Fl_Button((w - 75) / 2, h - 38, 75, 25, "OK");
    ok->shortcut(FL_Enter);
    ok->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    box->end();
    // Escape and the close box take the box's one button.
    box->callback([](Fl_Widget* window, void*) { window->hide(); });
    box->resize((Fl::w() - w) / 2, (Fl::h() - h) / 2, w, h);
    box->show();
    if (wait) {
      waiting_box_ = box.get();
      while (box->shown() && !Lost()) Fl::wait();
      waiting_box_ = nullptr;
    } else {
      Fl::check();
      if (!Lost()) box->hide();
    }
    // Boxes of a display that went away are left as they are (see the destructor).
    if (box->shown()) {
      // The display went with the box still open: nobody confirmed its text.
      (void)box.release();
      return headless_->MessageBox(title, text, kind, wait);
    }
    if (!Lost()) Fl::check();
    if (Lost()) (void)box.release();
  }

 private:
  static constexpr int kMessageFontSize = 12;

  static void OnConnectionBroken(Display*, void* self) {
    static_cast<WindowFrontEnd*>(self)->connection_broken_ = true;
  }

  // Whether the display has gone away: Xlib found the connection broken, or the server has hung
  // up (seen on the connection's socket without calling Xlib). The first time it finds the
  // display gone, the front end goes on as the headless one and passes the loss on as a close
  // request.
  bool Lost() {
    if (headless_) return true;
    pollfd connection = {ConnectionNumber(display_), POLLRDHUP, 0};
    bool hung_up = poll(&connection, 1, 0) > 0 &&
                   (connection.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (!connection_broken_ && !hung_up) return false;
    headless_ = MakeHeadlessFrontEnd();
    headless_->on_close_request = [this] {
      if (on_close_request) on_close_request();
    };
    if (on_close_request) on_close_request();
    return true;
  }

  // Passes a close signal on as a close request. A message box that waits for OK is closed
  // first, as its close box closes it: the request could not reach the window behind the modal
  // box, and nobody may be there to press OK.
  void PassOnCloseSignal() {
    if (!TakeCloseSignal()) return;
    if (waiting_box_ != nullptr) waiting_box_->hide();
    if (on_close_request) on_close_request();
  }

  // Puts every widget where the form's alignment places it in a window of width × height.
  void Place(int width, int height) {
    for (const auto& [control, r] : layout_->Place(width, height)) {
      auto found = widgets_.find(control);
      if (found == widgets_.end()) continue;
      for (Fl_Widget* widget : found->second) widget->resize(r.left, r.top, r.width, r.height);
    }
    window_->redraw();
  }

  // Creates the widget of one control at r inside the current group; returns it when it is a
  // group that holds the control's children.
  Fl_Group* Create(Control& control, Rect r) {
    std::vector<Fl_Widget*>& widgets = widgets_[&control];
    if (auto* panel = dynamic_cast<Panel*>(&control)) {
      auto* group = new Fl_Group(r.left, r.top, r.width, r.height);
      widgets.push_back(group);
      widgets.push_back(new PanelBox(*panel, r.left, r.top, r.width, r.height));
      group->end();
      return group;
    }
    if (auto* group_box = dynamic_cast<GroupBox*>(&control)) {
      auto* group = new Fl_Group(r.left, r.top, r.width, r.height);
      group->box(FL_FLAT_BOX);
      group->color(ToFl(group_box->color));
      group->end();
      widgets.push_back(group);
      return group;
    }
    if (auto* image = dynamic_cast<Image*>(&control)) {
      auto* box = new Fl_Box(r.left, r.top, r.width, r.height);
      const Picture& p = image->picture;
      if (!p.rgb.empty()) {
        images_.push_back(std::make_unique<Fl_RGB_Image>(p.rgb.data(), p.width, p.height, 3));
        box->image(images_.back().get());
      }
      // Shown at its own size from the top-left corner, clipped to the box.
      box->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_CLIP);
      box->box(FL_NO_BOX);
      widgets.push_back(box);
    } else if (auto* memo = dynamic_cast<Memo*>(&control)) {
      auto buffer = std::make_unique<Fl_Text_Buffer>();
      auto* editor = new Fl_Text_Editor(r.left, r.top, r.width, r.height);
      editor->buffer(buffer.get());
      editor->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
      editor->textfont(FL_HELVETICA);
      editor->textsize(font_size_);
      editor->box(FL_DOWN_BOX);
      editor->scrollbar_width(0);
      for (const std::string& line : memo->Lines.lines()) {
        buffer->append(line.c_str());
        buffer->append("\n");
      }
      Fl_Text_Buffer* raw = buffer.get();
      memo->Lines.OnAdded = [this, raw, editor](const std::string& line) {
        if (Lost()) return WriteLogLine(line);
        raw->append(line.c_str());
        raw->append("\n");
        editor->insert_position(raw->length());
        editor->show_insert_position();
        editor->redraw();
      };
      buffers_.push_back(std::move(buffer));
      widgets.push_back(editor);
    } else if (auto* progress = dynamic_cast<ProgressBar*>(&control)) {
      auto* bar = new Fl_Progress(r.left, r.top, r.width, r.height);
      bar->minimum(static_cast<float>(progress->min));
      bar->maximum(static_cast<float>(progress->max));
      bar->value(static_cast<float>(progress->position));
      bar->color(ToFl(progress->color));
      bar->selection_color(ToFl(progress->bar_color));
      bar->box(FL_FLAT_BOX);
      widgets.push_back(bar);
    } else {
      auto* box = new Fl_Box(r.left, r.top, r.width, r.height);
      box->copy_label(control.caption.c_str());
      box->labelfont(FL_HELVETICA);
      box->labelsize(font_size_);
      widgets.push_back(box);
    }
    return nullptr;
  }

  Display* display_;
  bool connection_broken_ = false;
  // Set once the display has gone away; from then on every call goes to it.
  std::unique_ptr<FrontEnd> headless_;
  Fl_Window* waiting_box_ = nullptr;
  int font_size_ = 11;
  std::unique_ptr<FormLayout> layout_;
  std::unique_ptr<FormWindow> window_;
  std::map<const Control*, std::vector<Fl_Widget*>> widgets_;
  std::vector<std::unique_ptr<Fl_RGB_Image>> images_;
  std::vector<std::unique_ptr<Fl_Text_Buffer>> buffers_;
};

}  // namespace

std::unique_ptr<FrontEnd> MakeWindowFrontEnd() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  return std::make_unique<WindowFrontEnd>(display);
}

}  // namespace pdremo::vcl
