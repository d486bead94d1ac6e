#include "platform/platform.h"

namespace pdremo {

std::unique_ptr<Platform> MakePlatform() {
  auto platform = std::make_unique<Platform>();
  platform->front_end = vcl::MakeFrontEnd();
  return platform;
}

}  // namespace pdremo
