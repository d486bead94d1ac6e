// The start-up: stops the served application's programs, finds its folder in the registry,
// rewrites its settings file and connects to the main account set, then arms the timer whose
// first tick starts the run. Only the connection step is guarded; any other failure escapes
// to the error box and leaves the window idle.
#include "app/unt_dremo.h"
#include "platform/ado/connection_string.h"
#include "platform/base/error.h"

namespace pdremo {

void Tfrm_dremo::FormShow(vcl::Component*) {
  // Another user's prefix is refused before anything is stopped, deleted or written.
  platform_.paths->CheckPrefixOwner();
  StopProcessByExeName("Pdorvek.exe");
  StopProcessByExeName("pnalu.exe");
  platform_.clock->Sleep(500);

  AppPath = ReadRegistryString("software\\varnel\\brenq\\pelt", "apppath");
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
