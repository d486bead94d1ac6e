// The reference-table loader: creates and renews reference tables of the account set from
// the table files that travel with the upgrade. Neither operation lets a failure out.
#include "app/unt_dremo.h"
#include "migration/reference_files.h"
#include "migration/transaction.h"
#include "platform/base/error.h"

namespace pdremo {
namespace {

constexpr const char* kMenuTable = "qdr_gzgl_munu";
using migration::kMenuTableFallbackFile;
using migration::kMenuTableFile;

}  // namespace

// The table-file copy: creates `table` anew from the file's fields and appends its records.
void Tfrm_dremo::CopyTableFile(const std::string& file, const std::string& table) {
  Table2.SetTableName(file);
  Table1.SetTableName(table);
  BatchMove1.Execute();
}

// A reference table file counts as present only when it can be read whole, so that a
// corrupt or unreadable file never costs the table it was to replace.
bool Tfrm_dremo::TableFileReadable(const std::string& file) {
  if (!platform_.files->FileExists(file)) return false;
  Table2.SetTableName(file);
  return !Guarded([&] { Table2.CheckReadable(); });
}

// With "追加" the drop and the copy form one transaction, so that a file that cannot be copied
// whole (a record the copy cannot convert, a value the engine refuses, a file cut short)
// leaves the table as it was: only a copy that completes replaces it.
void Tfrm_dremo::ReloadRefTable(const std::string& table, const std::string& mode) {
  Guarded([&] {
    const std::string file = table + ".DB";
    auto reload = [&](bool replace) {
      if (replace) Guarded([&] { RunStatement({"drop table " + table}); });
      if (Guarded([&] { ProbeStatement({"select * from " + table}); })) {
        CopyTableFile(file, table);
      }
    };
    if (mode == "追加" && platform_.files->FileExists(file)) {
      migration::InOneTransaction(Database1, [&] { reload(true); });
    } else {
      reload(false);
    }
    if (mode == "复制创建ID") MakeIdentityColumn(table, "id");
  });
}

// The menu table is renewed from its file beside the tool, and filled from the fallback file
// when it is missing afterwards. Both files are read from the program folder, the folder that
// the presence test looks at, so the table is dropped only when the file the copy reads is
// there.
void Tfrm_dremo::BitBtn1Click(vcl::Component*) {
  const std::string program_folder = ProgramFolder();
  const std::string menu_file = program_folder + kMenuTableFile;
  if (TableFileReadable(menu_file)) {
    Guarded([&] { RunStatement({std::string("drop table ") + kMenuTable}); });
    Guarded([&] { CopyTableFile(menu_file, kMenuTable); });
  }
  Guarded([&] {
    bool missing = Guarded([&] { ProbeStatement({std::string("select * from ") + kMenuTable}); });
    Q_S_SERVER.Close();
    if (missing)
      Guarded([&] { CopyTableFile(program_folder + kMenuTableFallbackFile, kMenuTable); });
  });
}

}  // namespace pdremo
