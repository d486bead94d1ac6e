// The identifier and row-version batch: qdr_guid and RWVRSN on the sixteen record tables, fund
// and further columns on the asset tables and ten other tables, then the row version 2 wherever
// it is empty or null, in two update groups of one guard each. No failure leaves the batch.
#include <string_view>

#include "app/unt_dremo.h"
#include "platform/base/error.h"

namespace pdremo {
namespace {

// The record tables, in the order every pass over all of them takes.
constexpr const char* kRecordTables[] = {
    "apparatus", "accessory", "fixlose", "fitment", "fitlose",  "house",  "houselose", "books",
    "bookslose", "earth",     "relic",   "things",  "clothing", "qtlose", "bdk",       "wxzc"};

// The asset tables in the order of the fund columns, which is not the record table order.
constexpr const char* kFundTables[] = {"apparatus", "house",  "fitment",  "books",
                                       "earth",     "things", "clothing", "relic"};
constexpr const char* kFundColumns[] = {"caizxjfly", "syjfly", "syyswjfly", "qitjfly",
                                        "caizjyjfly"};

constexpr const char* kInvoiceColumns[] = {"inv_code",  "inv_zwno", "inv_username", "inv_data",
                                           "inv_sign",  "inv_name", "inv_xmcode",   "inv_num",
                                           "inv_price", "inv_khh"};
constexpr const char* kFormColumns[] = {"classnum", "teanum", "tb_usernum", "classinmax",
                                        "tb_stuxx"};

// One row per record table but things, in record table order: the row version set where it is
// empty, then where it is null. The blanks differ from row to row (house, earth and relic end
// without one in the first group; house has two before rwvrsn in the second) and are sent as
// they stand.
struct RowVersionUpdate {
  const char* when_empty;
  const char* when_null;
};
constexpr RowVersionUpdate kRowVersionUpdates[] = {
    {"update apparatus set rwvrsn=2 where rwvrsn='' ",
     "update apparatus set rwvrsn=2 where rwvrsn is null"},
    {"update accessory set rwvrsn=2 where rwvrsn='' ",
     "update accessory set rwvrsn=2 where rwvrsn is null"},
    {"update fixlose set rwvrsn=2 where rwvrsn='' ",
     "update fixlose set rwvrsn=2 where rwvrsn is null"},
    {"update fitment set rwvrsn=2 where rwvrsn='' ",
     "update fitment set rwvrsn=2 where rwvrsn is null"},
    {"update fitlose set rwvrsn=2 where rwvrsn='' ",
     "update fitlose set rwvrsn=2 where rwvrsn is null"},
    {"update house set rwvrsn=2 where rwvrsn=''",
     "update house set rwvrsn=2 where  rwvrsn is null"},
    {"update houselose set rwvrsn=2 where rwvrsn='' ",
     "update houselose set rwvrsn=2 where rwvrsn is null"},
    {"update books set rwvrsn=2 where rwvrsn='' ",
     "update books set rwvrsn=2 where rwvrsn is null"},
    {"update bookslose set rwvrsn=2 where rwvrsn='' ",
     "update bookslose set rwvrsn=2 where rwvrsn is null"},
    {"update earth set rwvrsn=2 where rwvrsn=''", "update earth set rwvrsn=2 where rwvrsn is null"},
    {"update relic set rwvrsn=2 where rwvrsn=''", "update relic set rwvrsn=2 where rwvrsn is null"},
    {"update clothing set rwvrsn=2 where rwvrsn='' ",
     "update clothing set rwvrsn=2 where rwvrsn is null"},
    {"update qtlose set rwvrsn=2 where rwvrsn='' ",
     "update qtlose set rwvrsn=2 where rwvrsn is null"},
    {"update bdk set rwvrsn=2 where rwvrsn='' ", "update bdk set rwvrsn=2 where rwvrsn is null"},
    {"update wxzc set rwvrsn=2 where rwvrsn='' ", "update wxzc set rwvrsn=2 where rwvrsn is null"},
};

}  // namespace

void Tfrm_dremo::UpgradeGuidVersion() {
  constexpr const char* kGuid = "qdr_guid";
  constexpr const char* kRowVersion = "RWVRSN";

  EnsureVarcharColumn("apparatus", "Purchase_office", "100");
  EnsureVarcharColumn("fitment", "Purchase_office", "100");
  EnsureVarcharColumn("books", "officename", "100");
  for (const char* column : {"earth_dh", "earth_qszm"}) EnsureVarcharColumn("earth", column, "100");
  for (const char* column : kInvoiceColumns) EnsureVarcharColumn("zdzjmx", column, "100");
  for (const char* column : kFormColumns) EnsureVarcharColumn("fmb", column, "50");
  application_.ProcessMessages();
  for (const char* column : kFormColumns) EnsureVarcharColumn("hzfmb", column, "50");
  for (const char* column : {"jq_guid", "jq_code"}) EnsureVarcharColumn("classify", column, "50");

  for (const char* table : kRecordTables) {
    EnsureVarcharColumn(table, kGuid, "50");
    if (std::string_view(table) == "bdk") EnsureVarcharColumn(table, "codeqdr_guid", "50");
  }
  for (const char* table : kRecordTables) {
    EnsureFloatColumn(table, kRowVersion);
    if (std::string_view(table) == "fitlose") application_.ProcessMessages();
  }
  // Real on every record table, whether the column was just added or was there; apparatus
  // once more at the end.
  for (const char* table : kRecordTables) AlterColumnType(table, kRowVersion, "F");
  AlterColumnType("apparatus", kRowVersion, "F");
  application_.ProcessMessages();
  for (const char* table : kFundTables) {
    for (const char* column : kFundColumns) EnsureFloatColumn(table, column);
    if (std::string_view(table) == "books") application_.ProcessMessages();
  }

  EnsureVarcharColumn("dfixlose", "zgspyj", "250");
  EnsureVarcharColumn("dfixlose", kGuid, "50");
  EnsureVarcharColumn("zjtemp", "butydate", "50");
  application_.ProcessMessages();
  EnsureFloatColumn("Budget_Detail", "Budget_GoodsNo");
  EnsureVarcharColumn("fmb", kGuid, "50");
  EnsureVarcharColumn("hzfmb", kGuid, "50");
  EnsureVarcharColumn("relic", "hdbz", "50");
  EnsureVarcharColumn("earth", "voucher", "50");
  EnsureVarcharColumn("room", "account", "20");
  EnsureVarcharColumn("fmb", "hy", "120");
  EnsureVarcharColumn("hzfmb", "hy", "120");
  EnsureVarcharColumn("fmb", "cz_ysdm", "120");
  EnsureVarcharColumn("hzfmb", "cz_ysdm", "120");
  EnsureVarcharColumn("books", "zb_classifyno", "120");
  for (const char* column : {"levels", "price", "total"}) EnsureFloatColumn("classname", column);
  EnsureFloatColumn("house", "room_num");
  EnsureFloatColumn("housels", "room_num");
  application_.ProcessMessages();

  // Each group stops at its first failing statement; the updates before it stay. An engine
  // that refuses to compare the numeric row version with '' leaves the first group empty.
  Guarded([&] {
    Q_S_SERVER.Close();
    for (const RowVersionUpdate& update : kRowVersionUpdates) RunStatement({update.when_empty});
  });
  application_.ProcessMessages();
  Guarded([&] {
    for (const RowVersionUpdate& update : kRowVersionUpdates) RunStatement({update.when_null});
  });
}

}  // namespace pdremo
