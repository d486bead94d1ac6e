// The dated batch of 2009_12_02: float and varchar(150) columns on ten tables, one of them and
// two of its columns with Chinese names. Only schema operations; no failure leaves the batch.
#include "app/unt_dremo.h"

namespace pdremo {

void Tfrm_dremo::Upgrade20091202() {
  for (const char* column : {"syjfly", "syyswjfly", "caizjyjfly"}) {
    EnsureFloatColumn("books", column);
  }
  EnsureVarcharColumn("classify18", "classname", "150");
  EnsureVarcharColumn("czsy_lose", "ntype", "150");
  application_.ProcessMessages();
  for (const char* column : {"startdate", "enddate", "dwbm", "dwname", "updwdm"}) {
    EnsureVarcharColumn("czsy_lose", column, "150");
  }
  for (const char* column : {"ntype", "dwbm", "dwname", "updwdm"}) {
    EnsureVarcharColumn("czsysj_lose", column, "150");
  }
  EnsureVarcharColumn("czxl", "dwbm", "150");
  application_.ProcessMessages();
  for (const char* column : {"dwname", "updwdm"}) EnsureVarcharColumn("czxl", column, "150");
  EnsureVarcharColumn("houseexpand", "classifyno", "150");
  EnsureVarcharColumn("hzfmb", "yl2", "150");
  EnsureVarcharColumn("qd_pgb", "编号", "150");
  for (const char* column : {"cztype", "isend"}) EnsureVarcharColumn("ry_zdd", column, "150");
  EnsureVarcharColumn("封面信息表", "ID1", "150");
  EnsureFloatColumn("封面信息表", "ID");
  EnsureVarcharColumn("封面信息表", "县区", "150");
}

}  // namespace pdremo
