// The reference table files that travel with the upgrade, with the columns that the upgrade
// reads of them: the asset catalogue's columns for the classname refill, the teaching tables'
// columns for the two teaching views, an id where the loader remakes one; a few rows each,
// Chinese text among them.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paradox/table_writer.h"
#include "tools/sample.h"

namespace pdremo::tools {
namespace {

using paradox::FieldSpec;
using paradox::FieldType;
using paradox::Value;

// One Paradox file to write: its name inside the target folder, its fields in order, and rows
// whose values follow that order.
struct RefTable {
  std::string file;
  std::vector<FieldSpec> fields;
  std::vector<std::vector<Value>> rows;
};

Value T(const char* text) { return Value::Text(text); }
Value I(std::int64_t n) { return Value::Integer(n); }
Value N(double x) { return Value::Double(x); }

// Only Alpha fields carry a size; Long, Short and Number pass 0.
FieldSpec Alpha(const char* name, int size) { return {name, FieldType::kAlpha, size}; }
FieldSpec Long(const char* name) { return {name, FieldType::kLong, 0}; }
FieldSpec Short(const char* name) { return {name, FieldType::kShort, 0}; }
FieldSpec Number(const char* name) { return {name, FieldType::kNumber, 0}; }

// A code and name table, the commonest shape of a reference table.
RefTable CodeName(const char* file, const char* code, const char* name,
                  std::vector<std::pair<const char*, const char*>> rows) {
  // The code is Alpha 20 and the name Alpha 120; each pair becomes one row, code first.
  RefTable table{file, {Alpha(code, 20), Alpha(name, 120)}, {}};
  for (const auto& [c, n] : rows) table.rows.push_back({T(c), T(n)});
  return table;
}

// The menu table; the fallback file carries fewer items, so the two can be told apart.
RefTable Menu(const char* file, bool fallback) {
  // A top-level item has the empty text as parentid, and each child carries its parent's menuid,
  // as M0101 does under M01.
  RefTable table{file,
                 {Long("id"),
                  Alpha("menuid", 20),
                  Alpha("menuname", 60),
                  Alpha("parentid", 20),
                  {"visible", FieldType::kLogical, 0}},
                 {{I(1), T("M01"), T("资产管理"), T(""), Value::Bool(true)},
                  {I(2), T("M0101"), T("资产登记"), T("M01"), Value::Bool(true)},
                  {I(3), T("M0102"), T("资产处置"), T("M01"), Value::Bool(true)}}};
  // Only the full file gets ids 4 and 5, so it has five rows against three, and its last item is
  // the only one with visible false.
  if (!fallback) {
    table.rows.push_back({I(4), T("M02"), T("报表管理"), T(""), Value::Bool(true)});
    table.rows.push_back({I(5), T("M0201"), T("教学装备统计"), T("M02"), Value::Bool(false)});
  }
  return table;
}

// Each row below has one value per field of its table. The files are written in the order of this
// list.
std::vector<RefTable> ReferenceTables() {
  std::vector<RefTable> tables;
  // Read by the history batch.
  tables.push_back(CodeName("JC_IndustrySort.DB", "code", "name",
                            {{"A", "农、林、牧、渔业"}, {"B", "采矿业"}, {"C", "制造业"}}));
  tables.push_back(CodeName("classlb.DB", "code", "name", {{"1", "通用设备"}, {"2", "专用设备"}}));
  // Written out rather than through CodeName because it adds three Number columns, all zero in its
  // one row.
  tables.push_back(
      {"sbnm.DB",
       {Alpha("code", 30), Alpha("name", 120), Number("Sl1"), Number("yz1"), Number("jz1")},
       {{T("01"), T("通用设备"), N(0), N(0), N(0)}}});
  tables.push_back(
      CodeName("country.DB", "code", "name", {{"156", "中国"}, {"392", "日本"}, {"840", "美国"}}));
  tables.push_back(
      {"a_set_csk.DB",
       {Alpha("csname", 30), Alpha("csvalue", 60), Alpha("memo", 120)},
       {{T("zjfs"), T("平均年限法"), T("折旧方式")}, {T("qsyf"), T("2010-01"), T("起始月份")}}});
  // The full menu file; qdr_gzgl_munu66.db at the end of the list gets the three-item fallback.
  tables.push_back(Menu("qdr_gzgl_munu.db", false));
  tables.push_back({"zb_classify.DB",
                    {Alpha("classifyno", 20), Alpha("name", 120), Alpha("jldw", 10)},
                    {{T("0101"), T("计算机"), T("台")},
                     {T("0102"), T("投影仪"), T("台")},
                     {T("0201"), T("课桌椅"), T("套")}}});
  // applosemx and applosesp share the djh BS001, so the row in one has a partner in the other.
  tables.push_back({"applosemx.DB",
                    {Alpha("djh", 20), Alpha("fixtureno", 30), Alpha("name", 120), Number("price")},
                    {{T("BS001"), T("SB0099"), T("旧复印机"), N(8000)}}});
  tables.push_back({"applosesp.DB",
                    {Alpha("djh", 20), Alpha("spr", 50), Alpha("spyj", 120)},
                    {{T("BS001"), T("王五"), T("同意报废")}}});
  tables.push_back({"fitlosemx.DB",
                    {Alpha("djh", 20), Alpha("fitmentno", 30), Alpha("name", 120), Number("price")},
                    {{T("BS002"), T("JJ0009"), T("旧书柜"), N(450)}}});
  tables.push_back(CodeName("dict_TB_HxJQ.DB", "code", "name",
                            {{"01", "核销"}, {"02", "结清"}, {"03", "未结"}}));
  // Read by the dated batch of 2009-04-03: the teaching tables, with the columns that the
  // views allxueke and allxueke1 read (class and subject numbers are numbers, since the views
  // add them up).
  tables.push_back({"qdr_zbtjb.DB",
                    {Long("id"), Alpha("zbname", 60), Number("total")},
                    {{I(1), T("教学仪器"), N(120000)}, {I(2), T("图书"), N(56000)}}});
  // The banjih values 101, 102 and 201 are the classid values of classgk. The xkh values 1 and 2
  // recur in xueke and nianjixueke. So rows of these tables match each other.
  tables.push_back(
      {"allguanxi.DB",
       {Long("id"), Long("xkh"), Long("banjih"), Alpha("jiaoshiid", 20), Alpha("jiaoshiname", 40)},
       {{I(1), I(1), I(101), T("T001"), T("王老师")},
        {I(2), I(2), I(102), T("T002"), T("李老师")},
        {I(3), I(1), I(201), T("T003"), T("赵老师")}}});
  tables.push_back(
      {"classgk.DB",
       {Long("id"), Alpha("xnh", 10), Long("grade"), Long("classid"), Alpha("classname", 40)},
       {{I(1), T("2009"), I(1), I(101), T("一年级一班")},
        {I(2), T("2009"), I(1), I(102), T("一年级二班")},
        {I(3), T("2009"), I(2), I(201), T("二年级一班")}}});
  // Both files of each name pair get the same fields and the same single row; the two loops below
  // do the same.
  for (const char* file : {"classjihua.DB", "classjihua_ls.DB"}) {
    tables.push_back({file,
                      {Long("id"), Long("classid"), Alpha("jhname", 60)},
                      {{I(1), I(101), T("物理实验计划")}}});
  }
  tables.push_back({"nianji.DB",
                    {Long("id"), Alpha("xnh", 10), Long("njh"), Alpha("njm", 20)},
                    {{I(1), T("2009"), I(1), T("一年级")}, {I(2), T("2009"), I(2), T("二年级")}}});
  tables.push_back({"nianjixueke.DB",
                    {Long("id"), Long("njh"), Long("xkh")},
                    {{I(1), I(1), I(1)}, {I(2), I(1), I(2)}, {I(3), I(2), I(1)}}});
  for (const char* file : {"shiyan.DB", "shiyan_ls.DB"}) {
    tables.push_back({file,
                      {Long("id"), Alpha("syh", 20), Alpha("symc", 120), Long("xkh")},
                      {{I(1), T("SY01"), T("观察植物细胞"), I(2)}}});
  }
  // Its syh SY01 and classid 101 also appear in shiyan and classgk.
  tables.push_back({"shiyanjihua.DB",
                    {Long("id"), Alpha("syh", 20), Long("classid"), Alpha("rq", 20)},
                    {{I(1), T("SY01"), I(101), T("2009-10-12")}}});
  tables.push_back(
      {"shiyanyongpin.DB",
       {Long("id"), Alpha("syh", 20), Alpha("ypmc", 60), Number("sl")},
       {{I(1), T("SY01"), T("显微镜"), N(20)}, {I(2), T("SY01"), T("载玻片"), N(100)}}});
  for (const char* file : {"sytongji.DB", "sytongji_ls.DB"}) {
    tables.push_back({file, {Long("id"), Alpha("syh", 20), Long("cs")}, {{I(1), T("SY01"), I(3)}}});
  }
  tables.push_back({"sytzd.DB",
                    {Long("id"), Alpha("tzdh", 20), Alpha("nr", 120)},
                    {{I(1), T("TZ001"), T("实验课调整通知")}}});
  tables.push_back({"xueke.DB",
                    {Long("id"), Alpha("xnh", 10), Long("grade"), Long("xkh"), Alpha("xkm", 40)},
                    {{I(1), T("2009"), I(1), I(1), T("语文")},
                     {I(2), T("2009"), I(1), I(2), T("数学")},
                     {I(3), T("2009"), I(2), I(1), T("语文")}}});
  tables.push_back({"xuenian.DB",
                    {Long("id"), Alpha("xnh", 10), Alpha("xnm", 40)},
                    {{I(1), T("2009"), T("2009-2010学年")}}});
  tables.push_back({"jiaocai.DB",
                    {Long("id"), Alpha("jcmc", 120), Alpha("cbs", 60)},
                    {{I(1), T("小学语文一年级上册"), T("人民教育出版社")}}});
  tables.push_back({"wexo_guquan.DB",
                    {Long("id"), Alpha("gqmc", 60), Number("bl")},
                    {{I(1), T("国有股"), N(0.51)}}});
  tables.push_back(
      {"wexo_caozuo.DB", {Long("id"), Alpha("czmc", 60)}, {{I(1), T("转让")}, {I(2), T("划转")}}});
  // Read by the data update: the asset catalogue reload and the every-run reloads.
  tables.push_back(CodeName("JC_FinancesAttach.DB", "code", "name",
                            {{"1", "财政拨款"}, {"2", "自筹资金"}, {"3", "其他"}}));
  // Levels follows the code length: 1 is level 1, 101 is level 2 and 20101 is level 3. The level-1
  // rows give jldw a default Value instead of a text.
  tables.push_back(
      {"JC_AssetCatalog.DB",
       {Alpha("stdcode", 20), Alpha("stdname", 120), Alpha("jldw", 10), Short("Levels")},
       {{T("1"), T("土地、房屋及构筑物"), Value(), I(1)},
        {T("101"), T("土地"), T("平方米"), I(2)},
        {T("102"), T("房屋"), T("平方米"), I(2)},
        {T("2"), T("通用设备"), Value(), I(1)},
        {T("201"), T("计算机设备及软件"), T("台"), I(2)},
        {T("20101"), T("台式计算机"), T("台"), I(3)},
        {T("6"), T("家具、用具及装具"), Value(), I(1)},
        {T("601"), T("家具"), T("件"), I(2)}}});
  tables.push_back(CodeName("classify1994.DB", "classifyno", "name",
                            {{"01", "房屋及建筑物"}, {"02", "专用设备"}, {"03", "一般设备"}}));
  // Unlike the other classify files, this one puts a Long id before its Alpha columns.
  tables.push_back({"classify2010.DB",
                    {Long("id"), Alpha("classifyno", 20), Alpha("name", 120), Alpha("jldw", 10)},
                    {{I(1), T("1"), T("土地、房屋及构筑物"), Value()},
                     {I(2), T("2"), T("通用设备"), T("台")},
                     {I(3), T("3"), T("专用设备"), T("台")}}});
  tables.push_back(
      CodeName("classifydbb.DB", "code", "name", {{"1", "固定资产"}, {"2", "无形资产"}}));
  tables.push_back(CodeName("zb_classify_room.DB", "code", "name",
                            {{"01", "普通教室"}, {"02", "实验室"}, {"03", "图书室"}}));
  tables.push_back({"fmb_timeout.DB",
                    {Long("id"), Long("days"), Alpha("memo", 120)},
                    {{I(1), I(30), T("封面信息超时提醒")}}});
  tables.push_back(CodeName("classname_dk.DB", "classifyno", "name",
                            {{"1", "土地、房屋及构筑物"}, {"2", "通用设备"}}));
  tables.push_back(CodeName(
      "classify6.DB", "classifyno", "name",
      {{"1", "土地"}, {"2", "房屋"}, {"3", "设备"}, {"4", "家具"}, {"5", "图书"}, {"6", "其他"}}));
  tables.push_back(Menu("qdr_gzgl_munu66.db", true));
  return tables;
}

}  // namespace

// Creates each file under folder, adds its rows in listing order and calls Finish before the next
// table starts.
void WriteReferenceTables(const std::filesystem::path& folder) {
  for (const RefTable& table : ReferenceTables()) {
    paradox::TableWriter writer =
        paradox::TableWriter::Create((folder / table.file).string(), table.fields);
    for (const auto& row : table.rows) writer.AddRow(row);
    writer.Finish();
  }
}

// Writes one row per account set: its dsn, login and password in the first three fields and a unit
// name in Dwmc.
void WriteCatalogue(const std::filesystem::path& file, const std::vector<AccountSet>& sets) {
  // Besides the three fields that the upgrade reads, the unit's name.
  paradox::TableWriter writer = paradox::TableWriter::Create(
      file.string(),
      {Alpha("Alldatabase", 40), Alpha("Username", 40), Alpha("Password1", 40), Alpha("Dwmc", 60)});
  const char* units[] = {"城关镇中心小学", "城关镇第二小学", "城关镇中学", "东风乡小学"};
  int i = 0;
  for (const AccountSet& set : sets) {
    // The unit names repeat every four sets: the fifth set gets index 4 % 4 = 0 and so the first
    // name again.
    writer.AddRow({Value::Text(set.dsn), Value::Text(set.login), Value::Text(set.password),
                   T(units[i++ % 4])});
  }
  writer.Finish();
}

}  // namespace pdremo::tools
