/*
 * Turns the controls gathered once in the constructor into window rectangles by walking down from
 * the form. PlaceChildren handles one parent at a time: left- and bottom-aligned nodes are docked
 * in node order, each one shrinking a free client area. Client-aligned nodes then get whatever is
 * left, and each placed node is recursed into with its rectangle inset by its margin. form_ is
 * used only as the identity of the root parent.
 */
#include "platform/vcl/layout.h"

#include <algorithm>

namespace pdremo::vcl {

FormLayout::FormLayout(const Form& form) : form_(&form) {
  for (Component* component : form.Components()) {
    auto* control = dynamic_cast<Control*>(component);
    // A skipped control has no node, so no node ever matches it as a parent and its children are
    // never placed.
    if (control == nullptr || !control->visible) continue;
    auto* group_box = dynamic_cast<GroupBox*>(control);
    nodes_.push_back({control, control->Parent(), control->bounds, control->align,
                      group_box != nullptr ? group_box->border_width : 0});
  }
}

std::vector<std::pair<Control*, Rect>> FormLayout::Place(int width, int height) const {
  std::vector<std::pair<Control*, Rect>> out;
  PlaceChildren(form_, Rect{0, 0, std::max(0, width), std::max(0, height)}, out);
  return out;
}

void FormLayout::PlaceChildren(const Control* parent, Rect area,
                               std::vector<std::pair<Control*, Rect>>& out) const {
  Rect client = area;
  std::vector<std::pair<const Node*, Rect>> placed;
  for (const Node& node : nodes_) {
    if (node.parent != parent) continue;
    // An unaligned node keeps its stored offset from the parent's inner area, which is already
    // inset by the parent's margin.
    Rect r{area.left + node.bounds.left, area.top + node.bounds.top, node.bounds.width,
           node.bounds.height};
    switch (node.align) {
      // Example: area {0,0,400,300} with a left node of width 100 and then a bottom node of height
      // 50 gives {0,0,100,300} and {100,250,300,50}, leaving client {100,0,300,250}.
      case Align::kLeft: {
        int w = std::min(node.bounds.width, client.width);
        r = {client.left, client.top, w, client.height};
        client.left += w;
        client.width -= w;
        break;
      }
      case Align::kBottom: {
        int h = std::min(node.bounds.height, client.height);
        r = {client.left, client.top + client.height - h, client.width, h};
        client.height -= h;
        break;
      }
      default:
        break;
    }
    placed.emplace_back(&node, r);
  }
  // Runs after all docking, so a client node listed before a left node still gets the area after
  // it; several client nodes all get the same rectangle.
  for (auto& [node, r] : placed) {
    if (node->align == Align::kClient) r = client;
  }
  for (const auto& [node, r] : placed) {
    out.emplace_back(node->control, r);
    int m = node->margin;
    PlaceChildren(
        node->control,
        Rect{r.left + m, r.top + m, std::max(0, r.width - 2 * m), std::max(0, r.height - 2 * m)},
        out);
  }
}

}  // namespace pdremo::vcl
