// The run over the account sets: the data update of the main account set and of every further
// one that the catalogue lists, the program file refresh, the completion message and the
// removal of the upgrade package. Only the work on a further account set is guarded.
#include "app/unt_dremo.h"
#include "filerefresh/delete_folder_tree.h"
#include "platform/base/error.h"

namespace pdremo {

void Tfrm_dremo::Timer1Timer(vcl::Component*) {
  Timer1.SetEnabled(false);
  SetUpTableCopy();
  Button4.Click();

  Query1.Close();
  Query1.SQL.Clear();
  Query1.SQL.Add("select * from alldatabase");
  Query1.Open();
  while (!Query1.Eof()) {
    SetUpTableCopy();
    if (Query1.FieldByName("Alldatabase").AsString() != MainDataSource) {
      application_.ProcessMessages();
      if (Guarded([&] {
            std::string data_source = Query1.FieldByName("Alldatabase").AsString();
            ConnectAccountSet(data_source, data_source, Query1.FieldByName("Username").AsString(),
                              Query1.FieldByName("Password1").AsString());
            Button4.Click();
          })) {
        Memo2.Lines.Add("其他套帐打开失败....");
      }
    }
    Query1.Next();
  }

  Button2.Click();
  application_.ExitCode = kExitCompleted;
  application_.ShowMessage(
      "\"Vexmora国有资产管理系统\"已升级完成！\r请手工打开\"Vexmora国有资产管理系统\",已便更新!");
  platform_.files->DeleteFile(kPackageArchive);
  platform_.files->DeleteFile(kPackageInstaller);
  DeleteFolderTree(*platform_.files, kPackageFolder);
  Close();
}

void Tfrm_dremo::SetUpTableCopy() {
  BatchMove1.Source = &Table2;
  BatchMove1.Destination = &Table1;
  BatchMove1.Mode = bde::BatchMode::batCopy;
}

}  // namespace pdremo
