// The start-up: refuses a run that cannot succeed or that another user could steer, stops the
// served application's programs, finds its folder in the registry, rewrites its settings file
// and connects to the main account set, then arms the timer whose first tick starts the run.
// Only the connection step is guarded; any other failure escapes to the error box and leaves
// the window idle.
#include <string>

#include "app/unt_dremo.h"
#include "migration/reference_files.h"
#include "platform/ado/connection_string.h"
#include "platform/base/error.h"

namespace pdremo {
namespace {

constexpr const char* kApplicationKey = "software\\varnel\\brenq\\pelt";
constexpr const char* kApplicationValue = "apppath";

// A host folder as the messages show it: without its final slash, but for the root.
std::string Shown(std::string folder) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The folder that the application's files are written into: every path into it is AppPath
// followed by a name, so it is AppPath up to its last separator (all of it when it ends with
// one, as it should), or its drive, or the current folder.
std::string FolderOfNamesAfter(const std::string& app_path) {
  const std::size_t end = app_path.find_last_of("\\/");
  if (end != std::string::npos) return app_path.substr(0, end + 1);
  if (app_path.size() >= 2 && app_path[1] == ':') return app_path.substr(0, 2);
  return "";
}

}  // namespace

void Tfrm_dremo::FormShow(vcl::Component*) {
  // Nothing is stopped, deleted or written before these checks: another user's prefix, an
  // upgrade without its own files, an application folder that another user could steer.
  platform_.paths->CheckPrefixOwner();
  CheckUpgradeFiles();
  CheckApplicationFolder();
  StopProcessByExeName("Pdorvek.exe");
  StopProcessByExeName("pnalu.exe");
  platform_.clock->Sleep(500);

  AppPath = ReadRegistryString(kApplicationKey, kApplicationValue);
  if (AppPath.empty()) {
    application_.ExitCode = kExitNotDetected;
    application_.ShowMessage("系统没有检测到\"Vexmora国有资产管理系统\"");
    Close();
    return;
  }

  platform_.files->DeleteFile(AppPath + "LoadInfo.ini");
  const std::string settings = AppPath + "kvt.ini";
  win::ProfileFiles& ini = *platform_.profiles;
  MainDataSource = ini.ReadString(settings, "配置数据库", "qdr11gz", "");
  std::string alias = ini.ReadString(settings, "配置数据库", "qdr_pelthz", "");
  std::string login = ini.ReadString(settings, "配置数据库", "sa", "");
  std::string password = ini.ReadString(settings, "配置数据库", "password", "");
  ini.WriteString(settings, "单位信息", "自动升级", "启用");
  ini.WriteString(settings, "单位信息", "version", "Vbrenq.13.05.10");
  ini.WriteString(settings, "单位信息", "ISHalvik", "0");

  bool failed = Guarded([&] {
    ConnectAccountSet(MainDataSource, alias, login, password);
    Query1.SetDatabaseName(AppPath);
  });
  password.assign(password.size(), '\0');
  if (failed) {
    application_.ExitCode = kExitConnectionFailed;
    application_.ShowMessage("数据库连接数据！");
    Close();
    return;
  }
  platform_.clock->Sleep(500);
  Timer1.SetEnabled(true);
}

// Without its update folder the file refresh would delete the application's folders and copy
// nothing; without any of its reference table files, which are read from the current folder,
// the first-time block would mark the account set upgraded without its tables, for good.
void Tfrm_dremo::CheckUpgradeFiles() {
  const std::string program_folder = ProgramFolder();
  if (platform_.files->OpenFolder(program_folder + "path") == nullptr) {
    throw Error("The update folder 'path' is missing from the program's folder '" +
                Shown(ProgramHostFolder()) + "'");
  }
  const std::vector<std::string>& files = migration::ReferenceTableFiles();
  for (const std::string& file : files) {
    if (platform_.files->FileExists(file)) return;
  }
  throw Error("None of the " + std::to_string(files.size()) +
              " reference table files of the upgrade (" + files[0] + ", " + files[1] + ", " +
              files[2] + " ...) is in the current folder '" + platform_.paths->ToHost(".") +
              "': start pdremo from the folder that holds them");
}

// A read-only look at the application folder that the registry names: the read of the
// normal sequence creates a missing key, so it comes only after this. A key or value that is
// missing or no text is left to that sequence, which reports it as before.
void Tfrm_dremo::CheckApplicationFolder() {
  win::Registry& registry = *platform_.registry;
  std::string app_path;
  if (registry.OpenKey(kApplicationKey, false)) {
    Guarded([&] { app_path = registry.ReadString(kApplicationValue); });
  }
  registry.CloseKey();
  if (app_path.empty()) return;
  // A UNC path ("\\server\share\...") names a network share, never a folder of this computer.
  if (platform_.paths->ToHost(app_path).empty()) {
    throw Error("The application folder '" + app_path +
                "' is a network path (UNC), which names no folder of this computer");
  }
  platform_.paths->CheckOwnEntry(FolderOfNamesAfter(app_path), "The application folder");
  platform_.paths->CheckOwnEntry(app_path + "kvt.ini", "The settings file");
}

std::string Tfrm_dremo::ReadRegistryString(const std::string& key, const std::string& value_name) {
  win::Registry& registry = *platform_.registry;
  std::string text;
  if (registry.OpenKey(key, true)) {
    try {
      text = registry.ReadString(value_name);
    } catch (...) {
      registry.CloseKey();
      throw;
    }
  }
  registry.CloseKey();
  return text;
}

// Each value of the ADO connection string is quoted by the connection string's own rules when
// it needs it, so that a password holding ";" or "=" stays one value and adds no attribute.
void Tfrm_dremo::ConnectAccountSet(const std::string& data_source, const std::string& alias,
                                   const std::string& login, const std::string& password) {
  ADOConnection1.Close();
  ADOConnection1.SetConnectionString(
      "Provider=MSDASQL.1;Password=" + ado::QuoteConnectionStringValue(password) +
      ";Persist Security Info=True;User ID=" + ado::QuoteConnectionStringValue(login) +
      ";Data Source=" + ado::QuoteConnectionStringValue(data_source));
  ADOConnection1.Open();
  Database1.Close();
  Database1.SetAliasName(alias);
  Database1.SetLoginPrompt(false);
  Database1.Params.Clear();
  Database1.Params.Add("USER NAME=" + login);
  Database1.Params.Add("Password=" + password);
  Database1.Open();
}

}  // namespace pdremo
