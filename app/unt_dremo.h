// The main form of the upgrade tool and the unit-level values it shares with the program.
// Every operation of the tool is a member of Tfrm_dremo, defined in the folder of its
// subsystem: migration/ (schema operations, loader, batches, data update), app/ (start-up,
// run, stopping programs), filerefresh/ (program file refresh).
#pragma once

#include <string>
#include <vector>

#include "platform/ado/connection.h"
#include "platform/bde/database.h"
#include "platform/bde/query.h"
#include "platform/bde/table.h"
#include "platform/platform.h"
#include "platform/vcl/application.h"
#include "platform/vcl/components.h"

namespace pdremo {

// The application folder exactly as the registry stores it (expected to end with a
// backslash); set once by the start-up.
extern std::string AppPath;
// The ODBC data source name of the main account set, from the settings file.
extern std::string MainDataSource;

// The program's exit codes, besides the two the application gives by itself
// (vcl::kExitAfterErrorBox, vcl::kExitUnfinished): the run reached its completion message, the
// application was not detected, the main account set could not be connected.
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitNotDetected = 2;
inline constexpr int kExitConnectionFailed = 3;

// The upgrade package that the run removes at its end, wherever the program lies.
inline constexpr const char* kPackageArchive = "c:\\upqdrdata.rar";
inline constexpr const char* kPackageInstaller = "c:\\upqdrdata.exe";
inline constexpr const char* kPackageFolder = "c:\\qdrdata";

class Tfrm_dremo : public vcl::Form {
 public:
  // The lines of one SQL statement, sent each followed by CR LF.
  using Lines = std::vector<std::string>;

  // Creates the form with every component and stored setting; the unit-level values start
  // empty.
  Tfrm_dremo(vcl::Application& application, Platform& platform);

  // Components, in their order of declaration.
  bde::Query Q_S_SERVER;
  bde::Table Table2;
  bde::Table Table1;
  bde::BatchMove BatchMove1;
  vcl::GroupBox GroupBox1{"GroupBox1", this};
  vcl::Memo Memo1{"Memo1", &GroupBox1};
  vcl::Panel Panel1{"Panel1", this};
  vcl::Button Button1{"Button1", &Panel1};
  ado::Query ADOQuery1;
  bde::Database Database1;
  ado::Connection ADOConnection1;
  vcl::Button BitBtn1{"BitBtn1", &Panel1};
  vcl::Button Button2{"Button2", &Panel1};
  vcl::Button Button4{"Button4", &Panel1};
  vcl::Panel Panel2{"Panel2", this};
  vcl::Image Image13{"Image13", &Panel2};
  vcl::GroupBox RzGroupBox1{"RzGroupBox1", this};
  vcl::ProgressBar ProgressBar1{"ProgressBar1", &RzGroupBox1};
  vcl::Memo Memo2{"Memo2", &RzGroupBox1};
  vcl::Timer Timer1{"Timer1"};
  bde::Query Query1;
  vcl::CircularProgress AdvCircularProgress1{"AdvCircularProgress1", &Panel2};

  // Event handlers.
  void Button1Click(vcl::Component* sender);  // the history batch
  void FormShow(vcl::Component* sender);      // the start-up
  void BitBtn1Click(vcl::Component* sender);  // the menu table reload
  void Button2Click(vcl::Component* sender);  // the program file refresh
  void Button4Click(vcl::Component* sender);  // the data update
  void Timer1Timer(vcl::Component* sender);   // the run over the account sets

  // Stopping the served application's programs.
  bool StopProcessByExeName(const std::string& exe_name);
  // Start-up.
  std::string ReadRegistryString(const std::string& key, const std::string& value_name);
  void ConnectAccountSet(const std::string& data_source, const std::string& alias,
                         const std::string& login, const std::string& password);
  // Schema operations.
  bool ColumnExists(const std::string& table, const std::string& column);
  void AlterColumnType(const std::string& table, const std::string& column,
                       const std::string& size);
  void MakeIdentityColumn(const std::string& table, const std::string& column);
  void RecreateEmptyCopy(const std::string& source, const std::string& target);
  void EnsureVarcharColumn(const std::string& table, const std::string& column,
                           const std::string& size);
  void AlterColumnVarchar(const std::string& table, const std::string& column,
                          const std::string& size);
  void EnsureFloatColumn(const std::string& table, const std::string& column);
  // Reference-table loader.
  void ReloadRefTable(const std::string& table, const std::string& mode);
  // Data update and batches.
  void RebuildAssetView();
  void Upgrade20090403();
  void Upgrade20091111();
  void Upgrade20091202();
  void Upgrade20100112();
  void UpgradeGuidVersion();

  // The statement channel: run closes Q_S_SERVER, sets its lines and executes them; probe
  // does the same with open and leaves the result open. Both let any failure through.
  void RunStatement(const Lines& lines);
  void ProbeStatement(const Lines& lines);

 private:
  // Empties classname and refills it from JC_AssetCatalog.
  void RefillClassname();
  // The table-file copy of `file` into the account set's table `table`.
  void CopyTableFile(const std::string& file, const std::string& table);
  // Whether the table file is present and can be read whole.
  bool TableFileReadable(const std::string& file);
  // The running program's folder as a host path, ending with "/".
  std::string ProgramHostFolder();
  // The running program's folder as a path the platform's file functions take, ending with
  // its separator; it names that host folder whatever characters the folder's name holds.
  // Throws Error when the folder cannot be opened (the start-up's first call refuses the run
  // then, and later calls name the folder it holds open).
  std::string ProgramFolder();
  // The early checks of the start-up, which change nothing: throws Error when the run cannot
  // succeed or another user could steer it.
  void CheckStartUp();
  // The application folder as the registry holds it, read without creating the key; the empty
  // text when there is none. Throws Error for a UNC path.
  std::string RegisteredApplicationFolder();
  // The copy set-up: BatchMove1 copies from Table2 into Table1.
  void SetUpTableCopy();
  // Wires the handlers the build has; stands for the form's stored event bindings.
  void BindEvents();

  vcl::Application& application_;
  Platform& platform_;
};

}  // namespace pdremo
