// The start-up: refuses a run that cannot succeed or that another user could steer, stops the
// served application's programs, finds its folder in the registry, rewrites its settings file
// and connects to the main account set, then arms the timer whose first tick starts the run.
// Only the connection step is guarded; any other failure escapes to the error box and leaves
// the window idle.
#include <algorithm>
#include <string>

#include "app/unt_dremo.h"
#include "filerefresh/file_refresh.h"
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

// The path of the catalogue table file, as the catalogue query reads it from AppPath.
std::string CatalogueFile(const std::string& app_path) {
  std::string path = app_path;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + "alldatabase.DB";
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
  // Nothing is stopped, deleted or written before these checks: a prefix, an upgrade package
  // or an application folder that another user could steer, an upgrade package that is not
  // whole.
  platform_.paths->CheckPrefix();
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

// The upgrade package: its folders and files must be safe from other users, since they decide
// what is installed as the application's programs and what the account sets are filled with,
// and its table files must be whole. Without its update folder the file refresh would delete
// the application's folders and copy nothing; without a reference table file the first-time
// upgrade would mark an account set upgraded without that table, for good.
void Tfrm_dremo::CheckUpgradeFiles() {
  const win::Paths& paths = *platform_.paths;
  const std::string host_folder = ProgramHostFolder();
  const std::string shown_folder = Shown(host_folder);
  paths.CheckTrusted(host_folder, "The program's folder '" + shown_folder + "'");
  const std::string program_folder = ProgramFolder();
  const win::HostEntryType update_folder =
      paths.CheckTrusted(paths.ToHost(program_folder + "path"), "The update folder 'path'");
  if (update_folder == win::HostEntryType::kNothing) {
    throw Error("The update folder 'path' is missing from the program's folder '" + shown_folder +
                "': put the package's folder path beside pdremo, or start the pdremo that lies "
                "beside it");
  }
  if (update_folder != win::HostEntryType::kFolder) {
    throw Error("The update folder 'path' in the program's folder '" + shown_folder +
                "' is no folder: put the package's folder path there in its place");
  }
  for (const std::string& source : UpdateFileSources()) {
    paths.CheckTrusted(paths.ToHost(program_folder + source), "The update file '" + source + "'");
  }

  // The table files: where each is, as the loader opens it, and what it is.
  struct TableFile {
    std::string name;  // as the loader opens it
    std::string host;
    win::HostEntryType type;
  };
  std::vector<TableFile> table_files;
  const std::string current_folder = paths.ToHost(".");
  // Started from a folder that holds none of them, as from another folder by mistake: that
  // is said first, whoever may write that folder.
  const std::vector<std::string>& files = migration::ReferenceTableFiles();
  if (std::none_of(files.begin(), files.end(),
                   [&](const std::string& file) { return platform_.files->FileExists(file); })) {
    throw Error("None of the " + std::to_string(files.size()) +
                " reference table files of the upgrade (" + files[0] + ", " + files[1] + ", " +
                files[2] + " ...) is in the current folder '" + current_folder +
                "': start pdremo from the folder that holds them (cd into it first)");
  }
  paths.CheckTrusted(current_folder, "The current folder '" + current_folder + "'");
  for (const std::string& file : files) {
    const std::string host = paths.ToHost(file);
    table_files.push_back(
        {file, host, paths.CheckTrusted(host, "The reference table file '" + file + "'")});
  }
  for (const char* file : {migration::kMenuTableFile, migration::kMenuTableFallbackFile}) {
    const std::string name = program_folder + file;
    table_files.push_back({name, shown_folder + "/" + file,
                           paths.CheckTrusted(paths.ToHost(name),
                                              std::string("The menu table file '") + file + "'")});
  }

  // Each file is read whole, as the loader will read it; every one that falls short is named.
  std::string problems;
  for (const TableFile& file : table_files) {
    std::string problem;
    if (file.type == win::HostEntryType::kNothing) {
      problem = "missing";
    } else if (file.type != win::HostEntryType::kFile) {
      problem = "no regular file";
    } else {
      Table2.SetTableName(file.name);
      // The reader's failure is kept for the one refusal that names every file.
      try {
        Table2.CheckReadable();
      } catch (const Error& error) {
        std::string reason = error.what();
        for (const std::string& path : {file.host, Table2.FilePath()}) {
          if (reason.starts_with(path + ": ")) reason.erase(0, path.size() + 2);
        }
        problem = "cannot be read whole: " + reason;
      }
    }
    if (!problem.empty()) problems += "\n" + file.host + ": " + problem;
  }
  if (!problems.empty()) {
    throw Error(
        "The upgrade package is not whole: each of its table files must be there and read "
        "whole, or an account set would be marked upgraded without the table it makes:" +
        problems +
        "\nPut the package's files there: the reference table files in the current "
        "folder '" +
        current_folder + "', the menu table files beside pdremo in '" + shown_folder + "'");
  }
}

// The application folder that the registry names, before the programs are stopped: the read
// of the normal sequence creates a missing key, so this look opens the key without creating
// it. A key or value that is missing or no text is left to that sequence, which reports it as
// before. The folder, its settings file and its catalogue steer where the upgrade writes and
// which databases it upgrades, so another user must not be able to change them.
void Tfrm_dremo::CheckApplicationFolder() {
  win::Registry& registry = *platform_.registry;
  std::string app_path;
  if (registry.OpenKey(kApplicationKey, false)) {
    Guarded([&] { app_path = registry.ReadString(kApplicationValue); });
  }
  registry.CloseKey();
  if (app_path.empty()) return;
  const win::Paths& paths = *platform_.paths;
  // A UNC path ("\\server\share\...") names a network share, never a folder of this computer.
  if (paths.ToHost(app_path).empty()) {
    throw Error("The application folder '" + app_path +
                "' is a network path (UNC), which names no folder of this computer: set the "
                "registry value apppath to a drive path such as C:\\App\\ instead");
  }
  const std::string folder = FolderOfNamesAfter(app_path);
  paths.CheckTrusted(paths.ToHost(folder), "The application folder '" + folder + "'");
  paths.CheckTrusted(paths.ToHost(app_path + "kvt.ini"),
                     "The settings file '" + app_path + "kvt.ini'");
  const std::string catalogue = CatalogueFile(app_path);
  paths.CheckTrusted(paths.ToHost(catalogue), "The catalogue table file '" + catalogue + "'");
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
