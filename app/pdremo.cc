// The program block: no arguments are read; the main form runs the whole upgrade. The exit
// code tells how the program ended (the form sets it; see kExitCompleted).
#include "app/unt_dremo.h"
#include "platform/platform.h"
#include "platform/vcl/application.h"

int main() {
  auto platform = pdremo::MakePlatform();
  pdremo::vcl::Application application(*platform->front_end);
  application.Title = "国资管理系列系统升级";
  application.CreateForm<pdremo::Tfrm_dremo>(application, *platform);
  application.Run();
  return application.ExitCode;
}
