#pragma once

#include "platform/vcl/components.h"

namespace pdremo {

// The window's picture: 142 x 99 pixels at 24 bits.
vcl::Picture DremoPicture();

}  // namespace pdremo
