// The start-up: refuses a run that cannot succeed or that another user could steer, stops the
// served application's programs, finds its folder in the registry, rewrites its settings file
// and connects to the main account set, then arms the timer whose first tick starts the run.
// Only the connection step is guarded; any other failure escapes to the error box and leaves
// the window idle.
#include <algorithm>
#include <set>
#include <string>

#include "app/unt_dremo.h"
#include "filerefresh/file_refresh.h"
#include "migration/reference_files.h"
#include "platform/ado/connection_string.h"
#include "platform/base/error.h"
#include "platform/win/host_trust.h"
#include "platform/win/text.h"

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
  CheckStartUp();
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

// Refuses, before anything changes, a run that cannot succeed or that another user could steer:
// - the prefix of another user;
// - a current folder that holds none of the reference table files (started from another folder
//   by mistake, which is said first, whoever may write that folder);
// - a UNC application folder;
// - any entry on the way to what the upgrade reads, writes or deletes that another user could
//   change: all of them in one refusal. The upgrade package decides what is installed as the
//   application's programs and what the account sets are filled with; the application folder,
//   its settings file and catalogue where the upgrade writes and which databases it upgrades;
//   the package on drive C what it deletes;
// - an update folder that is missing or no folder: the file refresh would delete the
//   application's folders and copy nothing;
// - a table file that is missing or cannot be read whole: the first-time upgrade would mark an
//   account set upgraded without that table, for good. Every such file is named.
void Tfrm_dremo::CheckStartUp() {
  const win::Paths& paths = *platform_.paths;
  win::TrustCheck trust;
  paths.CheckPrefix(trust);

  const std::vector<std::string>& files = migration::ReferenceTableFiles();
  const std::string current_folder = paths.ToHost(".");
  if (std::none_of(files.begin(), files.end(),
                   [&](const std::string& file) { return platform_.files->FileExists(file); })) {
    throw Error("None of the " + std::to_string(files.size()) +
                " reference table files of the upgrade (" + files[0] + ", " + files[1] + ", " +
                files[2] + " ...) is in the current folder '" + current_folder +
                "': start pdremo from the folder that holds them (cd into it first)");
  }
  const std::string app_path = RegisteredApplicationFolder();

  // The trees that the upgrade has to do with as its own, where a refusal may offer commands.
  const std::string host_folder = ProgramHostFolder();
  const std::string shown_folder = Shown(host_folder);
  const std::string program_folder = ProgramFolder();
  const std::string update_host = paths.ToHost(program_folder + "path");
  trust.AddOwnTree(host_folder, "the upgrade package", true);
  trust.AddOwnTree(current_folder, "the upgrade package", true);
  trust.AddOwnTree(update_host, "the update folder", false);
  const std::string app_folder = FolderOfNamesAfter(app_path);
  if (!app_path.empty()) {
    trust.AddOwnTree(paths.ToHost(app_folder), "the application folder", false);
  }

  // The upgrade package: the program's folder, the update folder and its files, the current
  // folder with the reference table files, the menu table files beside the program.
  trust.Check(host_folder, "The program's folder '" + shown_folder + "'");
  const win::HostEntryType update_folder = trust.Check(update_host, "The update folder 'path'");
  for (const std::string& source : UpdateFileSources()) {
    trust.Check(paths.ToHost(program_folder + source), "The update file '" + source + "'");
  }
  trust.Check(current_folder, "The current folder '" + current_folder + "'");
  struct TableFile {
    std::string name;  // as the loader opens it
    std::string host;
    win::HostEntryType type;
  };
  std::vector<TableFile> table_files;
  for (const std::string& file : files) {
    // Named as the package spells it where the loader's name differs in letter case only.
    const std::string spelled = win::EqualsIgnoringAsciiCase(file, migration::kMenuTableFile)
                                    ? migration::kMenuTableFile
                                    : file;
    const std::string host = paths.ToHost(spelled);
    table_files.push_back(
        {file, host, trust.Check(host, "The reference table file '" + spelled + "'")});
  }
  for (const char* file : {migration::kMenuTableFile, migration::kMenuTableFallbackFile}) {
    const std::string name = program_folder + file;
    table_files.push_back(
        {name, shown_folder + "/" + file,
         trust.Check(paths.ToHost(name), std::string("The menu table file '") + file + "'")});
  }

  // The application folder with its settings file and catalogue, and the upgrade package on
  // drive C that the run deletes, whatever drive the application is on.
  if (!app_path.empty()) {
    trust.Check(paths.ToHost(app_folder), "The application folder '" + app_folder + "'");
    trust.Check(paths.ToHost(app_path + "kvt.ini"), "The settings file '" + app_path + "kvt.ini'");
    const std::string catalogue = CatalogueFile(app_path);
    trust.Check(paths.ToHost(catalogue), "The catalogue table file '" + catalogue + "'");
  }
  for (const char* file : {kPackageArchive, kPackageInstaller}) {
    trust.Check(paths.ToHost(file), std::string("The upgrade package's file '") + file + "'");
  }
  trust.Check(paths.ToHost(kPackageFolder),
              std::string("The upgrade package's folder '") + kPackageFolder + "'");
  trust.Enforce();

  if (update_folder == win::HostEntryType::kNothing) {
    throw Error("The update folder 'path' is missing from the program's folder '" + shown_folder +
                "': put the package's folder path beside pdremo, or start the pdremo that lies "
                "beside it");
  }
  if (update_folder != win::HostEntryType::kFolder) {
    throw Error("The update folder 'path' in the program's folder '" + shown_folder +
                "' is no folder: put the package's folder path there in its place");
  }

  // Each file is read whole, as the loader will read it; every one that falls short is named.
  std::string problems;
  std::set<std::string> looked_at;
  for (const TableFile& file : table_files) {
    // The menu table file is a reference table file too when the package is the current folder.
    if (!looked_at.insert(file.host).second) continue;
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

// The application folder that the registry names, read before the programs are stopped: the
// read of the normal sequence creates a missing key, so this look opens the key without
// creating it. A key or value that is missing or no text gives the empty text and is left to
// that sequence, which reports it as before. A UNC path is refused.
std::string Tfrm_dremo::RegisteredApplicationFolder() {
  win::Registry& registry = *platform_.registry;
  std::string app_path;
  if (registry.OpenKey(kApplicationKey, false)) {
    Guarded([&] { app_path = registry.ReadString(kApplicationValue); });
  }
  registry.CloseKey();
  // A UNC path ("\\server\share\...") names a network share, never a folder of this computer.
  if (!app_path.empty() && platform_.paths->ToHost(app_path).empty()) {
    throw Error("The application folder '" + app_path +
                "' is a network path (UNC), which names no folder of this computer: set the "
                "registry value apppath to a drive path such as C:\\App\\ instead");
  }
  return app_path;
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
