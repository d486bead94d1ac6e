// The platform object: one bundle of the backends that stand for the Windows platform.
// main builds the real one; a test builds one with real backends where a fault can be made
// for real and small fakes where it cannot.
#pragma once

#include <memory>

#include "platform/bde/session.h"
#include "platform/odbc/session.h"
#include "platform/vcl/front_end.h"
#include "platform/win/clock.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/processes.h"
#include "platform/win/profiles.h"
#include "platform/win/registry.h"

namespace pdremo {

struct Platform {
  std::unique_ptr<vcl::FrontEnd> front_end;
  std::unique_ptr<win::Clock> clock;
  std::shared_ptr<const win::Paths> paths;
  std::unique_ptr<win::Registry> registry;
  std::unique_ptr<win::ProfileFiles> profiles;
  std::unique_ptr<win::Processes> processes;
  std::unique_ptr<win::Files> files;
  // The database drivers: ODBC for account sets, one for the ADO-style connections and one
  // under the session of the BDE-style components (the same driver unless a test wants to
  // tell them apart). The session resolves database names; a folder name reads table files.
  std::shared_ptr<odbc::Driver> ado_driver;
  std::shared_ptr<odbc::Driver> bde_driver;
  std::unique_ptr<bde::Session> session;
};

// The real backends: a window when a display can be opened, else the headless front end; the
// Wine prefix of $WINEPREFIX (default ~/.wine); ODBC through unixODBC.
std::unique_ptr<Platform> MakePlatform();

// The real backends on the given prefix and front end; MakePlatform's parts, for tests that
// replace some of them afterwards.
std::unique_ptr<Platform> MakePlatform(std::unique_ptr<vcl::FrontEnd> front_end,
                                       const std::string& prefix);

}  // namespace pdremo
