// The dated batch of 2009_11_11: purchase, brand, guarantee and service columns and float
// columns on the asset tables, and the table temp_pzh while it has no column code1. No failure
// leaves the batch.
#include <iterator>
#include <string>

#include "app/unt_dremo.h"
#include "platform/base/error.h"

namespace pdremo {
namespace {

struct VarcharColumn {
  const char* column;
  const char* size;
};

constexpr VarcharColumn kPurchaseColumns[] = {
    {"Purchase_code", "50"}, {"Purchase_name", "100"}, {"Purchase_type", "50"}};

constexpr const char* kFundColumns[] = {"syjfly", "syyswjfly", "caizjyjfly"};

// house and earth: the fund columns followed by the use shares.
constexpr const char* kPropertyFloatColumns[] = {
    "syjfly",  "syyswjfly", "caizjyjfly", "usezy_p", "usehq_p", "usecz_p", "usecj_p",
    "usexz_p", "useqt_p",   "usetz_p",    "usedb_p", "usetz",   "usedb"};

// Line 2 ends with one blank.
constexpr const char* kTempPzhTable[] = {
    "CREATE TABLE temp_pzh(pif bit,type varchar(100),code varchar(100),",
    "classifyno varchar(100),name varchar(150), ",
    "fphno varchar(100) , voucher varchar(150) ,",
    "optiondate varchar(100),specify varchar(150),",
    "specs varchar(150), price float,",
    "num varchar(100), units varchar(100),",
    "office varchar(150), booker varchar(130),",
    "buydate varchar(100), username varchar(120),",
    "dutyman varchar(120), invoice varchar(150),",
    "dwbm varchar(100), updwdm varchar(100),",
    "dwname varchar(200), state varchar(100),",
    "sign varchar(100), abstract varchar(250),s_id varchar(50))",
};

}  // namespace

void Tfrm_dremo::Upgrade20091111() {
  // The purchase columns after Brand_name; house and earth go without Guarantee_date.
  const auto purchase_columns = [this](const std::string& table, bool with_guarantee) {
    for (const VarcharColumn& c : kPurchaseColumns) EnsureVarcharColumn(table, c.column, c.size);
    if (with_guarantee) EnsureVarcharColumn(table, "Guarantee_date", "20");
    EnsureVarcharColumn(table, "Service_nx", "10");
  };

  EnsureVarcharColumn("apparatus", "Brand_name", "150");
  application_.ProcessMessages();
  purchase_columns("apparatus", true);
  for (const char* column : kFundColumns) EnsureFloatColumn("apparatus", column);
  EnsureVarcharColumn("fitment", "Brand_name", "150");
  purchase_columns("fitment", true);
  for (const char* column : kFundColumns) EnsureFloatColumn("fitment", column);
  application_.ProcessMessages();
  EnsureVarcharColumn("house", "Brand_name", "150");
  purchase_columns("house", false);
  for (const char* column : kPropertyFloatColumns) EnsureFloatColumn("house", column);
  for (const VarcharColumn& c : kPurchaseColumns) EnsureVarcharColumn("books", c.column, c.size);
  EnsureVarcharColumn("earth", "Brand_name", "150");
  purchase_columns("earth", false);
  for (const char* column : kPropertyFloatColumns) EnsureFloatColumn("earth", column);
  application_.ProcessMessages();
  // The table it creates has no code1, so on every later run the CREATE is sent again and
  // fails on the existing table; the probe's result stays open when code1 is there.
  if (!ColumnExists("temp_pzh", "code1")) {
    Guarded([&] { RunStatement(Lines(std::begin(kTempPzhTable), std::end(kTempPzhTable))); });
  }
}

}  // namespace pdremo
