#include "platform/platform.h"

#include "platform/bde/table.h"

namespace pdremo {

std::unique_ptr<Platform> MakePlatform(std::unique_ptr<vcl::FrontEnd> front_end,
                                       const std::string& prefix) {
  auto platform = std::make_unique<Platform>();
  platform->front_end = std::move(front_end);
  platform->clock = win::MakePosixClock();
  platform->paths = win::MakePosixPaths(prefix);
  platform->registry = win::MakePosixRegistry(prefix);
  platform->profiles = win::MakePosixProfileFiles(platform->paths);
  platform->processes = win::MakePosixProcesses();
  platform->files = win::MakePosixFiles(platform->paths);
  platform->ado_driver = odbc::MakeOdbcDriver();
  // Both members hold one and the same driver object; a test may replace either one afterwards to
  // tell them apart.
  platform->bde_driver = platform->ado_driver;
  // The session takes the driver by dereference, so bde_driver must be assigned before this line.
  platform->session = std::make_unique<bde::Session>(*platform->bde_driver);
  std::shared_ptr<const win::Paths> paths = platform->paths;
  // The lambda holds its own share of the paths rather than a pointer into the Platform.
  auto to_host = [paths](std::string_view path) { return paths->ToHost(path); };
  platform->session->SetPathResolver(to_host);
  platform->session->SetFolderReader(bde::MakeTableFileFolderReader(to_host));
  return platform;
}

std::unique_ptr<Platform> MakePlatform() {
  return MakePlatform(vcl::MakeFrontEnd(), win::WinePrefixFromEnvironment());
}

}  // namespace pdremo
