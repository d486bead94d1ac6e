// The tables, views and fixed rows that the history batch issues as statements of its own.
// The texts are record formats of the served database and are sent exactly as written here,
// line by line, blanks at line ends included.
#include "migration/history_units.h"

#include "migration/transaction.h"
#include "platform/base/error.h"

namespace pdremo::migration {
namespace {

// The record texts keep one source line per statement line, so they read as sent.
// clang-format off
const std::vector<std::string> kAllLoseView = {
    "CREATE VIEW all_lose AS ",
    "SELECT '设备' as 类型,fixtureno as 资产编号,name as 名称,voucher as 凭证号,dutyman as 保管人,account as 回收部门,",
    "num as 数量,price as 金额,pgje as 评估金额,czje as 处置金额,fileno as 批文号,optiondate as 处置日期,state as 处置方式",
    "FROM fixlose",
    "UNION SELECT '家具',fitmentno as 资产编号,name as 名称,voucher as 凭证号,dutyman as 保管人,account as 回收部门,",
    "num as 数量,price as 金额,pgje as 评估金额,czje as 处置金额,fileno as 批文号,optiondate as 处置日期,state",
    "FROM fitlose",
    "UNION SELECT '房屋',code as 资产编号,name as 名称,voucher as 凭证号,dutyman as 保管人,account as 回收部门,",
    "Buildarea as 数量,total as 金额,pgje as 评估金额,czje as 处置金额,fileno as 批文号,optiondate as 处置日期,state",
    "FROM houselose ",
    "UNION SELECT '图书',code as 资产编号,name as 名称,voucher as 凭证号,dutyman as 保管人,account as 回收部门,",
    "num as 数量,price as 金额,pgje as 评估金额,czje as 处置金额,fileno as 批文号,optiondate as 处置日期,state",
    "FROM bookslose",
    "UNION SELECT '其他',code as 资产编号,name as 名称,voucher as 凭证号,'' as 保管人,account as 回收部门,",
    "num as 数量,total as 金额,pgje as 评估金额,czje as 处置金额,fileno as 批文号,optiondate as 处置日期,state ",
    "FROM qtlose",
};

// Seven SELECT branches joined by UNION, which also removes duplicate rows across the asset
// tables. Several joins have no blank between entries (for example "FROM apparatus" followed by
// "UNION"), so the text is valid only while each entry is sent as its own line; merging entries
// would glue keywords together.
const std::vector<std::string> kAllzcView = {
    "CREATE VIEW allzc AS ",
    "SELECT '设备' AS 资产类型, classifyno AS 国标分类号, fixtureno AS 资产编号,name AS 资产名称, '1' AS 数量, price AS 原值, office AS 使用部门,",
    "optiondate AS 登记日期, specify AS 型号, abstract AS 备注, field2 AS 存放地点,username AS 使用人 FROM apparatus",
    "UNION  SELECT '家具' AS 资产类型, classifyno AS 国标分类号, fitmentno AS 资产编号,name AS 资产名称, num AS 数量, price AS 原值, office AS 使用部门,",
    "optiondate AS 登记日期, specify AS 型号, abstract AS 备注, field2 AS 存放地点,username AS 使用人 FROM fitment",
    "UNION SELECT '图书' AS 资产类型, classifyno AS 国标分类号, code AS 资产编号,name AS 资产名称, num AS 数量, total AS 原值, office AS 使用部门,",
    "optiondate AS 登记日期, Classify AS 型号, abstract AS 备注, '' AS 存放地点,username AS 使用人 FROM books",
    "UNION SELECT '房屋' AS 资产类型, classifyno AS 国标分类号, code AS 资产编号,name AS 资产名称, Buildarea AS 数量, total AS 原值, office AS 使用部门,",
    "optiondate AS 登记日期,'*' AS 型号, abstract AS 备注, field2 AS 存放地点,dutyman AS 使用人 FROM house",
    "UNION SELECT '被服' AS 资产类型, classifyno AS 国标分类号, code AS 资产编号,name AS 资产名称, num AS 数量, total AS 原值, office AS 使用部门,",
    "optiondate AS 登记日期, '*' AS 型号, abstract AS 备注, '' AS 存放地点,optioner AS 使用人 FROM clothing",
    "UNION sELECT '文物' AS 资产类型, classifyno AS 国标分类号, code AS 资产编号,name AS 资产名称, num AS 数量, total AS 原值, office AS 使用部门,",
    "optiondate AS 登记日期, '*' AS 型号, abstract AS 备注, '' AS 存放地点,optioner AS 使用人 FROM relic ",
    "UNION SELECT '动植物' AS 资产类型, classifyno AS 国标分类号, code AS 资产编号,name AS 资产名称, num AS 数量, total AS 原值, office AS 使用部门,",
    "optiondate AS 登记日期, '*' AS 型号, abstract AS 备注, '' AS 存放地点,optioner AS 使用人 FROM things",
};

// Nine inserts with ids 21 to 29. The sixth, id 26 with Sbdataname class_10, is the row that
// SbDataHasClass10 looks for. Because InsertSbDataRows writes all nine in one transaction, that
// single row stands for the whole set.
const std::vector<std::string> kSbDataRows = {
    "insert into sb_data (id,Sbdataname,Datacaption,Sbbz)values('21','XZ35J11','附属后勤服务','1')",
    "insert into sb_data (id,Sbdataname,Datacaption,Sbbz)values('22','xz36j12','未脱构经济实体','1')",
    "insert into sb_data (id,Sbdataname,Datacaption,Sbbz)values('23','XZ6J05','行政单位有价证券','1')",
    "insert into sb_data (id,Sbdataname,Datacaption,Sbbz)values('24','XZ7J06','行政单位暂付款','1')",
    "insert into sb_data (id,Sbdataname,Datacaption,Sbbz)values('25','XZ8J07','行政单位暂存款','1')",
    "insert into sb_data (id,Sbdataname,Datacaption,Sbbz)values('26','class_10','房屋已使用未转固定资产','1')",
    "insert into sb_data (id,Sbdataname,Datacaption,Sbbz)values('27','SYDWQKDB7','事业单位对外担保','1')",
    "insert into sb_data (id,Sbdataname,Datacaption,Sbbz)values('28','sydwzkb0','','1')",
    "insert into sb_data (id,Sbdataname,Datacaption,Sbbz)values('29','DWTZQK6','事业单位对外投资','1')",
};
// clang-format on

// The STATE rows as (code, name); the first form writes BZ as false, the second as 0.
struct StateRow {
  // Spliced between single quotes exactly as written, so it must contain no quote of its own; it
  // becomes the CODE value.
  const char* code;
  // Becomes the NAME value; it is spliced between quotes like code, so the same rule holds.
  const char* name;
};
// The five rows, codes 51 to 55, in the order WriteStateRows inserts them.
constexpr StateRow kStateRows[] = {
    {"51", "在用"},   {"52", "有帐无物(盘亏)"}, {"53", "有物无帐(盘盈)"},
    {"54", "待报废"}, {"55", "闲置"},
};

// bz is spliced bare, so "false" and "0" reach the engine as SQL literals, not strings; for
// example {"55", name} with "0" ends in ...'STATE','55','<name>',0).
std::string StateInsert(const StateRow& row, const char* bz) {
  return std::string(
             "INSERT INTO CLASSIFY (CLASSIFY,FIELDNAME,CODE,NAME,BZ) VALUES('仪器现状','STATE','") +
         row.code + "','" + row.name + "'," + bz + ")";
}

}  // namespace

// The vector is a function-local static, built on the first call and kept for the rest of the
// program. The ten entries marked true declare no id column in their CREATE text, so that column
// comes only from MakeIdentityColumn.
const std::vector<HistoryTable>& HistoryTables() {
  // clang-format off
  static const std::vector<HistoryTable> kTables = {
      {"qdr_tpgl", true, {
          "Create Table qdr_tpgl(classify varchar(150),name varchar(150),code varchar(20),filename Image,tpname varchar(150),tpsize varchar(10),tpcaption varchar(150))",
      }},
      {"rl_power", true, {
          "Create Table rl_power ",
          "(officename varchar(100),code varchar(100),name varchar(100),sex varchar(100),vield varchar(100),borntdate varchar(100),schooling varchar(100),",
          "bzqk varchar(100),gzjb varchar(100),zyjs varchar(100),bgphone varchar(100),postcode varchar(100),optiondate varchar(100),bgaddress varchar(100),",
          "email varchar(100),jtphone varchar(100),jtaddress varchar(100),state varchar(100),zbname_1 varchar(100),zbname_2 varchar(100),zbname_3 varchar(100))",
      }},
      {"ck", false, {
          "Create Table ck(zd_name VarChar(20),zd_date VarChar(20),djh VarChar(20),xmdh VarChar(20),bh VarChar(20),name VarChar(20),",
          "xh VarChar(20),jldw VarChar(20),much float,price float,je float,lyr VarChar(20),dw_num VarChar(20),",
          "ck_num VarChar(20),bz VarChar(20),yspz VarChar(20),ejbm VarChar(20),kcys float,ydh VarChar(20),zgbz VarChar(20),jcs VarChar(20))",
      }},
      {"fmb_xz", false, {
          "Create Table fmb_xz(a1 VarChar(20),ISCHECK VarChar(20),tb_usernum VarChar(20),teanum VarChar(20),classnum VarChar(20),classinmax VarChar(20),",
          "computer_num VarChar(20),dmt_num VarChar(20),is_1 VarChar(20),is_2 VarChar(20),is_3 VarChar(20),",
          "is_4 VarChar(20),is_5 VarChar(20))",
      }},
      {"zb_equip", false, {
          "Create Table zb_equip(iddd VarChar(8))",
      }},
      {"zb_classify", false, {
          "Create Table zb_classify(iddd VarChar(8))",
      }},
      {"zdqtbzmx", false, {
          "Create Table zdqtbzmx(djh VarChar(20),startdate VarChar(10),enddate VarChar(10),zjprice VarChar(10),bz VarChar(10))",
      }},
      {"zjskmx", false, {
          "Create Table zjskmx(djh VarChar(20),optiondate VarChar(12),xmcode VarChar(10),skr VarChar(50),jkkf VarChar(50),jkqx VarChar(12),bz VarChar(200),price float)",
      }},
      {"fzjhzb", false, {
          "Create Table fzjhzb(code varchar(100),sbys float,sqzfw float,sysy float,slj float",
          ",ssbys float,sslj float,wxbys float,wxlj float,fhbys float,zfbys float",
          ",fhlj float,zflj float,hjbqs float,hjlj float,zfgsbqs float,zfgslj float,czkh varchar(100),hth varchar(20),czqq varchar(12),address varchar(200))",
      }},
      {"zdtsbz", false, {
          "Create Table zdtsbz(djh varchar(100),price float,username varchar(40)",
          ",czkh varchar(100),hth varchar(40),jkqx varchar(12),optiondate varchar(12),bz varchar(120))",
      }},
      {"housetd_sy", true, {
          "Create Table housetd_sy(usezy varchar(10), usecz varchar(10), usecz_dw varchar(100), usecj varchar(20), usecj_dw varchar(100), usejy varchar(10),",
          "useqt varchar(10), x_usezy varchar(10), x_usecz varchar(10), x_usecz_dw varchar(100), x_usecj varchar(10), x_usecj_dw varchar(100), x_usejy varchar(10),",
          "x_useqt varchar(10), memo1 varchar(250), dutyman varchar(50), ht varchar(30), sy_total float, yw_ear float, df_man varchar(50), fileno varchar(50),ntype varchar(20),ywtype varchar(20),djh varchar(20)",
          ",code varchar(15),name varchar(100),total float,startdate varchar(12),enddate varchar(12))",
      }},
      {"zc_dwsy", true, {
          "Create Table zc_dwsy(ntype varchar(20),djh varchar(20),sb_name varchar(120),sb_date varchar(20),issh varchar(20),dutyman varchar(20),username varchar(20),total float,z_price float,z_price_jz float,z_price_pg float,z_price_qd float,g_price float,",
          "g_price_jz float,g_price_pg float,g_price_qd float,l_price float,l_price_jz float,l_price_pg float,l_price_qd float,w_price float,w_price_jz float,",
          "w_price_pg float,w_price_qd float,q_price float,q_price_jz float,q_price_pg float,q_price_qd float,abstreat varchar(250),jd_dwname varchar(120),z_memo varchar(250),sb_memeo varchar(250),db_tz_name varchar(20),xm_qx_name varchar(20),pf_qx varchar(20))",
      }},
      {"zc_dwsy_mx", true, {
          "Create Table zc_dwsy_mx(djh varchar(20),ntype varchar(20),code varchar(20),classifyno varchar(20),name varchar(120),specify varchar(120),num float,price float,",
          "price_ljzj float,price_jz float,yl_price1 float,yl_price2 float,yl_price3 float,yl_price4 float,yl_price5 float,sy_type varchar(20))",
      }},
      {"zc_dwsy_dj", true, {
          "Create Table zc_dwsy_dj(ntype varchar(20),djh varchar(20),sypho varchar(20),ht varchar(120),username varchar(50),startdate varchar(20),enddate varchar(20),czname varchar(120),",
          "total  float,db_tz_total  float,db_tz_qx  float,db_fs varchar(20),tz_bl  float,isdb varchar(20),memo1 varchar(250))",
      }},
      {"czsy_lose", true, {
          "Create Table czsy_lose(ntype varchar(50),djh varchar(50),fileno varchar(50),czje float,price float,sl_total float,wsl_total float,suih_total float,",
          "dutyman varchar(50),username varchar(50),optiondate varchar(50),abstract varchar(50),cz_type varchar(50),startdate varchar(50),",
          "enddate varchar(50),dwbm varchar(50),dwname varchar(150),updwdm varchar(50))",
      }},
      {"czsysj_lose", true, {
          "Create Table czsysj_lose(ntype varchar(50),sy_djh varchar(50),sy_fileno varchar(50),sy_total float,sy_type varchar(50),sj_djh varchar(50),",
          "sj_optiondate varchar(50),sj_type varchar(50),sj_username varchar(50),sj_suihtotal float,",
          "sj_lj_suihtotal float,sj_wdttotal float,sj_total float,sj_price float,sj_ljtotal float,",
          "sj_wtotal float,Abstract varchar(50),dwbm varchar(50),dwname varchar(50),updwdm varchar(50))",
      }},
      {"qdr_wdgl", true, {
          "Create Table qdr_wdgl(ntype varchar(150),name varchar(150),path varchar(150),wenjian Image,code varchar(150),houz varchar(10),Memo1 varchar(250)",
          ",yl4 varchar(150),yl5 varchar(150),yl6 varchar(150),yl7 varchar(150),yl8 varchar(150),yl1 varchar(150),yl2 varchar(150),yl3 varchar(150))",
      }},
      {"qd_pgb", true, {
          "Create Table qd_pgb(pgjg varchar(150),pgname varchar(150),pgdwname varchar(150),zcpgs varchar(150),pgdate varchar(150),pgtype varchar(150),pgpho varchar(150),pgmemo varchar(150),lb varchar(150),name varchar(150),specify varchar(150),",
          "units varchar(150),num float,price float,ljzj float,price_jz float,pg_price float,pg_hprice float,dwbm varchar(150),dwname varchar(150),updwdm varchar(150))",
      }},
  };
  // clang-format on
  return kTables;
}

// Looks up the entry by exact, case-sensitive comparison of name; only the first match is used.
void CreateHistoryTableIfMissing(Tfrm_dremo& form, std::string_view name) {
  for (const HistoryTable& table : HistoryTables()) {
    if (table.name != name) continue;
    // Guarded returns true when its lambda threw, so a probe that succeeds means the table is
    // already there and nothing is done.
    if (!Guarded([&] { form.ProbeStatement({"select * from " + table.name}); })) return;
    // Tables without the identity flag are created outside any transaction.
    if (!table.identity) {
      // Unguarded: a refused CREATE escapes to the caller.
      form.RunStatement(table.create);
      return;
    }
    // The table and its identity column take effect together: a later run finds the table and
    // never comes back for the column.
    InOneTransaction(form.Database1, [&] {
      // Unguarded inside the transaction, so a refusal rolls the unit back before the identity
      // step runs.
      form.RunStatement(table.create);
      // MakeIdentityColumn drops its own failures, so at this point only the commit can still make
      // the unit throw.
      form.MakeIdentityColumn(table.name, "id");
    });
    // Returns after the first matching entry, so later entries with the same name would never be
    // used.
    return;
  }
  // Reached only when no entry matches name, which is a caller error rather than a missing table.
  throw Error("no history table " + std::string(name));
}

void DropAllLoseView(Tfrm_dremo& form) {
  // Guarded, so a missing all_lose or a refused drop makes the call do nothing.
  Guarded([&] { form.RunStatement({"Drop Table all_lose "}); });
}

void CreateAllLoseView(Tfrm_dremo& form) {
  // Guarded: when all_lose already exists the CREATE fails silently, so renewing the view needs
  // DropAllLoseView to run first.
  Guarded([&] { form.RunStatement(kAllLoseView); });
}

void CreateAllzcViewIfMissing(Tfrm_dremo& form) {
  // A successful probe means allzc exists; the function returns and the existing view stays as it
  // is.
  if (!Guarded([&] { form.ProbeStatement({"select * from allzc "}); })) return;
  // Unguarded: a refusal escapes with the engine's error.
  form.RunStatement(kAllzcView);
}

bool SbDataHasClass10(Tfrm_dremo& form) {
  // Unguarded: without a sb_data table the probe throws instead of returning false.
  form.ProbeStatement({"select * FROM sb_data where sbdataname='class_10'"});
  // Reads the count from the query the probe left open; the next SetStatement on Q_S_SERVER closes
  // it.
  return form.Q_S_SERVER.RecordCount() > 0;
}

void InsertSbDataRows(Tfrm_dremo& form) {
  // A failure escapes out of the transaction, so none of the nine rows is kept.
  InOneTransaction(form.Database1, [&] {
    // Each insert is sent as a one-line statement.
    for (const std::string& insert : kSbDataRows) form.RunStatement({insert});
  });
}

// Unguarded and unconditional: every row of ptsz is removed, and an empty or missing table is not
// treated differently.
void EmptyPtsz(Tfrm_dremo& form) { form.RunStatement({"DELETE FROM ptsz"}); }

// The delete comes before the insert so that repeated runs leave one qt_class row rather than
// piling up copies.
void WriteQtClassRow(Tfrm_dremo& form) {
  InOneTransaction(form.Database1, [&] {
    // Removes only the rows of that classify whose NAME is empty; rows of the same classify that
    // have a NAME stay.
    form.RunStatement({"DELETE FROM CLASSIFY WHERE classify='其他分类' AND NAME=''"});
    // The first form writes BZ as the literal false. Guarded catches its refusal so that the
    // transaction goes on to the second form.
    bool first_failed = Guarded([&] {
      form.RunStatement(
          {"INSERT INTO CLASSIFY (CLASSIFY,FIELDNAME,CODE,NAME,BZ) "
           "VALUES('其他分类','qt_class','2','',false)"});
    });
    // Only when the false form was refused is the 0 form tried.
    if (first_failed) {
      // Unguarded: if this insert is also refused, the error escapes and the transaction is rolled
      // back, which restores the deleted row.
      form.RunStatement(
          {"INSERT INTO CLASSIFY (CLASSIFY,FIELDNAME,CODE,NAME,BZ) "
           "VALUES('其他分类','qt_class','2','',0)"});
    }
  });
}

// Same pattern as WriteQtClassRow, applied to the five STATE rows.
void WriteStateRows(Tfrm_dremo& form) {
  InOneTransaction(form.Database1, [&] {
    // STATE rows with an empty NAME are left in place; only named ones are replaced.
    form.RunStatement({"DELETE FROM CLASSIFY WHERE FIELDNAME='STATE' AND NAME<>''"});
    bool first_failed = Guarded([&] {
      // All five inserts share one guard, so the loop stops at the first refused insert and that
      // counts as a failure of the group.
      for (const StateRow& row : kStateRows) form.RunStatement({StateInsert(row, "false")});
    });
    // The 0 form runs for all five rows whenever the false group failed at any point.
    if (first_failed) {
      // Each insert here is unguarded, so the first refusal escapes and the whole transaction is
      // rolled back.
      for (const StateRow& row : kStateRows) form.RunStatement({StateInsert(row, "0")});
    }
  });
}

}  // namespace pdremo::migration
