// The data update: the first-time block while users has no ver1, the asset view, the asset
// catalogue reload while users has no ver21, the every-run reloads and the menu table reload.
// It has no exception handling of its own: an unguarded failure ends it and escapes.
#include "app/unt_dremo.h"
#include "migration/transaction.h"
#include "platform/base/error.h"

namespace pdremo {

void Tfrm_dremo::Button4Click(vcl::Component*) {
  if (!ColumnExists("users", "ver1")) {
    Memo2.Lines.Add("正在升级历史资料库数据....");
    Button1.Click();
    Memo2.Lines.Add("正在升级2009-04-03数据....");
    Upgrade20090403();
    application_.ProcessMessages();
    Memo2.Lines.Add("正在升级2009_11_11数据....");
    Upgrade20091111();
    application_.ProcessMessages();
    Memo2.Lines.Add("正在升级2009_12_02数据....");
    Upgrade20091202();
    application_.ProcessMessages();
    Memo2.Lines.Add("正在升级2010_01_12数据....");
    Upgrade20100112();
    application_.ProcessMessages();
    UpgradeGuidVersion();
    application_.ProcessMessages();
    // The marker and the two classname columns take effect together: once ver1 is there, no
    // later run comes back for the columns.
    migration::InOneTransaction(Database1, [&] {
      EnsureVarcharColumn("users", "ver1", "1");
      EnsureVarcharColumn("classname", "units", "30");
      EnsureFloatColumn("classname", "levels");
    });
  }

  RebuildAssetView();

  if (!ColumnExists("users", "ver21")) {
    ReloadRefTable("JC_FinancesAttach", "追加");
    application_.ProcessMessages();
    ReloadRefTable("JC_IndustrySort", "追加");
    ReloadRefTable("JC_AssetCatalog", "追加");
    application_.ProcessMessages();
    platform_.clock->Sleep(500);
    RefillClassname();
  }

  ReloadRefTable("classify1994", "追加");
  application_.ProcessMessages();
  ReloadRefTable("classify2010", "追加");
  ReloadRefTable("classifydbb", "追加");
  application_.ProcessMessages();
  MakeIdentityColumn("classify2010", "id");
  ReloadRefTable("zb_classify_room", "追加");
  ReloadRefTable("zb_classify", "追加");
  application_.ProcessMessages();
  ReloadRefTable("fmb_timeout", "追加");
  application_.ProcessMessages();
  ReloadRefTable("classname_dk", "追加");
  application_.ProcessMessages();
  ReloadRefTable("classify6", "追加");
  application_.ProcessMessages();

  BitBtn1.Click();
}

// Empties classname and fills it from JC_AssetCatalog. Both statements run in one
// transaction, so that a failing insert leaves the earlier rows in place; the failure still
// escapes.
void Tfrm_dremo::RefillClassname() {
  migration::InOneTransaction(Database1, [&] {
    RunStatement({"delete from classname"});
    RunStatement(
        {"insert into classname(classifyno,name,units,levels)select "
         "stdcode,stdname,jldw,Levels from JC_AssetCatalog"});
  });
}

void Tfrm_dremo::RebuildAssetView() {
  Guarded([&] { RunStatement({"drop table all_zc设备表结构"}); });
  platform_.clock->Sleep(100);
  if (Guarded([&] { ProbeStatement({"select * from all_zc设备表结构"}); })) {
    auto create_view = [&] {
      ADOQuery1.Close();
      ADOQuery1.ExecSQL();
    };
    if (Guarded(create_view) && Guarded(create_view)) create_view();
  }
  application_.ProcessMessages();
}

}  // namespace pdremo
