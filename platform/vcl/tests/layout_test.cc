#include "platform/vcl/layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pdremo::vcl {
namespace {

// A picture panel on the left, a framed log filling the rest with a bar along its bottom, and
// a hidden button panel along the bottom of the window.
class LayoutForm : public Form {
 public:
  LayoutForm() : Form("frm_layout") {
    for (Component* c : std::initializer_list<Component*>{&buttons, &button, &picture_panel,
                                                          &picture, &frame, &bar, &log}) {
      Own(*c);
    }
    buttons.align = Align::kBottom;
    buttons.bounds.height = 36;
    buttons.visible = false;
    button.bounds = {8, 4, 75, 25};
    picture_panel.align = Align::kLeft;
    picture_panel.bounds.width = 133;
    picture.bounds = {4, 29, 125, 122};
    frame.align = Align::kClient;
    frame.border_width = 10;
    bar.align = Align::kBottom;
    bar.bounds.height = 17;
    log.align = Align::kClient;
  }
  Panel buttons{"Panel1", this};
  Button button{"Button1", &buttons};
  Panel picture_panel{"Panel2", this};
  Image picture{"Image13", &picture_panel};
  GroupBox frame{"RzGroupBox1", this};
  ProgressBar bar{"ProgressBar1", &frame};
  Memo log{"Memo2", &frame};
};

std::vector<std::pair<std::string, std::vector<int>>> Placed(const FormLayout& layout, int width,
                                                             int height) {
  std::vector<std::pair<std::string, std::vector<int>>> placed;
  for (const auto& [control, r] : layout.Place(width, height)) {
    placed.push_back({control->Name(), {r.left, r.top, r.width, r.height}});
  }
  return placed;
}

TEST(FormLayoutTest, ControlsFollowTheirAlignmentAtEverySize) {
  LayoutForm form;
  FormLayout layout(form);
  using Placement = std::vector<std::pair<std::string, std::vector<int>>>;
  // As laid out; the hidden panel and its button take no room and are not placed.
  EXPECT_EQ(Placed(layout, 525, 335), (Placement{{"Panel2", {0, 0, 133, 335}},
                                                 {"Image13", {4, 29, 125, 122}},
                                                 {"RzGroupBox1", {133, 0, 392, 335}},
                                                 {"ProgressBar1", {143, 308, 372, 17}},
                                                 {"Memo2", {143, 10, 372, 298}}}));
  // Larger: the picture keeps its place and size, the panel its width; the log grows.
  EXPECT_EQ(Placed(layout, 800, 500), (Placement{{"Panel2", {0, 0, 133, 500}},
                                                 {"Image13", {4, 29, 125, 122}},
                                                 {"RzGroupBox1", {133, 0, 667, 500}},
                                                 {"ProgressBar1", {143, 473, 647, 17}},
                                                 {"Memo2", {143, 10, 647, 463}}}));
  // Smaller than the aligned controls: nothing gets a negative size.
  EXPECT_EQ(Placed(layout, 100, 20), (Placement{{"Panel2", {0, 0, 100, 20}},
                                                {"Image13", {4, 29, 125, 122}},
                                                {"RzGroupBox1", {100, 0, 0, 20}},
                                                {"ProgressBar1", {110, 10, 0, 0}},
                                                {"Memo2", {110, 10, 0, 0}}}));
}

}  // namespace
}  // namespace pdremo::vcl
