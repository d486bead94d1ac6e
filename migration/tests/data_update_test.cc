// The data update: its whole order of steps on a recording engine for a fresh and an upgraded
// database, where its unguarded failures end it, and what two data updates in a row leave in
// a PostgreSQL database that holds the sample served schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "migration/tests/form_fixture.h"
#include "migration/tests/table_files.h"

namespace pdremo {
namespace {

namespace fs = std::filesystem;
using odbc::testing::RecordedStatement;
using odbc::testing::StatementKind;
using paradox::FieldSpec;
using paradox::FieldType;
using paradox::Value;
using testing::FormFixture;
using testing::Steps;
using testing::TableRows;
using testing::WriteTableFile;
using Rows = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

const char kHistoryRowProbe[] = "select * FROM sb_data where sbdataname='class_10'\r\n";
const char kViewProbe[] = "select * from all_zc设备表结构\r\n";
const char kRefill[] =
    "insert into classname(classifyno,name,units,levels)select stdcode,stdname,jldw,Levels from "
    "JC_AssetCatalog";
const std::vector<std::string> kLogLines = {
    "正在升级历史资料库数据....", "正在升级历史数据....",       "正在升级2009-04-03数据....",
    "正在升级2009_11_11数据....", "正在升级2009_12_02数据....", "正在升级2010_01_12数据...."};

// The steps of a reviewed sequence of expected/ as Steps writes them, with its message
// records as "messages" steps or left out.
Texts FileSteps(const std::string& name, bool with_messages = false) {
  std::ifstream in(std::string(PDREMO_EXPECTED_DIR) + "/" + name, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(content.empty()) << name;
  Texts steps;
  std::size_t pos = content.find("\n@@ ");
  while (pos != std::string::npos) {
    const std::size_t head_end = content.find('\n', pos + 1);
    const std::string head = content.substr(pos + 4, head_end - pos - 4);
    std::size_t next = content.find("\n@@ ", head_end);
    if (head != "messages") {
      std::string text = content.substr(
          head_end + 1, (next == std::string::npos ? content.size() : next + 1) - head_end - 1);
      text.resize(text.size() - 2);  // the last CR LF
      for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n")) {
        text.replace(at, 2, " | ");
      }
      steps.push_back(head + ": " + text);
    } else if (with_messages) {
      steps.push_back("messages");
    }
    pos = next;
  }
  return steps;
}

// Steps, with "messages" wherever the window processed its pending messages.
Texts StepsWithMessages(FormFixture& f) {
  Texts steps;
  const auto& points = f.message_points();
  std::size_t point = 0;
  const std::size_t count = f.log().statements().size();
  for (std::size_t i = 0; i <= count; ++i) {
    for (; point < points.size() && points[point] == i; ++point) steps.push_back("messages");
    if (i == count) break;
    if (std::optional<std::string> step = testing::StepOf(f.log().statements()[i])) {
      steps.push_back(*step);
    }
  }
  return steps;
}

// The every-run reloads and the menu table reload, as the data update's last steps, the
// tables being there.
Texts EveryRunSteps() {
  return {"probe: select * from classify1994",
          "messages",
          "probe: select * from classify2010",
          "probe: select * from classifydbb",
          "messages",
          "run: alter table classify2010 drop column id",
          "run: alter table classify2010 add id int IDENTITY",
          "run: alter table classify2010 alter column id counter",
          "probe: select count(*) as unnumbered from classify2010 where id is null",
          "probe: select * from zb_classify_room",
          "probe: select * from zb_classify",
          "messages",
          "probe: select * from fmb_timeout",
          "messages",
          "probe: select * from classname_dk",
          "messages",
          "probe: select * from classify6",
          "messages",
          "probe: select * from qdr_gzgl_munu"};
}

Texts Concat(std::initializer_list<Texts> parts) {
  Texts all;
  for (const Texts& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Names the first step that differs instead of printing hundreds of them.
void ExpectSameSteps(const Texts& actual, const Texts& expected) {
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (a == actual.end() && e == expected.end()) return;
  ADD_FAILURE() << "first difference at step " << a - actual.begin() << " of " << actual.size()
                << " (expected " << expected.size()
                << ")\n  actual:   " << (a != actual.end() ? *a : "(none)")
                << "\n  expected: " << (e != expected.end() ? *e : "(none)");
}

const std::vector<FieldSpec> kCodeNameFields = {{"code", FieldType::kAlpha, 20},
                                                {"name", FieldType::kAlpha, 60}};

// A database that has ver1 writes no log line: the view and the catalogue reload come when
// they are missing, the every-run reloads always, each reload dropping its table first when
// its file is there.
TEST(DataUpdateTest, AnUpgradedDatabaseGetsTheEveryRunStepsOnly) {
  const Texts view_there = {"probe: select ver1 from users where 1>0",
                            "run: drop table all_zc设备表结构",
                            "probe: select * from all_zc设备表结构", "messages",
                            "probe: select ver21 from users where 1>0"};
  const Texts view_and_ver21_missing = {
      "probe: select ver1 from users where 1>0",
      "run: drop table all_zc设备表结构",
      "probe: select * from all_zc设备表结构",
      "ado: CREATE VIEW all_zc设备表结构 as",
      "messages",
      "probe: select ver21 from users where 1>0",
      "probe: select * from JC_FinancesAttach",
      "messages",
      "probe: select * from JC_IndustrySort",
      "run: drop table JC_AssetCatalog",
      "probe: select * from JC_AssetCatalog",
      "messages",
      "run: delete from classname",
      std::string("run: ") + kRefill,
  };
  {
    SCOPED_TRACE("everything there");
    FormFixture f;
    f.form().Button4.Click();
    EXPECT_EQ(StepsWithMessages(f), Concat({view_there, EveryRunSteps()}));
    EXPECT_TRUE(f.log_lines().empty());
    EXPECT_EQ(f.sleeps(), (std::vector<int>{100}));
  }
  {
    SCOPED_TRACE("the view and ver21 missing");
    FormFixture f;
    WriteTableFile(f.files_folder() / "JC_AssetCatalog.DB", kCodeNameFields, {});
    f.log().FailText(kViewProbe);
    f.log().FailText("select ver21 from users where 1>0\r\n");
    f.form().Button4.Click();
    EXPECT_EQ(StepsWithMessages(f), Concat({view_and_ver21_missing, EveryRunSteps()}));
    EXPECT_TRUE(f.log_lines().empty());
    EXPECT_EQ(f.sleeps(), (std::vector<int>{100, 500}));
    // The view statement alone goes through the ADO connection, whole.
    const Texts ado = f.Texts("ado");
    ASSERT_EQ(ado.size(), 1u);
    EXPECT_EQ(std::count(ado[0].begin(), ado[0].end(), '\n'), 25);
    EXPECT_TRUE(ado[0].ends_with("\r\nFROM things\r\n"));
    EXPECT_EQ(f.Texts("bde").size() + 1, f.log().statements().size());
  }
}

// Every probe fails but the row probes that let the batches run through: the whole
// first-time block runs, then everything of every run, in order, the window repainting
// between the batches.
TEST(DataUpdateTest, AFreshDatabaseGetsTheFirstTimeBlockThenEveryRunStep) {
  FormFixture f;
  f.log().FailWhen([](const RecordedStatement& s) {
    return s.kind == StatementKind::kOpen && s.text != kHistoryRowProbe &&
           !s.text.starts_with("select * from sysdata ");
  });
  f.form().Button4.Click();

  // Up to the end of the history batch, whose reviewed sequence has no message records.
  Texts head = Concat({{"probe: select ver1 from users where 1>0"},
                       FileSteps("history_probes_fail_rows_missing.txt")});
  Texts expected_rest;
  for (const char* batch :
       {"upgrade_20090403_probes_fail_rows_missing.txt", "upgrade_20091111_probes_fail.txt",
        "upgrade_20091202_probes_fail.txt", "upgrade_20100112_probes_fail.txt",
        "upgrade_guid_version_probes_fail.txt"}) {
    expected_rest = Concat({expected_rest, FileSteps(batch, true), {"messages"}});
  }
  expected_rest = Concat({expected_rest,
                          {"probe: select ver1 from users where 1>0",
                           "run: alter table users add ver1  varchar(1) ",
                           "messages",
                           "probe: select units from classname where 1>0",
                           "run: alter table classname add units  varchar(30) ",
                           "messages",
                           "probe: select levels from classname where 1>0",
                           "run: alter table classname add levels  float ",
                           "run: drop table all_zc设备表结构",
                           "probe: select * from all_zc设备表结构",
                           "ado: CREATE VIEW all_zc设备表结构 as",
                           "messages",
                           "probe: select ver21 from users where 1>0",
                           "probe: select * from JC_FinancesAttach",
                           "messages",
                           "probe: select * from JC_IndustrySort",
                           "probe: select * from JC_AssetCatalog",
                           "messages",
                           "run: delete from classname",
                           std::string("run: ") + kRefill},
                          EveryRunSteps()});

  const Texts steps = StepsWithMessages(f);
  Texts actual_head;
  auto rest = steps.begin();
  for (; rest != steps.end() && actual_head.size() < head.size(); ++rest) {
    if (*rest != "messages") actual_head.push_back(*rest);
  }
  ExpectSameSteps(actual_head, head);
  ExpectSameSteps(Texts(rest, steps.end()), expected_rest);
  EXPECT_EQ(f.log_lines(), kLogLines);
  EXPECT_EQ(f.sleeps(), (std::vector<int>{100, 500}));
}

// An unguarded failure ends the data update at its statement and escapes.
TEST(DataUpdateTest, AnEscapingFailureEndsTheDataUpdateThere) {
  {
    SCOPED_TRACE("the history batch: two log lines, and ver1 is never added");
    FormFixture f;
    f.FailProbes();  // the row probe of sb_data too
    EXPECT_THROW(f.form().Button4.Click(), Error);
    EXPECT_EQ(Steps(f.log()), Concat({{"probe: select ver1 from users where 1>0"},
                                      FileSteps("history_probes_fail.txt")}));
    EXPECT_EQ(f.log_lines(), Texts(kLogLines.begin(), kLogLines.begin() + 2));
  }
  {
    SCOPED_TRACE("a view there that cannot be opened: three attempts, the third escapes");
    FormFixture f;
    f.log().FailText(kViewProbe);
    f.log().FailWhen([](const RecordedStatement& s) { return s.channel == "ado"; });
    EXPECT_THROW(f.form().Button4.Click(), Error);
    EXPECT_EQ(
        StepsWithMessages(f),
        (Texts{"probe: select ver1 from users where 1>0", "run: drop table all_zc设备表结构",
               "probe: select * from all_zc设备表结构", "ado: CREATE VIEW all_zc设备表结构 as",
               "ado: CREATE VIEW all_zc设备表结构 as", "ado: CREATE VIEW all_zc设备表结构 as"}));
  }
  {
    SCOPED_TRACE("the classname refill");
    FormFixture f;
    f.log().FailText("select ver21 from users where 1>0\r\n");
    f.log().FailText(std::string(kRefill) + "\r\n");
    EXPECT_THROW(f.form().Button4.Click(), Error);
    const Texts steps = Steps(f.log());
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[steps.size() - 2], "run: delete from classname");
    EXPECT_EQ(steps.back(), std::string("run: ") + kRefill);
    EXPECT_FALSE(f.form().Database1.InTransaction());
  }
}

// SQLite knows no "Select ... Into": the history batch escapes at its first empty copy, and
// ver1 stays missing, so the next data update starts the block again.
TEST(DataUpdateSqliteTest, AFailedFirstTimeBlockLeavesVer1Missing) {
  FormFixture f(FormFixture::Engine::kSqlite);
  f.LoadSampleSchema();
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_THROW(f.form().Button4.Click(), Error);
    EXPECT_THROW(f.Select("select ver1 from users"), Error);
  }
  EXPECT_EQ(f.log_lines(), Concat({Texts(kLogLines.begin(), kLogLines.begin() + 2),
                                   Texts(kLogLines.begin(), kLogLines.begin() + 2)}));
}

// The reference table files that the data update reads, and what their tables hold after it.
struct ReferenceTable {
  std::string name;
  std::vector<FieldSpec> fields;
  TableRows rows;
  Texts columns;  // as PostgreSQL names them
  Rows rows_as_text;
};

std::vector<ReferenceTable> ReferenceTables() {
  std::vector<ReferenceTable> tables = {
      {"JC_AssetCatalog",
       {{"stdcode", FieldType::kAlpha, 20},
        {"stdname", FieldType::kAlpha, 60},
        {"jldw", FieldType::kAlpha, 10},
        {"Levels", FieldType::kShort}},
       {{Value::Text("1"), Value::Text("土地、房屋及构筑物"), Value::Text("平方米"),
         Value::Integer(1)},
        {Value::Text("101"), Value::Text("土地"), Value::Text("平方米"), Value::Integer(2)},
        {Value::Text("2"), Value::Text("通用设备"), Value::Text("台"), Value::Integer(1)}},
       {"stdcode", "stdname", "jldw", "levels"},
       {{"1", "土地、房屋及构筑物", "平方米", "1"},
        {"101", "土地", "平方米", "2"},
        {"2", "通用设备", "台", "1"}}},
      {"classify2010",
       {{"id", FieldType::kLong}, {"code", FieldType::kAlpha, 20}, {"name", FieldType::kAlpha, 60}},
       {{Value::Integer(1), Value::Text("A01"), Value::Text("房屋")},
        {Value::Integer(2), Value::Text("A02"), Value::Text("构筑物")}},
       {"id", "code", "name"},
       {{"1", "A01", "房屋"}, {"2", "A02", "构筑物"}}},
  };
  for (const char* name :
       {"JC_FinancesAttach", "JC_IndustrySort", "classify1994", "classifydbb", "zb_classify_room",
        "zb_classify", "fmb_timeout", "classname_dk", "classify6"}) {
    tables.push_back(
        {name,
         kCodeNameFields,
         {{Value::Text(std::string(name) + "-1"), Value::Text("第一行")},
          {Value::Text(std::string(name) + "-2"), Value::Text("第二行")}},
         {"code", "name"},
         {{std::string(name) + "-1", "第一行"}, {std::string(name) + "-2", "第二行"}}});
  }
  return tables;
}

class DataUpdatePostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PDREMO_SKIP_WITHOUT_PG();
    f_ = std::make_unique<FormFixture>(FormFixture::Engine::kPostgres);
    f_->LoadSampleSchema();
    for (const ReferenceTable& table : ReferenceTables()) {
      WriteTableFile(f_->files_folder() / (table.name + ".DB"), table.fields, table.rows);
    }
    WriteTableFile(f_->program_folder() / "qdr_gzgl_munu.db", kCodeNameFields,
                   {{Value::Text("M1"), Value::Text("资产登记")}});
  }

  std::string Lower(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  }

  Texts Columns(const std::string& table) {
    Texts names;
    for (const auto& row : f_->Select("select column_name from information_schema.columns "
                                      "where table_name='" +
                                      Lower(table) + "' order by ordinal_position")) {
      names.push_back(row.at(0));
    }
    return names;
  }

  // Every column of every table and view, and the views' text.
  Rows Schema() {
    return f_->Select(
        "select c.table_name, c.column_name, c.data_type, coalesce(v.view_definition, '') "
        "from information_schema.columns c left join information_schema.views v "
        "on v.table_schema = c.table_schema and v.table_name = c.table_name "
        "where c.table_schema = 'public' order by c.table_name, c.ordinal_position");
  }

  Rows Classname() {
    return f_->Select("select classifyno, name, units, levels from classname order by classifyno");
  }

  void ExpectReferenceTablesFromTheirFiles() {
    for (const ReferenceTable& table : ReferenceTables()) {
      SCOPED_TRACE(table.name);
      EXPECT_EQ(Columns(table.name), table.columns);
      EXPECT_EQ(f_->Select("select * from " + table.name + " order by 1"), table.rows_as_text);
    }
    EXPECT_EQ(f_->Select("select * from qdr_gzgl_munu"), (Rows{{"M1", "资产登记"}}));
  }

  std::unique_ptr<FormFixture> f_;
};

TEST_F(DataUpdatePostgresTest, AFirstDataUpdateUpgradesAndASecondChangesNothing) {
  ASSERT_NO_THROW(f_->form().Button4.Click());
  EXPECT_EQ(f_->log_lines(), kLogLines);
  EXPECT_EQ(Columns("users").back(), "ver1");
  EXPECT_EQ(f_->Select("select count(*) from all_zc设备表结构"),
            f_->Select("select (select count(*) from apparatus) + (select count(*) from fitment) "
                       "+ (select count(*) from house) + (select count(*) from books) + (select "
                       "count(*) from earth) + (select count(*) from clothing) + (select count(*) "
                       "from relic) + (select count(*) from things)"));
  // classname holds the catalogue, column for column; units and levels were added first.
  const Rows catalogue = {{"1", "土地、房屋及构筑物", "平方米", "1"},
                          {"101", "土地", "平方米", "2"},
                          {"2", "通用设备", "台", "1"}};
  EXPECT_EQ(Classname(), catalogue);
  // PostgreSQL takes neither identity form, so classify2010 keeps the id of its file.
  ExpectReferenceTablesFromTheirFiles();
  const Rows schema = Schema();

  f_->Execute("insert into classify1994 values ('extra', '库里加的')");
  ASSERT_NO_THROW(f_->form().Button4.Click());
  EXPECT_EQ(f_->log_lines(), kLogLines);  // no line more
  EXPECT_EQ(Schema(), schema);
  EXPECT_EQ(Classname(), catalogue);
  ExpectReferenceTablesFromTheirFiles();
}

// The marker and the two classname columns take effect together, yet a column that cannot be
// added costs only itself: without classname the marker is kept, and the refill then escapes.
TEST_F(DataUpdatePostgresTest, TheMarkerIsAddedWhenTheClassnameColumnsCannotBe) {
  f_->Execute("drop table classname");
  EXPECT_THROW(f_->form().Button4.Click(), odbc::DatabaseError);
  EXPECT_FALSE(f_->form().Database1.InTransaction());
  EXPECT_EQ(Columns("users").back(), "ver1");
  EXPECT_EQ(f_->Texts().back(), "delete from classname\r\n");
}

TEST_F(DataUpdatePostgresTest, Ver21KeepsClassnameAndTheCatalogueAsTheyAre) {
  ASSERT_NO_THROW(f_->form().Button4.Click());
  f_->Execute("alter table users add ver21 varchar(1)");
  f_->Execute("insert into classname (classifyno, name) values ('9', '自己加的')");
  WriteTableFile(f_->files_folder() / "JC_AssetCatalog.DB", ReferenceTables()[0].fields, {});
  const Rows classname = Classname();
  ASSERT_NO_THROW(f_->form().Button4.Click());
  EXPECT_EQ(Classname(), classname);
  EXPECT_EQ(f_->Select("select count(*) from JC_AssetCatalog"), (Rows{{"3"}}));
}

// The refill empties classname and fills it in one transaction: when the insert fails, the
// earlier rows are back, the failure escapes, and no later step is made.
TEST_F(DataUpdatePostgresTest, AFailingRefillKeepsClassnameAndEscapes) {
  ASSERT_NO_THROW(f_->form().Button4.Click());
  fs::remove(f_->files_folder() / "JC_AssetCatalog.DB");
  f_->Execute("drop table JC_AssetCatalog");
  f_->Execute("delete from classify1994");
  const Rows classname = Classname();
  EXPECT_THROW(f_->form().Button4.Click(), odbc::DatabaseError);
  EXPECT_EQ(Classname(), classname);
  EXPECT_FALSE(f_->form().Database1.InTransaction());
  EXPECT_TRUE(f_->Select("select * from classify1994").empty());  // its reload never came
}

}  // namespace
}  // namespace pdremo
