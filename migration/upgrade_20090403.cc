// The dated batch of 2009-04-03: varchar columns on seventeen tables, nineteen reference tables
// with the sixteen teaching tables, the two views over the teaching tables and two field rows
// of sysdata. Only the row probes of sysdata and their inserts let a failure out.
#include <iterator>
#include <string>

#include "app/unt_dremo.h"
#include "platform/base/error.h"

namespace pdremo {
namespace {

// Every line ends with one blank.
constexpr const char* kAllxuekeView[] = {
    "CREATE VIEW allxueke AS ",
    ("SELECT c.classid+d.xkh AS id, a.xnh, a.xnm, b.njh, b.njm, c.classid, c.classname, d.xkh, "
     "d.xkm, '', '' "),
    "FROM xuenian AS a, nianji AS b, classgk AS c, xueke AS d ",
    "WHERE a.xnh=b.xnh and b.njh=c.grade and a.xnh=c.xnh and d.xnh=a.xnh and d.grade=c.grade ",
};

// The last line has no trailing blank.
constexpr const char* kAllxueke1View[] = {
    "CREATE VIEW allxueke1 AS ",
    ("SELECT c.classid+d.xkh AS id, a.xnh, a.xnm, b.njh, b.njm, c.classid, c.classname, d.xkh, "
     "d.xkm, e.jiaoshiid, e.jiaoshiname "),
    "FROM xuenian AS a, nianji AS b, classgk AS c, xueke AS d, allguanxi AS e ",
    ("WHERE a.xnh=b.xnh and b.njh=c.grade and a.xnh=c.xnh and d.xnh=a.xnh and d.grade=c.grade and "
     "e.xkh=d.xkh and e.banjih=c.classid"),
};

constexpr const char* kIdentityMode = "复制创建ID";

}  // namespace

void Tfrm_dremo::Upgrade20090403() {
  // A view that the probe cannot open counts as missing; a CREATE that fails leaves it so.
  const auto view_if_missing = [this](const std::string& probe, const Lines& create) {
    if (Guarded([&] { ProbeStatement({probe}); })) Guarded([&] { RunStatement(create); });
  };
  // Unguarded: a sysdata that cannot be read or written ends the batch here.
  const auto sysdata_row_if_missing = [this](const std::string& probe, const std::string& insert) {
    ProbeStatement({probe});
    if (Q_S_SERVER.RecordCount() <= 0) RunStatement({insert});
  };

  EnsureVarcharColumn("apparatus", "jk_port", "5");
  EnsureVarcharColumn("zd_xmmx", "zrbm", "155");
  for (const char* column : {"type", "zrbm", "optioner"}) {
    EnsureVarcharColumn("zjskmx", column, "155");
  }
  for (const char* table : {"ry_zdd", "zdzjmx", "zd_xmmx", "zdtsbz"}) {
    EnsureVarcharColumn(table, "optioner", "155");
  }
  EnsureVarcharColumn("zlk", "user_address", "155");
  EnsureVarcharColumn("classify", "user_tel", "155");
  for (const char* column : {"czf", "bank", "khm", "cjxx", "user_address"}) {
    EnsureVarcharColumn("apparatus", column, "150");
  }
  ReloadRefTable("qdr_zbtjb", "创建空表");
  application_.ProcessMessages();
  for (const char* column : {"shenhe", "ordercgbh", "ordercgname", "ordercgc"}) {
    EnsureVarcharColumn("apparatus", column, "50");
  }
  application_.ProcessMessages();
  for (const char* table :
       {"allguanxi", "classgk", "classjihua", "classjihua_ls", "nianji", "nianjixueke"}) {
    ReloadRefTable(table, kIdentityMode);
  }
  application_.ProcessMessages();
  for (const char* table : {"shiyan", "shiyan_ls", "shiyanjihua", "shiyanyongpin", "sytongji",
                            "sytongji_ls", "sytzd", "xueke", "xuenian", "jiaocai"}) {
    ReloadRefTable(table, kIdentityMode);
  }
  application_.ProcessMessages();
  view_if_missing("select * from allxueke ",
                  Lines(std::begin(kAllxuekeView), std::end(kAllxuekeView)));
  view_if_missing("select * from allxueke1 ",
                  Lines(std::begin(kAllxueke1View), std::end(kAllxueke1View)));
  application_.ProcessMessages();
  EnsureVarcharColumn("rl_power", "dwbm", "50");
  // Three times on purpose: a call finds the column that an earlier one added, or tries again.
  for (int i = 0; i < 3; ++i) EnsureVarcharColumn("apparatus", "dwbm", "50");
  // "thing", not "things": the asset table things gets no dwbm here.
  for (const char* table : {"fmb_xz", "rk", "rkb", "ck", "wpk", "thing", "lsh"}) {
    EnsureVarcharColumn(table, "dwbm", "50");
  }
  application_.ProcessMessages();
  sysdata_row_if_missing(
      "select * from sysdata where tableno='001' and fieldname='classifyno_qt'",
      "insert into sysdata (tableno,fieldno,fieldname,fieldcaption,Fieldtype,islist) "
      "values('001','029','classifyno_qt','内部分类','A',0)");
  sysdata_row_if_missing(
      "select * from sysdata where tableno='001' and fieldname='jk_port'",
      "insert into sysdata (tableno,fieldno,fieldname,fieldcaption,Fieldtype,islist) "
      "values('001','030','jk_port','是否进口','A',0)");
  for (const char* column : {"username", "accountname"}) {
    EnsureVarcharColumn("accessory", column, "50");
  }
  for (const char* table : {"wexo_guquan", "wexo_caozuo"}) ReloadRefTable(table, "复制");
  application_.ProcessMessages();
}

}  // namespace pdremo
