// The window front end: the form as an FLTK window. FLTK 1.3 ends the process when it
// cannot open the display, so the display is opened with Xlib first and only then handed to
// FLTK.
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

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "platform/vcl/components.h"
#include "platform/vcl/front_end.h"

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

class WindowFrontEnd : public FrontEnd {
 public:
  explicit WindowFrontEnd(Display* display) {
    fl_open_display(display);
    Fl::set_font(FL_HELVETICA, kFont);
  }

  // The window goes first: its text editors detach from their buffers as they go.
  ~WindowFrontEnd() override {
    if (window_) window_->hide();
    window_.reset();
    Fl::check();
  }

  void ShowForm(Form& form) override {
    const Rect& b = form.bounds;
    window_ = std::make_unique<Fl_Double_Window>(b.left, b.top, b.width, b.height);
    window_->copy_label(form.caption.c_str());
    window_->color(ToFl(form.color));
    window_->callback(
        [](Fl_Widget*, void* self) {
          auto* front_end = static_cast<WindowFrontEnd*>(self);
          if (front_end->on_close_request) front_end->on_close_request();
        },
        this);
    Layout(form, Rect{0, 0, b.width, b.height}, form);
    window_->end();
    window_->resizable(nullptr);
    window_->position(b.left, b.top);
    window_->show();
    Fl::check();
  }

  void ProcessPending() override { Fl::check(); }

  void WaitForEvent(std::optional<std::chrono::milliseconds> timeout) override {
    if (timeout) {
      Fl::wait(static_cast<double>(timeout->count()) / 1000.0);
    } else {
      Fl::wait(1e20);
    }
  }

  void MessageBox(const std::string& title, const std::string& text, MessageKind kind,
                  bool wait) override {
    // A lone carriage return breaks the line as it does in a Windows message box.
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '\r', '\n');
    fl_font(FL_HELVETICA, 12);
    int text_w = 0;
    int text_h = 0;
    fl_measure(shown.c_str(), text_w, text_h, 0);
    int icon_w = kind == MessageKind::kError ? 44 : 0;
    int w = std::max(160, text_w + icon_w + 40);
    int h = std::max(text_h, icon_w > 0 ? 32 : 0) + 70;
    Fl_Double_Window box((Fl::w() - w) / 2, (Fl::h() - h) / 2, w, h);
    box.copy_label(title.c_str());
    box.set_modal();
    if (icon_w > 0) new ErrorIcon(16, 16);
    auto* label = new Fl_Box(20 + icon_w, 16, text_w, std::max(text_h, 32));
    label->copy_label(shown.c_str());
    label->labelsize(12);
    label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    auto* ok = new Fl_Button((w - 75) / 2, h - 38, 75, 25, "OK");
    ok->shortcut(FL_Enter);
    ok->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    box.end();
    box.callback([](Fl_Widget* window, void*) { window->hide(); });
    box.position((Fl::w() - w) / 2, (Fl::h() - h) / 2);
    box.show();
    if (wait) {
      while (box.shown()) Fl::wait();
    } else {
      Fl::check();
      box.hide();
    }
    Fl::check();
  }

 private:
  // Places the visible children of parent inside area, following their alignment, and
  // creates a widget for each.
  void Layout(const Form& form, Rect area, const Control& parent) {
    std::vector<Control*> children;
    for (Component* component : form.Components()) {
      auto* control = dynamic_cast<Control*>(component);
      if (control != nullptr && control->Parent() == &parent && control->visible) {
        children.push_back(control);
      }
    }
    // Aligned controls take their room first, in order; the client-aligned one gets the rest.
    Rect client = area;
    std::map<Control*, Rect> placed;
    for (Control* control : children) {
      Rect r{area.left + control->bounds.left, area.top + control->bounds.top,
             control->bounds.width, control->bounds.height};
      switch (control->align) {
        case Align::kLeft:
          r = {client.left, client.top, control->bounds.width, client.height};
          client.left += r.width;
          client.width -= r.width;
          break;
        case Align::kBottom:
          r = {client.left, client.top + client.height - control->bounds.height, client.width,
               control->bounds.height};
          client.height -= r.height;
          break;
        default:
          break;
      }
      placed[control] = r;
    }
    for (Control* control : children) {
      if (control->align == Align::kClient) placed[control] = client;
    }
    for (Control* control : children) Create(form, *control, placed[control]);
  }

  void Create(const Form& form, Control& control, Rect r) {
    if (auto* panel = dynamic_cast<Panel*>(&control)) {
      auto* group = new Fl_Group(r.left, r.top, r.width, r.height);
      new PanelBox(*panel, r.left, r.top, r.width, r.height);
      Layout(form, r, control);
      group->end();
    } else if (auto* group_box = dynamic_cast<GroupBox*>(&control)) {
      auto* group = new Fl_Group(r.left, r.top, r.width, r.height);
      group->box(FL_FLAT_BOX);
      group->color(ToFl(group_box->color));
      int m = group_box->border_width;
      Layout(form, Rect{r.left + m, r.top + m, r.width - 2 * m, r.height - 2 * m}, control);
      group->end();
    } else if (auto* image = dynamic_cast<Image*>(&control)) {
      auto* box = new Fl_Box(r.left, r.top, r.width, r.height);
      const Picture& p = image->picture;
      if (!p.rgb.empty()) {
        images_.push_back(std::make_unique<Fl_RGB_Image>(p.rgb.data(), p.width, p.height, 3));
        box->image(images_.back().get());
      }
      // Shown at its own size from the top-left corner, clipped to the box.
      box->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_CLIP);
      box->box(FL_NO_BOX);
    } else if (auto* memo = dynamic_cast<Memo*>(&control)) {
      auto buffer = std::make_unique<Fl_Text_Buffer>();
      auto* editor = new Fl_Text_Editor(r.left, r.top, r.width, r.height);
      editor->buffer(buffer.get());
      editor->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
      editor->textfont(FL_HELVETICA);
      editor->textsize(12);
      editor->box(FL_DOWN_BOX);
      editor->scrollbar_width(0);
      for (const std::string& line : memo->Lines.lines()) {
        buffer->append(line.c_str());
        buffer->append("\n");
      }
      Fl_Text_Buffer* raw = buffer.get();
      memo->Lines.OnAdded = [raw, editor](const std::string& line) {
        raw->append(line.c_str());
        raw->append("\n");
        editor->insert_position(raw->length());
        editor->show_insert_position();
        editor->redraw();
      };
      buffers_.push_back(std::move(buffer));
    } else if (auto* progress = dynamic_cast<ProgressBar*>(&control)) {
      auto* bar = new Fl_Progress(r.left, r.top, r.width, r.height);
      bar->minimum(static_cast<float>(progress->min));
      bar->maximum(static_cast<float>(progress->max));
      bar->value(static_cast<float>(progress->position));
      bar->color(ToFl(progress->color));
      bar->selection_color(ToFl(progress->bar_color));
      bar->box(FL_FLAT_BOX);
    } else {
      auto* box = new Fl_Box(r.left, r.top, r.width, r.height);
      box->copy_label(control.caption.c_str());
    }
  }

  std::unique_ptr<Fl_Double_Window> window_;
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
