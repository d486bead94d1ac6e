// The platform object: one bundle of the backends that stand for the Windows platform.
// main builds the real one; a test builds one with real backends where a fault can be made
// for real and small fakes where it cannot.
#pragma once

#include <memory>

#include "platform/vcl/front_end.h"

namespace pdremo {

struct Platform {
  std::unique_ptr<vcl::FrontEnd> front_end;
};

// The real backends: a window when a display can be opened, else the headless front end.
std::unique_ptr<Platform> MakePlatform();

}  // namespace pdremo
