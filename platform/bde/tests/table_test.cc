// The table-file copy into real engines, and the folder reader over table files.
#include "platform/bde/table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/bde/database.h"
#include "platform/bde/query.h"
#include "platform/odbc/testing/test_databases.h"
#include "platform/paradox/table_writer.h"

namespace pdremo::bde {
namespace {

namespace fs = std::filesystem;
using odbc::testing::PostgresDatabase;
using odbc::testing::RealDriver;
using odbc::testing::SqliteDatabase;
using paradox::FieldSpec;
using paradox::FieldType;
using paradox::TableWriter;
using paradox::Value;
using Rows = std::vector<std::vector<std::string>>;

// A temporary folder that is removed at the end.
struct TempFolder {
  TempFolder() {
    path = fs::temp_directory_path() /
           ("bde-table-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
  fs::path path;
  static inline int counter = 0;
};

// The reference file of the tests: every common field type, NULLs, Chinese names and text,
// and a field name that tries to end the statement.
void WriteReferenceFile(const fs::path& file) {
  TableWriter writer =
      TableWriter::Create(file.string(), {{"stdcode", FieldType::kAlpha, 20},
                                          {"名称", FieldType::kAlpha, 40},
                                          {"Levels", FieldType::kShort},
                                          {"price", FieldType::kNumber},
                                          {"count", FieldType::kLong},
                                          {"ok", FieldType::kLogical},
                                          {"day", FieldType::kDate},
                                          {"note", FieldType::kMemo, 20},
                                          {"x\"); drop table victim; --", FieldType::kAlpha, 5}});
  writer.AddRow({Value::Text("01"), Value::Text("土地"), Value::Integer(1), Value::Double(2.5),
                 Value::Integer(100000), Value::Bool(true), Value::Date(736695),
                 Value::Text("一段很长的备注文字，超过了字段头部的长度"), Value::Text("a")});
  writer.AddRow(
      {Value::Text("02"), Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value()});
  writer.Finish();
}

// Database1 "zcgl" on a real engine, Table2 a table file in a temporary folder, Table1 a table
// of the database, BatchMove1 from Table2 into Table1.
class CopyTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      PDREMO_SKIP_WITHOUT_PG();
      pg_ = std::make_unique<PostgresDatabase>();
    } else {
      sqlite_ = std::make_unique<SqliteDatabase>();
    }
    session_ = std::make_unique<Session>(RealDriver());
    session_->SetPathResolver(
        [this](std::string_view name) { return (folder_.path / name).string(); });
    database_ = std::make_unique<Database>(*session_);
    database_->SetDatabaseName("zcgl");
    database_->SetAliasName(pg_ ? pg_->dsn() : sqlite_->dsn());
    source_ = std::make_unique<Table>(*session_);
    destination_ = std::make_unique<Table>(*session_);
    destination_->SetDatabaseName("zcgl");
    move_.Source = source_.get();
    move_.Destination = destination_.get();
  }

  void Run(const std::string& statement) {
    Query query(*session_);
    query.SetDatabaseName("zcgl");
    query.SQL.SetText(statement);
    query.ExecSQL();
  }

  Rows Select(const std::string& statement) {
    Query query(*session_);
    query.SetDatabaseName("zcgl");
    query.SQL.SetText(statement);
    query.Open();
    Rows rows;
    while (!query.Eof()) {
      std::vector<std::string> row;
      for (const char* name :
           {"stdcode", "名称", "levels", "price", "count", "ok", "day", "note"}) {
        row.push_back(query.FieldByName(name).AsString());
      }
      rows.push_back(row);
      query.Next();
    }
    return rows;
  }

  void Copy(const std::string& file, const std::string& table) {
    source_->SetTableName(file);
    destination_->SetTableName(table);
    move_.Execute();
  }

  TempFolder folder_;
  std::unique_ptr<SqliteDatabase> sqlite_;
  std::unique_ptr<PostgresDatabase> pg_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<Database> database_;
  std::unique_ptr<Table> source_, destination_;
  BatchMove move_;
};

TEST_P(CopyTest, CreatesTheTableFromTheFileAndAppendsEveryRecord) {
  WriteReferenceFile(folder_.path / "JC_AssetCatalog.DB");
  Run("create table victim (a int)");
  Run("create table JC_AssetCatalog (old int)");
  Run("insert into JC_AssetCatalog values (7)");
  Copy("JC_AssetCatalog.DB", "JC_AssetCatalog");
  // Later statements never quote: the table and its columns answer to unquoted names.
  Rows rows = Select("select * from JC_AssetCatalog order by stdcode");
  ASSERT_EQ(rows.size(), 2u);
  std::vector<std::string> first = {
      "01",     "土地", "1",          "2.5",
      "100000", "1",    "2018-01-01", "一段很长的备注文字，超过了字段头部的长度"};
  EXPECT_EQ(rows[0], first);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"02", "", "", "", "", "", "", ""}));
  Select("select * from victim");  // the hostile field name made a column and nothing else
  EXPECT_THROW(Select("select old from JC_AssetCatalog"), Error);  // replaced
}

TEST_P(CopyTest, AFileThatCannotBeReadLeavesTheDatabaseUntouched) {
  Run("create table sbnm (kept int)");
  Run("insert into sbnm values (1)");
  EXPECT_THROW(Copy("sbnm.DB", "sbnm"), Error);  // missing file
  std::filesystem::path broken = folder_.path / "sbnm.DB";
  WriteReferenceFile(broken);
  std::filesystem::resize_file(broken, 2048 + 60);  // cut inside the first record
  EXPECT_THROW(Copy("sbnm.DB", "sbnm"), Error);     // a record beyond the end of the file
  Query query(*session_);
  query.SetDatabaseName("zcgl");
  query.SQL.SetText("select kept from sbnm");
  query.Open();
  EXPECT_EQ(query.RecordCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, CopyTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

TEST(TableFileFolderTest, SelectAllReadsTheTableFileOfTheFolder) {
  TempFolder folder;
  {
    TableWriter writer = TableWriter::Create((folder.path / "alldatabase.DB").string(),
                                             {{"Alldatabase", FieldType::kAlpha, 30},
                                              {"Username", FieldType::kAlpha, 30},
                                              {"Password1", FieldType::kAlpha, 30}});
    writer.AddRow({Value::Text("qdr_main"), Value::Text("sa"), Value()});
    writer.AddRow({Value::Text("第二套帐"), Value::Text("u2"), Value::Text("p;2")});
    writer.Finish();
  }
  Session session(RealDriver());
  session.SetFolderReader(MakeTableFileFolderReader(nullptr));
  Query query(session);
  query.SetDatabaseName(folder.path.string() + "/");
  query.SQL.Add("select * from alldatabase");
  query.Open();
  std::vector<std::string> seen;
  while (!query.Eof()) {
    seen.push_back(query.FieldByName("alldatabase").AsString() + "|" +
                   query.FieldByName("Username").AsString() + "|" +
                   query.FieldByName("Password1").AsString());
    query.Next();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"qdr_main|sa|", "第二套帐|u2|p;2"}));
  query.SQL.SetText("select Username from alldatabase");
  EXPECT_THROW(query.Open(), Error);
  query.SQL.SetText("select * from nothere");
  EXPECT_THROW(query.Open(), Error);
}

}  // namespace
}  // namespace pdremo::bde
