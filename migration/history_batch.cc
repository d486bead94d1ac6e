// The history batch: the first and largest batch of the first-time block. In one fixed order it
// adds and widens columns on some fifty tables, creates the tables it needs when they are
// missing, reloads eleven reference tables, writes the fixed rows of sb_data and CLASSIFY,
// remakes the views all_lose and allzc, and ends by replacing four working tables with empty
// copies of their sources. The schema operations drop their own failures; what escapes is the
// failure of an unguarded statement, and it ends the batch at that step. The comments number
// the batch's 46 steps.
#include <span>
#include <string>
#include <vector>

#include "app/unt_dremo.h"
#include "migration/history_units.h"
#include "platform/base/error.h"

namespace pdremo {
namespace {

// One row of a run of column operations: the operation applied to each column in order, or a
// point where the window processes its pending messages.
enum class Op { kVarchar, kFloat, kAlterVarchar, kIdentity, kMessages };

// The op is applied to each name in columns, in order. size is used only by kVarchar and
// kAlterVarchar; float and identity rows leave it "". Message rows have an empty table and no
// columns.
struct ColumnOps {
  Op op;
  const char* table = "";
  std::vector<const char*> columns;
  const char* size = "";
};

// A marker row. When run meets it, it processes the window's messages instead of touching any
// column.
const ColumnOps kMessages{Op::kMessages, "", {}, ""};

// Sixteen names, widened on both rkb and rk. wpk gets only five of them.
const std::vector<const char*> kStockColumns = {
    "ghdw", "fph",  "bh",  "name", "xh",  "jldw", "ck_num", "bz",
    "pzh",  "ejbm", "cgy", "zgbz", "jcs", "shbz", "kemu",   "cllb",
};

// Steps 9 to 11: the stock tables' text columns become varchar(150).
const std::vector<ColumnOps> kStockWidening = {
    {Op::kAlterVarchar, "rkb", kStockColumns, "150"},
    {Op::kAlterVarchar, "rk", kStockColumns, "150"},
    kMessages,
    {Op::kAlterVarchar, "wpk", {"ck_num", "bh", "name", "xh", "jldw"}, "150"},
    kMessages,
};

// Step 40's columns of the house tables, applied to house and then to housels (step 41).
std::vector<ColumnOps> HouseColumns(const char* table) {
  // Returns a new list on each call with the given table filled in. That is 24 columns per table:
  // 13 before the first message point and 11 before the second.
  return {
      {Op::kVarchar, table, {"tjclassifyno"}, "100"},
      {Op::kVarchar, table, {"classifyno_qt"}, "15"},
      {Op::kVarchar, table, {"usekind"}, "5"},
      {Op::kFloat, table, {"price_jz", "ts"}},
      {Op::kVarchar, table, {"njlh"}, "50"},
      {Op::kVarchar, table, {"usecz_dw", "usecj_dw"}, "150"},
      {Op::kVarchar, table, {"usejy"}, "50"},
      {Op::kFloat, table, {"caizxjfly", "qitjfly"}},
      {Op::kVarchar, table, {"jiazlx", "src"}, "50"},
      kMessages,
      {Op::kFloat,
       table,
       {"JZ_BANGSMJ", "JZ_HUIYSMJ", "JZ_CHEKMJ", "JZ_SHITMJ", "JZ_PEIDSMJ", "JZ_JIFMJ"}},
      {Op::kVarchar, table, {"qt_class"}, "50"},
      {Op::kFloat, table, {"price_fs", "price_az", "price_tr", "price_jf"}},
      kMessages,
  };
}

// Steps 31 to 44, in order.
std::vector<ColumnOps> ColumnSteps() {
  // The list is built in three parts because steps 34, 40 and 41 come from loops over two tables.
  // Each part is appended after the one before, which keeps the steps in order.
  std::vector<ColumnOps> ops = {
      // 31
      {Op::kAlterVarchar, "APPARATUS", {"username", "account", "dutyman"}, "50"},
      {Op::kAlterVarchar, "fitment", {"username", "account", "dutyman"}, "50"},
      {Op::kAlterVarchar, "tempAPPARATUS", {"username", "account", "dutyman"}, "50"},
      {Op::kAlterVarchar, "tempfitment", {"username", "account", "dutyman"}, "50"},
      kMessages,
      // 32
      {Op::kVarchar, "mxlosels", {"classifyno"}, "30"},
      {Op::kVarchar, "things", {"zb_classifyno", "zb_true"}, "30"},
      {Op::kVarchar, "things", {"cfdd"}, "130"},
      {Op::kVarchar, "things", {"zb_true"}, "30"},
      {Op::kVarchar, "clothing", {"zb_classifyno", "zb_true"}, "30"},
      {Op::kVarchar, "clothing", {"cfdd"}, "130"},
      {Op::kVarchar, "relic", {"zb_classifyno", "zb_true"}, "30"},
      kMessages,
      {Op::kVarchar, "bmc", {"optiondate"}, "30"},
      {Op::kVarchar, "mxlose", {"classifyno"}, "30"},
      {Op::kVarchar, "bmc", {"Abstract", "Specify"}, "130"},
      {Op::kVarchar, "books", {"tsdx"}, "30"},
      {Op::kVarchar, "zdzjmx", {"zrbm"}, "30"},
      {Op::kVarchar, "room", {"zb_user", "zb_xz"}, "30"},
      {Op::kVarchar, "zdzjmx", {"jsfs", "invoicelx"}, "130"},
      kMessages,
      {Op::kVarchar, "XZ6J05", {"jd"}, "15"},
      {Op::kVarchar, "XZ35J11", {"jd"}, "15"},
      {Op::kVarchar, "fzj", {"jd"}, "15"},
      {Op::kVarchar, "xz36j12", {"jd"}, "20"},
      {Op::kVarchar, "DWTZQK6", {"jd"}, "20"},
      {Op::kVarchar, "zdzjmx", {"jd"}, "20"},
      {Op::kVarchar, "zdzjmx", {"Eabstract"}, "120"},
      {Op::kVarchar, "ry_zdd", {"tel"}, "120"},
      {Op::kVarchar, "ry_zdd", {"stnum"}, "20"},
      {Op::kVarchar, "ry_zdd", {"tel1"}, "120"},
      {Op::kVarchar, "fixlose", {"zb_true"}, "20"},
      kMessages,
      {Op::kVarchar, "zjskmx", {"jkqx"}, "20"},
      {Op::kVarchar, "zjgc", {"wcbfb", "tztotal", "wzgzyy"}, "20"},
      {Op::kVarchar, "zb_equip", {"classifyno"}, "20"},
      {Op::kVarchar, "ry_zdd", {"address"}, "120"},
      {Op::kVarchar, "zb_equip", {"zctype"}, "20"},
      {Op::kVarchar, "syryb", {"rllxuser"}, "120"},
      {Op::kVarchar, "zb_classify", {"sykc", "qksl"}, "20"},
      {Op::kFloat, "zb_classify", {"sq_price1", "sq_price2", "ck_price"}},
      kMessages,
      {Op::kVarchar, "room", {"zbname"}, "120"},
      {Op::kVarchar, "Allhouse", {"name"}, "120"},
      {Op::kVarchar, "bmc", {"dutyman"}, "120"},
      {Op::kVarchar, "bmc", {"buydate"}, "20"},
      {Op::kVarchar, "bmc", {"specify"}, "120"},
      {Op::kVarchar, "zlk", {"czf"}, "120"},
      {Op::kFloat, "tempapparatus", {"ljzj", "bqzj"}},
      {Op::kVarchar, "tempapparatus", {"zjns", "monthzj"}, "5"},
      kMessages,
      // 33
      {Op::kVarchar, "apparatus", {"classifyno_qt"}, "15"},
      {Op::kVarchar, "apparatus", {"usekind"}, "5"},
      {Op::kFloat, "apparatus", {"price_jz"}},
      {Op::kVarchar, "fixlose", {"tjclassifyno", "classifyno_qt"}, "15"},
      {Op::kVarchar, "fitlose", {"tjclassifyno", "classifyno_qt"}, "15"},
      {Op::kVarchar, "houselose", {"tjclassifyno", "classifyno_qt"}, "15"},
      {Op::kVarchar, "accessory", {"classifyno_qt"}, "15"},
      {Op::kVarchar, "accessory", {"usekind"}, "5"},
      {Op::kFloat, "accessory", {"price_jz"}},
      {Op::kVarchar, "fitment", {"classifyno_qt"}, "15"},
      {Op::kVarchar, "fitment", {"usekind"}, "5"},
      {Op::kFloat, "fitment", {"price_jz"}},
      kMessages,
      {Op::kVarchar, "earth", {"usejy"}, "50"},
      {Op::kVarchar, "books", {"classifyno_qt"}, "15"},
      {Op::kFloat, "books", {"price_jz"}},
      {Op::kFloat, "earth", {"price_jz"}},
      {Op::kVarchar, "earth", {"usekind"}, "5"},
      {Op::kVarchar, "relic", {"classifyno_qt"}, "15"},
      {Op::kVarchar, "clothing", {"classifyno_qt"}, "15"},
      {Op::kVarchar, "things", {"classifyno_qt"}, "15"},
      {Op::kVarchar, "earth", {"usecz_dw", "usecj_dw"}, "150"},
      {Op::kFloat, "relic", {"price_jz"}},
      {Op::kFloat, "clothing", {"price_jz"}},
      {Op::kFloat, "things", {"price_jz"}},
      kMessages,
  };
  // 34
  for (const char* table : {"fmb", "hzfmb"}) {
    // fmb and then hzfmb each get xx_1 to xx_9, mostly as varchar(50). xx_6 is 100 and xx_8 is
    // 250.
    ops.push_back({Op::kVarchar, table, {"xx_1", "xx_2", "xx_3", "xx_4", "xx_5"}, "50"});
    ops.push_back({Op::kVarchar, table, {"xx_6"}, "100"});
    ops.push_back({Op::kVarchar, table, {"xx_7"}, "50"});
    ops.push_back({Op::kVarchar, table, {"xx_8"}, "250"});
    ops.push_back({Op::kVarchar, table, {"xx_9"}, "50"});
    // One message point after each of the two tables.
    ops.push_back(kMessages);
  }
  const std::vector<ColumnOps> tail = {
      // 35
      {Op::kVarchar,
       "czxl",
       {"phone", "yjxfsj", "wxjd", "ldqhqk", "wxjg", "bxd", "bank", "zh", "fybh", "fkrq", "office",
        "accno"},
       "50"},
      {Op::kVarchar, "dwzccj", {"flag", "accno", "ntype"}, "50"},
      kMessages,
      // 36
      {Op::kIdentity, "czxl", {"id"}},
      {Op::kIdentity, "dwzccj", {"id"}},
      {Op::kIdentity, "xiaolvdengji", {"id"}},
      {Op::kIdentity, "shebeijiliang", {"id"}},
      {Op::kIdentity, "jinkouxinxi", {"id"}},
      {Op::kIdentity, "Contract_Detail", {"id"}},
      {Op::kIdentity, "Contract_tmpDetail", {"id"}},
      kMessages,
      // 37
      {Op::kVarchar,
       "shebeijiliang",
       {"abc", "leibie", "qh", "Specify", "Specs", "dutyman", "office", "scjcri", "jhjq", "jcr"},
       "50"},
      kMessages,
      // 38
      {Op::kVarchar,
       "apparatus",
       {"qh", "szc", "cpu", "mouse", "jp", "wk", "gq", "xk", "qt"},
       "50"},
      {Op::kFloat, "apparatus", {"caizxjfly", "qitjfly"}},
      {Op::kVarchar, "apparatus", {"jiazlx", "src", "qt_class"}, "50"},
      {Op::kFloat, "apparatus", {"price_fs", "price_az", "price_tr", "price_jf"}},
      // 39
      {Op::kVarchar, "accessory", {"jiazlx"}, "50"},
      kMessages,
  };
  // Appended after the step 34 loop, so step 35 follows step 34.
  ops.insert(ops.end(), tail.begin(), tail.end());
  // 40, 41
  for (const char* table : {"house", "housels"}) {
    // house and then housels. Each gets its own 24 columns and two message points.
    std::vector<ColumnOps> house = HouseColumns(table);
    ops.insert(ops.end(), house.begin(), house.end());
  }
  const std::vector<ColumnOps> last = {
      // 42
      {Op::kFloat, "fitment", {"caizxjfly", "qitjfly"}},
      {Op::kVarchar, "fitment", {"jiazlx", "src", "qt_class"}, "50"},
      {Op::kFloat, "fitment", {"price_fs", "price_az", "price_tr", "price_jf"}},
      // 43
      {Op::kFloat, "books", {"caizxjfly", "qitjfly"}},
      {Op::kVarchar, "books", {"jiazlx"}, "50"},
      // 44
      {Op::kFloat, "earth", {"caizxjfly", "qitjfly"}},
      {Op::kVarchar, "earth", {"jiazlx"}, "50"},
      kMessages,
  };
  // Steps 42 to 44 go last, after the house tables.
  ops.insert(ops.end(), last.begin(), last.end());
  return ops;
}

}  // namespace

// Runs the 46 steps once, in order. Any step that throws ends the whole batch there, except where
// a step is wrapped in Guarded.
void Tfrm_dremo::Button1Click(vcl::Component*) {
  // Message rows only process messages. Every other row applies its op to each of its columns in
  // turn. run has no Guarded of its own, so an escaping failure stops the remaining rows.
  auto run = [&](std::span<const ColumnOps> rows) {
    for (const ColumnOps& row : rows) {
      if (row.op == Op::kMessages) {
        application_.ProcessMessages();
        continue;
      }
      for (const char* column : row.columns) {
        switch (row.op) {
          case Op::kVarchar:
            EnsureVarcharColumn(row.table, column, row.size);
            break;
          case Op::kFloat:
            EnsureFloatColumn(row.table, column);
            break;
          case Op::kAlterVarchar:
            AlterColumnVarchar(row.table, column, row.size);
            break;
          case Op::kIdentity:
            MakeIdentityColumn(row.table, column);
            break;
          // Never reached because of the continue above. It is listed so that the switch names
          // every Op.
          case Op::kMessages:
            break;
        }
      }
    }
  };
  // Hands the form itself to migration::CreateHistoryTableIfMissing, once per table name.
  auto create = [&](const char* table) { migration::CreateHistoryTableIfMissing(*this, table); };

  Memo2.Lines.Add("正在升级历史数据....");  // 1

  // Each i has its own Guarded. i 1 to 4 adds Sl, yz and jz, while i 5 and 6 add only yz and jz,
  // for 16 columns in all. If Sl3 throws, yz3 and jz3 are skipped, but i = 4 still runs.
  for (int i = 1; i <= 6; ++i) {  // 2
    Guarded([&] {
      const std::string n = std::to_string(i);
      if (i < 5) EnsureFloatColumn("sbnm", "Sl" + n);
      EnsureFloatColumn("sbnm", "yz" + n);
      EnsureFloatColumn("sbnm", "jz" + n);
    });
  }
  application_.ProcessMessages();

  create("qdr_tpgl");  // 3
  // The temporary vector lives until the end of this full statement, so the span that run receives
  // stays valid for the whole call.
  run(std::vector<ColumnOps>{
      // 4, 5
      {Op::kVarchar, "room", {"zbname_1", "zbname_2", "zbname_3", "zbname_4", "zbname_5"}, "150"},
      {Op::kFloat, "zd_xmmx", {"d_price", "d_num", "d_total"}},
  });
  create("rl_power");  // 6
  application_.ProcessMessages();
  run(std::vector<ColumnOps>{
      // 7, 8
      {Op::kVarchar, "rl_power", {"lzyy", "lzoptiondate"}, "150"},
      {Op::kFloat, "apparatus", {"qitjfly"}},
      {Op::kVarchar, "apparatus", {"jiazlx"}, "50"},
  });
  // rkb and rk each take the 16 stock columns, then wpk takes 5. There is a message point after rk
  // and one after wpk.
  run(kStockWidening);  // 9 to 11
  create("ck");         // 12
  create("fmb_xz");     // 13
  application_.ProcessMessages();

  SetUpTableCopy();  // 14
  // Eleven table and mode pairs: seven with 复制 and four with 追加. The mode string is passed
  // unchanged to ReloadRefTable.
  static const std::pair<const char*, const char*> kReloads[] = {
      {"JC_IndustrySort", "复制"}, {"classlb", "复制"},      {"sbnm", "复制"},
      {"country", "追加"},         {"a_set_csk", "追加"},    {"qdr_gzgl_munu", "追加"},
      {"zb_classify", "追加"},     {"applosemx", "复制"},    {"applosesp", "复制"},
      {"fitlosemx", "复制"},       {"dict_TB_HxJQ", "复制"},
  };
  // A message point follows each reload, so the window is serviced eleven times in this step.
  for (const auto& [table, mode] : kReloads) {  // 15
    ReloadRefTable(table, mode);
    application_.ProcessMessages();
  }

  // A failing drop is swallowed, and the batch goes on to step 17.
  Guarded([&] { RunStatement({"alter table apparatus drop column picture"}); });  // 16
  run(std::vector<ColumnOps>{
      // 17
      {Op::kVarchar, "apparatus", {"czr"}, "150"},
      {Op::kVarchar, "dfixlose", {"zb_true"}, "10"},
      {Op::kVarchar, "apparatus", {"fzrq"}, "30"},
      {Op::kVarchar, "apparatus", {"zshm", "field_no"}, "150"},
  });

  // The check is read once. The sb_data rows are inserted only when it reports no class_10, so the
  // message processing in between cannot change that choice.
  const bool class_10_there = migration::SbDataHasClass10(*this);  // 18
  application_.ProcessMessages();
  if (!class_10_there) migration::InsertSbDataRows(*this);
  migration::EmptyPtsz(*this);        // 19
  migration::WriteQtClassRow(*this);  // 20
  application_.ProcessMessages();
  migration::WriteStateRows(*this);  // 21
  application_.ProcessMessages();

  // Steps 22 to 24 have one message point, after the identity columns of step 23.
  run(std::vector<ColumnOps>{
      // 22
      {Op::kAlterVarchar, "mxlosels", {"aRemark"}, "150"},
      {Op::kAlterVarchar, "zlk", {"Address"}, "150"},
      {Op::kAlterVarchar, "mxlose", {"aRemark"}, "150"},
      {Op::kAlterVarchar, "tempapparatus", {"zsy"}, "150"},
      // 23
      {Op::kIdentity, "zcmx", {"id"}},
      {Op::kFloat, "budgetsum", {"class_10"}},
      {Op::kIdentity, "class_10", {"id"}},
      {Op::kIdentity, "things", {"id"}},
      {Op::kIdentity, "relic", {"id"}},
      kMessages,
      // 24
      {Op::kFloat, "zdzjmx", {"jmprice", "wxprice", "ssprice", "ysje", "wsje"}},
      {Op::kFloat, "ry_zdd", {"num"}},
  });

  create("zb_equip");  // 25
  create("zb_classify");
  application_.ProcessMessages();
  create("zdqtbzmx");
  create("zjskmx");
  application_.ProcessMessages();
  // zb_equip.classifyno is named here with size 12. Step 32 names it again with size 20.
  EnsureVarcharColumn("zb_equip", "classifyno", "12");  // 26
  create("fzjhzb");                                     // 27
  create("zdtsbz");
  application_.ProcessMessages();

  // The drop and the create of all_lose are separate calls, with a message point between them.
  migration::DropAllLoseView(*this);  // 28
  application_.ProcessMessages();
  migration::CreateAllLoseView(*this);
  // allzc is created only when the helper finds it absent, unlike all_lose, which is always
  // remade.
  migration::CreateAllzcViewIfMissing(*this);  // 29
  application_.ProcessMessages();

  // Eight tables, created in this order.
  static const char* const kIdentityTables[] = {
      "housetd_sy", "zc_dwsy",     "zc_dwsy_mx", "zc_dwsy_dj",
      "czsy_lose",  "czsysj_lose", "qdr_wdgl",   "qd_pgb",
  };
  // i counts the tables created so far. ++i % 2 == 0 is true after the 2nd, 4th, 6th and 8th,
  // giving four message points.
  for (int i = 0; const char* table : kIdentityTables) {  // 30
    create(table);
    if (++i % 2 == 0) application_.ProcessMessages();
  }

  // ColumnSteps builds the full list anew. The temporary lasts through the call to run.
  run(ColumnSteps());  // 31 to 44

  // Each call gives the second table an empty copy of the first. house is the source twice, so
  // housels, which got its columns in step 41, is remade here from house, which got the same
  // columns in step 40.
  RecreateEmptyCopy("apparatus", "tempapparatus");  // 45
  RecreateEmptyCopy("fitment", "tempfitment");
  RecreateEmptyCopy("house", "temphouse");
  RecreateEmptyCopy("house", "housels");
  application_.ProcessMessages();

  // The final step widens FMB's A9 and yl1 to varchar(100). There is no message point after it.
  AlterColumnVarchar("FMB", "A9", "100");  // 46
  AlterColumnVarchar("FMB", "yl1", "100");
}

}  // namespace pdremo
