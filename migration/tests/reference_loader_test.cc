// The reference-table loader: what each mode word sends on a recording engine, and what a
// reload and the menu table reload leave in real SQLite and PostgreSQL databases.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "migration/tests/form_fixture.h"
#include "migration/tests/table_files.h"

namespace pdremo {
namespace {

namespace fs = std::filesystem;
using odbc::testing::RecordedStatement;
using odbc::testing::StatementKind;
using paradox::FieldType;
using paradox::Value;
using testing::FormFixture;
using testing::Steps;
using testing::TableRows;
using testing::WriteTableFile;
using Rows = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

const std::vector<paradox::FieldSpec> kSbnmFields = {
    {"id", FieldType::kLong}, {"code", FieldType::kAlpha, 10}, {"name", FieldType::kAlpha, 40}};
const TableRows kSbnmRows = {{Value::Integer(1), Value::Text("01"), Value::Text("通用设备")},
                             {Value::Integer(2), Value::Text("02"), Value::Text("专用设备")}};
const Rows kSbnmRowsAsText = {{"1", "01", "通用设备"}, {"2", "02", "专用设备"}};

void WriteSbnm(const fs::path& folder) {
  WriteTableFile(folder / "sbnm.DB", kSbnmFields, kSbnmRows);
}

TEST(ReferenceLoaderTest, EachModeWordMakesItsSteps) {
  struct Case {
    const char* mode;
    bool drops;     // "drop table" first, the file being there
    bool identity;  // the identity step afterwards
  };
  const Case cases[] = {
      {"追加", true, false},
      {"复制", false, false},
      {"创建空表", false, false},
      {"复制创建ID", false, true},
      // Compared as a whole, letter case and blanks counting: other words.
      {"复制创建id", false, false},
      {"追加 ", false, false},
      {"", false, false},
      {"载入", false, false},
  };
  const Texts identity = {"run: alter table sbnm drop column id",
                          "run: alter table sbnm add id int IDENTITY",
                          "run: alter table sbnm alter column id counter",
                          "probe: select count(*) as unnumbered from sbnm where id is null"};
  for (const Case& c : cases) {
    for (bool table_there : {true, false}) {
      SCOPED_TRACE(std::string("mode \"") + c.mode + "\", table " +
                   (table_there ? "there" : "missing"));
      FormFixture f;
      WriteSbnm(f.files_folder());
      if (!table_there) f.FailProbes();
      f.form().ReloadRefTable("sbnm", c.mode);
      Texts expected;
      if (c.drops) expected.push_back("run: drop table sbnm");
      expected.push_back("probe: select * from sbnm");
      if (!table_there) expected.push_back("copy: sbnm");
      if (c.identity) expected.insert(expected.end(), identity.begin(), identity.end());
      EXPECT_EQ(Steps(f.log()), expected);
    }
  }
}

// Without its file a reload has nothing to drop for and nothing to copy, so it costs neither
// the table nor, for a missing table, the identity step's absence. (A file that is there but
// cannot be copied: ReferenceLoaderEngineTest.)
TEST(ReferenceLoaderTest, WithoutItsFileAReloadDropsAndCopiesNothing) {
  struct Case {
    const char* name;
    const char* mode;
    bool table_there;
  };
  const Case cases[] = {
      {"append", "追加", true},
      {"append, table missing", "追加", false},
      {"identity, table missing", "复制创建ID", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormFixture f;
    if (!c.table_there) f.FailProbes();
    EXPECT_NO_THROW(f.form().ReloadRefTable("sbnm", c.mode));
    EXPECT_EQ(Steps(f.log()), (Texts{"probe: select * from sbnm"}));
  }
}

TEST(ReferenceLoaderTest, MenuReloadStepsFollowItsFilesAndTheTable) {
  struct Case {
    const char* name;
    bool menu_file;      // beside the tool
    bool fallback_file;  // likewise
    bool table_there;
    Texts expected;
  };
  const char* const kProbe = "probe: select * from qdr_gzgl_munu";
  const Case cases[] = {
      {"menu file",
       true,
       true,
       true,
       {"run: drop table qdr_gzgl_munu", "copy: qdr_gzgl_munu", kProbe}},
      {"no menu file", false, true, true, {kProbe}},
      {"no menu file, table missing", false, true, false, {kProbe, "copy: qdr_gzgl_munu"}},
      {"no file at all, table missing", false, false, false, {kProbe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormFixture f;
    if (c.menu_file) {
      WriteTableFile(f.program_folder() / "qdr_gzgl_munu.db", kSbnmFields, kSbnmRows);
    }
    if (c.fallback_file) {
      WriteTableFile(f.program_folder() / "qdr_gzgl_munu66.db", kSbnmFields, kSbnmRows);
    }
    // A menu file in the current folder is not the one beside the tool.
    WriteTableFile(f.files_folder() / "qdr_gzgl_munu.db", kSbnmFields, kSbnmRows);
    if (!c.table_there) f.FailProbes();
    EXPECT_NO_THROW(f.form().BitBtn1.Click());
    EXPECT_EQ(Steps(f.log()), c.expected);
    EXPECT_FALSE(f.form().Q_S_SERVER.Active());
  }
}

class ReferenceLoaderEngineTest : public testing::RealEngineTest {
 protected:
  // Column names of a table, in order.
  Texts Columns(FormFixture& f, const std::string& table) {
    Texts names;
    for (const auto& row :
         f.Select(OnPostgres() ? "select column_name from information_schema.columns where "
                                 "table_name='" +
                                     table + "' order by ordinal_position"
                               : "select name from pragma_table_info('" + table + "')")) {
      names.push_back(row.at(0));
    }
    return names;
  }

  bool Exists(FormFixture& f, const std::string& table) {
    try {
      f.Select("select * from " + table);
      return true;
    } catch (const Error&) {
      return false;
    }
  }
};

// The copying words fill a table only when it is missing, "创建空表" with all the file's rows;
// "复制创建ID" remakes the id column of a table that is there only where the engine numbers
// its rows: neither engine here does, so the ids stay.
TEST_P(ReferenceLoaderEngineTest, CopyingWordsFillOnlyAMissingTable) {
  FormFixture f(GetParam());
  WriteSbnm(f.files_folder());
  f.form().ReloadRefTable("sbnm", "创建空表");
  EXPECT_EQ(f.Select("select id, code, name from sbnm order by id"), kSbnmRowsAsText);

  f.Execute("insert into sbnm (id, code, name) values (3, '03', '家具')");
  WriteTableFile(f.files_folder() / "sbnm.DB", kSbnmFields,
                 {{Value::Integer(9), Value::Text("09"), Value::Text("另一份")}});
  f.form().ReloadRefTable("sbnm", "复制");
  EXPECT_EQ(f.Select("select count(*) from sbnm"), (Rows{{"3"}}));

  f.form().ReloadRefTable("sbnm", "复制创建ID");
  EXPECT_EQ(f.Select("select count(*) from sbnm"), (Rows{{"3"}}));
  EXPECT_EQ(f.Select("select id from sbnm order by id"), (Rows{{"1"}, {"2"}, {"3"}}));
  EXPECT_FALSE(f.form().Database1.InTransaction());

  f.form().ReloadRefTable("classlb", "复制创建ID");  // neither table nor file
  EXPECT_FALSE(Exists(f, "classlb"));
}

TEST_P(ReferenceLoaderEngineTest, AppendReplacesTheTableOnlyFromAFileThatCanBeRead) {
  FormFixture f(GetParam());
  f.Execute("create table sbnm (code varchar(30), name varchar(120), Sl1 float)");
  f.Execute("insert into sbnm (code, name, Sl1) values ('01', '旧的', 12)");
  WriteSbnm(f.files_folder());

  f.form().ReloadRefTable("sbnm", "追加");
  EXPECT_EQ(Columns(f, "sbnm"), (Texts{"id", "code", "name"}));
  EXPECT_EQ(f.Select("select * from sbnm order by id"), kSbnmRowsAsText);

  // Rows added since are gone at the next reload; without the file the table stays as it is.
  f.Execute("insert into sbnm (id, code, name) values (3, '03', '家具')");
  f.form().ReloadRefTable("sbnm", "追加");
  EXPECT_EQ(f.Select("select * from sbnm order by id"), kSbnmRowsAsText);
  f.Execute("insert into sbnm (id, code, name) values (3, '03', '家具')");
  fs::remove(f.files_folder() / "sbnm.DB");
  f.form().ReloadRefTable("sbnm", "追加");
  EXPECT_EQ(f.Select("select count(*) from sbnm"), (Rows{{"3"}}));

  // A file that cannot be copied whole leaves the table as it was: one cut short, and one
  // whose third record holds a date that has no text form (after the year 9999).
  WriteSbnm(f.files_folder());
  testing::TruncateTableFile(f.files_folder() / "sbnm.DB");
  f.form().ReloadRefTable("sbnm", "追加");
  EXPECT_EQ(f.Select("select count(*) from sbnm"), (Rows{{"3"}}));
  std::vector<paradox::FieldSpec> dated = kSbnmFields;
  dated.push_back({"qdrq", FieldType::kDate});
  TableRows records = kSbnmRows;
  records[0].push_back(Value::Date(paradox::DayNumber(2009, 4, 3)));
  records[1].push_back(Value());
  records.push_back({Value::Integer(3), Value::Text("03"), Value::Text("家具"),
                     Value::Date(paradox::DayNumber(10000, 1, 1))});
  WriteTableFile(f.files_folder() / "sbnm.DB", dated, records);
  f.form().ReloadRefTable("sbnm", "追加");
  EXPECT_EQ(f.Select("select * from sbnm order by id"),
            (Rows{{"1", "01", "通用设备"}, {"2", "02", "专用设备"}, {"3", "03", "家具"}}));
  EXPECT_FALSE(f.form().Database1.InTransaction());

  // A missing table and a missing file: the table stays missing. (The probe left the channel
  // open on the table, which would hold the table against another connection's drop.)
  f.form().Q_S_SERVER.Close();
  fs::remove(f.files_folder() / "sbnm.DB");
  f.Execute("drop table sbnm");
  f.form().ReloadRefTable("sbnm", "追加");
  EXPECT_FALSE(Exists(f, "sbnm"));
}

TEST_P(ReferenceLoaderEngineTest, MenuReloadReplacesFallsBackAndOtherwiseLeavesTheTable) {
  const TableRows menu = {{Value::Integer(1), Value::Text("M1"), Value::Text("资产登记")}};
  const TableRows fallback = {{Value::Integer(66), Value::Text("F1"), Value::Text("备用菜单")}};
  auto rows = [](FormFixture& f) {
    return f.Select("select id, code, name from qdr_gzgl_munu order by id");
  };

  {
    SCOPED_TRACE("the file beside the tool replaces the table");
    FormFixture f(GetParam());
    f.Execute("create table qdr_gzgl_munu (id int, code varchar(10), name varchar(40))");
    f.Execute("insert into qdr_gzgl_munu values (7, 'OLD', '旧菜单')");
    WriteTableFile(f.program_folder() / "qdr_gzgl_munu.db", kSbnmFields, menu);
    WriteTableFile(f.program_folder() / "qdr_gzgl_munu66.db", kSbnmFields, fallback);
    f.form().BitBtn1.Click();
    EXPECT_EQ(rows(f), (Rows{{"1", "M1", "资产登记"}}));
  }
  {
    SCOPED_TRACE("that copy fails: the fallback file fills the table");
    FormFixture f(GetParam());
    f.Execute("create table qdr_gzgl_munu (id int, code varchar(10), name varchar(40))");
    WriteTableFile(f.program_folder() / "qdr_gzgl_munu.db", kSbnmFields, menu);
    WriteTableFile(f.program_folder() / "qdr_gzgl_munu66.db", kSbnmFields, fallback);
    bool failed_once = false;
    f.log().FailWhen([&](const RecordedStatement& s) {
      if (s.kind != StatementKind::kBatch || failed_once) return false;
      return failed_once = true;
    });
    EXPECT_NO_THROW(f.form().BitBtn1.Click());
    EXPECT_EQ(rows(f), (Rows{{"66", "F1", "备用菜单"}}));
  }
  {
    SCOPED_TRACE("no file beside the tool: the table stays as it is");
    FormFixture f(GetParam());
    f.Execute("create table qdr_gzgl_munu (id int, code varchar(10), name varchar(40))");
    f.Execute("insert into qdr_gzgl_munu values (7, 'OLD', '旧菜单')");
    WriteTableFile(f.program_folder() / "qdr_gzgl_munu66.db", kSbnmFields, fallback);
    f.form().BitBtn1.Click();
    EXPECT_EQ(rows(f), (Rows{{"7", "OLD", "旧菜单"}}));
  }
  {
    SCOPED_TRACE("neither file readable, the table missing: it stays missing");
    FormFixture f(GetParam());
    WriteTableFile(f.program_folder() / "qdr_gzgl_munu.db", kSbnmFields, menu);
    testing::TruncateTableFile(f.program_folder() / "qdr_gzgl_munu.db");
    EXPECT_NO_THROW(f.form().BitBtn1.Click());
    EXPECT_FALSE(Exists(f, "qdr_gzgl_munu"));
    EXPECT_TRUE(f.messages().empty());
    EXPECT_TRUE(f.log_lines().empty());
  }
}

// PostgreSQL refuses to drop a table that a view reads: the probe then finds the table, and
// the reload leaves it, and the view, as they were.
TEST(ReferenceLoaderPostgresTest, ATableTheDatabaseWillNotDropStaysAsItWas) {
  PDREMO_SKIP_WITHOUT_PG();
  FormFixture f(FormFixture::Engine::kPostgres);
  f.Execute("create table sbnm (code varchar(30), name varchar(120))");
  f.Execute("insert into sbnm values ('01', '旧的')");
  f.Execute("create view sbnm_view as select code, name from sbnm");
  WriteSbnm(f.files_folder());
  f.form().ReloadRefTable("sbnm", "追加");
  EXPECT_EQ(f.Select("select * from sbnm"), (Rows{{"01", "旧的"}}));
  EXPECT_EQ(f.Select("select * from sbnm_view"), (Rows{{"01", "旧的"}}));
  EXPECT_EQ(Steps(f.log()), (Texts{"run: drop table sbnm", "probe: select * from sbnm"}));
  EXPECT_TRUE(f.log().statements().front().failed);
}

INSTANTIATE_TEST_SUITE_P(Engines, ReferenceLoaderEngineTest, testing::RealEngines(),
                         testing::EngineName);

}  // namespace
}  // namespace pdremo
