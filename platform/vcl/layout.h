// Where the visible controls of a form go for a given size of its window, following their
// alignment as the form's stored layout gives it. The window front end places its widgets by
// it when the window is built and again whenever the user resizes it.
#pragma once

#include <utility>
#include <vector>

#include "platform/vcl/components.h"

namespace pdremo::vcl {

class FormLayout {
 public:
  // Takes the placing settings (parent, bounds, alignment, visibility, a group box's border)
  // of every control of the form; the form itself is not looked at again, so the layout may
  // outlive it. A hidden control hides its children.
  explicit FormLayout(const Form& form);

  // Each visible control's rectangle in window coordinates for a window of width × height,
  // parents before their children. Within a parent, left- and bottom-aligned controls take
  // their room from the free area in their order, a client-aligned control gets what is left,
  // and an unaligned control keeps its stored position and size relative to its parent.
  // Rectangles never have a negative width or height.
  std::vector<std::pair<Control*, Rect>> Place(int width, int height) const;

 private:
  struct Node {
    Control* control;
    const Control* parent;
    Rect bounds;
    Align align;
    int margin;  // inner border of a group box, taken from every side
  };
  void PlaceChildren(const Control* parent, Rect area,
                     std::vector<std::pair<Control*, Rect>>& out) const;

  const Control* form_;
  std::vector<Node> nodes_;
};

}  // namespace pdremo::vcl
