#include "app/picture.h"

#include <cstdint>
#include <cstdlib>

namespace pdremo {
namespace {

struct Rgb {
  int r, g, b;
};

Rgb Mix(Rgb a, Rgb b, int t, int range) {
  return {a.r + (b.r - a.r) * t / range, a.g + (b.g - a.g) * t / range,
          a.b + (b.b - a.b) * t / range};
}

}  // namespace

// A sky-blue gradient with a rising arrow over three bars: the look of an upgrade.
vcl::Picture DremoPicture() {
  constexpr int kWidth = 142;
  constexpr int kHeight = 99;
  vcl::Picture picture{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight * 3)};
  const Rgb top{0x3A, 0x7B, 0xD5};
  const Rgb bottom{0xD8, 0xE7, 0xFE};
  const Rgb bar{0xFF, 0xFF, 0xFF};
  const Rgb arrow{0xF5, 0xA6, 0x23};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      Rgb c = Mix(top, bottom, y, kHeight - 1);
      // Three bars of rising height.
      for (int i = 0; i < 3; ++i) {
        int left = 14 + i * 28;
        int height = 22 + i * 16;
        if (x >= left && x < left + 20 && y >= kHeight - 10 - height && y < kHeight - 10) c = bar;
      }
      // An arrow from the lower left to the upper right: a thick line and a head.
      int along = x - 10;
      int line_y = kHeight - 30 - along * 55 / 100;
      if (along >= 0 && along < 88 && std::abs(y - line_y) <= 3) c = arrow;
      int hx = 110 - x;
      int hy = y - 16;
      if (hx >= 0 && hy >= 0 && hx + hy <= 18 && hx <= 18 && hy <= 18) c = arrow;
      auto* p = &picture.rgb[(y * kWidth + x) * 3];
      p[0] = static_cast<std::uint8_t>(c.r);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b);
    }
  }
  return picture;
}

}  // namespace pdremo
