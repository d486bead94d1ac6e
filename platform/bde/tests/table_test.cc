// The table-file copy into real engines, and the folder reader over table files.
#include "platform/bde/table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/bde/database.h"
#include "platform/bde/query.h"
#include "platform/odbc/testing/recording_driver.h"
#include "platform/odbc/testing/test_databases.h"
#include "platform/paradox/table_writer.h"
#include "platform/win/testing/temp_dir.h"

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
    session_->SetPathResolver([this](std::string_view name) { return folder_ / name; });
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

  win::testing::TempDir folder_;
  std::unique_ptr<SqliteDatabase> sqlite_;
  std::unique_ptr<PostgresDatabase> pg_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<Database> database_;
  std::unique_ptr<Table> source_, destination_;
  BatchMove move_;
};

TEST_P(CopyTest, CreatesTheTableFromTheFileAndAppendsEveryRecord) {
  WriteReferenceFile(fs::path(folder_ / "JC_AssetCatalog.DB"));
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
  std::filesystem::path broken = fs::path(folder_ / "sbnm.DB");
  WriteReferenceFile(broken);
  std::filesystem::resize_file(broken, 2048 + 60);  // cut inside the first record
  EXPECT_THROW(Copy("sbnm.DB", "sbnm"), Error);     // a record beyond the end of the file
  Query query(*session_);
  query.SetDatabaseName("zcgl");
  query.SQL.SetText("select kept from sbnm");
  query.Open();
  EXPECT_EQ(query.RecordCount(), 1u);
}

// Rows of the test file of the larger copies: text that an array literal or a statement must
// carry intact, long memo values now and then, bytes of every kind, NULLs.
constexpr int kManyRows = 12345;

std::vector<Value> ManyRowsRow(int i) {
  static const char* const kTexts[] = {"a\"b",       "back\\slash", "{braces},commas", "NULL",
                                       "  blanks  ", "中文，全角",  "'single'",        "x"};
  std::string memo = "备注" + std::to_string(i);
  if (i % 1000 == 0) memo += std::string(200'000, 'm');  // fewer rows per execution
  std::string bytes{'\0', '\\', '"', static_cast<char>(0xFF), static_cast<char>(i % 256)};
  return {Value::Integer(i),
          i % 7 == 0 ? Value() : Value::Text(kTexts[i % 8]),
          Value::Text(memo),
          Value::Bytes(bytes),
          Value::Date(paradox::DayNumber(2000, 1, 1) + i),
          Value::Double(i + 0.25),
          Value::Bool(i % 2 == 0)};
}

void WriteManyRows(const fs::path& file, int rows) {
  TableWriter writer = TableWriter::Create(file.string(), {{"id", FieldType::kLong},
                                                           {"txt", FieldType::kAlpha, 30},
                                                           {"memo", FieldType::kMemo, 20},
                                                           {"bin", FieldType::kBinary, 10},
                                                           {"day", FieldType::kDate},
                                                           {"amount", FieldType::kNumber},
                                                           {"flag", FieldType::kLogical}});
  for (int i = 1; i <= rows; ++i) writer.AddRow(ManyRowsRow(i));
  writer.Finish();
}

// Every value of the larger copy comes back as written, in the file's order, across batches,
// statements of many rows, and executions cut short by long values.
TEST_P(CopyTest, CopiesManyRowsWithEveryValueIntact) {
  WriteManyRows(fs::path(folder_ / "many.DB"), kManyRows);
  Copy("many.DB", "many");
  const std::string hex = pg_ ? "encode(bin, 'hex')" : "lower(hex(bin))";
  Query query(*session_);
  query.SetDatabaseName("zcgl");
  query.SQL.SetText("select id, txt, memo, " + hex + " as h, day, amount, flag from many");
  query.Open();
  int expected_id = 1;
  for (; !query.Eof(); query.Next(), ++expected_id) {
    SCOPED_TRACE(expected_id);
    std::vector<Value> row = ManyRowsRow(expected_id);
    ASSERT_EQ(query.FieldByName("id").AsString(), std::to_string(expected_id));
    EXPECT_EQ(query.FieldByName("txt").IsNull(), row[1].is_null());
    if (!row[1].is_null()) {
      EXPECT_EQ(query.FieldByName("txt").AsString(), row[1].text());
    }
    EXPECT_EQ(query.FieldByName("memo").AsString(), row[2].text());
    EXPECT_EQ(query.FieldByName("h").AsString(),
              "005c22ff" + std::string(1, "0123456789abcdef"[(expected_id % 256) >> 4]) +
                  "0123456789abcdef"[expected_id % 16]);
    EXPECT_EQ(query.FieldByName("day").AsString(), row[4].ToText());
    EXPECT_EQ(std::stod(query.FieldByName("amount").AsString()), expected_id + 0.25);
    EXPECT_EQ(query.FieldByName("flag").AsString(), expected_id % 2 == 0 ? "1" : "0");
  }
  EXPECT_EQ(expected_id, kManyRows + 1);
}

// A copy that fails after batches went in leaves the earlier table as it was, whether the file
// breaks off or the engine refuses a batch; the reading of the file stops with it.
TEST_P(CopyTest, AFailureHalfwayLeavesTheEarlierTable) {
  WriteManyRows(fs::path(folder_ / "many.DB"), kManyRows);
  const std::uintmax_t size = fs::file_size(fs::path(folder_ / "many.DB"));
  Run("create table many (kept int)");
  Run("insert into many values (1)");
  auto kept = [&] {
    Query query(*session_);
    query.SetDatabaseName("zcgl");
    query.SQL.SetText("select kept from many");
    query.Open();
    return query.RecordCount();
  };

  fs::resize_file(fs::path(folder_ / "many.DB"), size * 3 / 5);
  EXPECT_THROW(Copy("many.DB", "many"), FileFormatError);
  EXPECT_EQ(kept(), 1u);
  EXPECT_FALSE(database_->InTransaction());

  // The same copy through a driver that refuses the second batch.
  WriteManyRows(fs::path(folder_ / "many.DB"), kManyRows);
  odbc::testing::StatementLog log;
  odbc::testing::RecordingDriver refusing(log, "bde", &RealDriver());
  int batches = 0;
  log.FailWhen([&](const odbc::testing::RecordedStatement& s) {
    return s.kind == odbc::testing::StatementKind::kBatch && ++batches == 2;
  });
  Session session(refusing);
  session.SetPathResolver([this](std::string_view name) { return folder_ / name; });
  Database database(session);
  database.SetDatabaseName("zcgl");
  database.SetAliasName(database_->AliasName());
  Table source(session), destination(session);
  source.SetTableName("many.DB");
  destination.SetDatabaseName("zcgl");
  destination.SetTableName("many");
  BatchMove move;
  move.Source = &source;
  move.Destination = &destination;
  EXPECT_THROW(move.Execute(), odbc::DatabaseError);
  EXPECT_EQ(batches, 2);
  EXPECT_EQ(kept(), 1u);

  // Inside the database's transaction the failed copy undoes itself alone: the transaction
  // stays open with what came before it.
  database_->StartTransaction();
  Run("insert into many values (2)");
  fs::resize_file(fs::path(folder_ / "many.DB"), size * 3 / 5);
  EXPECT_THROW(Copy("many.DB", "many"), FileFormatError);
  EXPECT_TRUE(database_->InTransaction());
  Run("insert into many values (3)");
  database_->Commit();
  EXPECT_EQ(kept(), 3u);
}

// The bytes of a value as a record stores it: big-endian with the sign bit flipped.
std::string StoredInteger(std::int32_t value) {
  const std::uint32_t raw = static_cast<std::uint32_t>(value) ^ 0x8000'0000u;
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(raw >> (24 - 8 * i));
  return bytes;
}

std::string StoredDouble(double value) {
  std::uint64_t raw = std::bit_cast<std::uint64_t>(value);
  raw = (raw >> 63) ? ~raw : raw | (std::uint64_t{1} << 63);
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(raw >> (56 - 8 * i));
  return bytes;
}

// Values in the second record of a file of two that the copy cannot send (the writer stores
// none of them, so the bytes are put in place), and the last of each range that it can: the
// check of the file and the copy into each engine refuse the same values with the same
// error, naming the file, the record and the field, and take the others.
TEST_P(CopyTest, TheCheckAndTheCopyRefuseTheSameValues) {
  constexpr double kMsPerDay = 86'400'000;
  constexpr double kYear10000 = 3'652'060 * kMsPerDay;
  struct Case {
    FieldType type;
    std::string stored;     // the field's bytes in the second record
    std::string refusal;    // the reason after the place; empty when the value is taken
    std::string text = {};  // what a value that is taken reads back as, when it is compared
  } cases[] = {
      {FieldType::kTime, StoredInteger(86'400'000), "Time 24:00:00.000 is outside the day"},
      {FieldType::kTime, StoredInteger(-1), "Time -00:00:00.001 is outside the day"},
      {FieldType::kTime, StoredInteger(86'399'999), "", "23:59:59.999"},
      {FieldType::kDate, StoredInteger(0), "Date 0000-12-31 is outside the years 1 to 9999"},
      {FieldType::kDate, StoredInteger(3'652'060),
       "Date 10000-01-01 is outside the years 1 to 9999"},
      {FieldType::kDate, StoredInteger(3'652'059), "", "9999-12-31"},
      {FieldType::kTimestamp, StoredDouble(kMsPerDay - 1),
       "Timestamp 0000-12-31 23:59:59.999 is outside the years 1 to 9999"},
      {FieldType::kTimestamp, StoredDouble(kYear10000),
       "Timestamp 10000-01-01 00:00:00.000 is outside the years 1 to 9999"},
      {FieldType::kTimestamp, StoredDouble(NAN), "Timestamp nan is not finite"},
      {FieldType::kTimestamp, StoredDouble(kYear10000 - 1), "", "9999-12-31 23:59:59.999"},
      {FieldType::kNumber, StoredDouble(INFINITY), "Number inf is not finite"},
      {FieldType::kMoney, StoredDouble(NAN), "Number nan is not finite"},
      {FieldType::kNumber, StoredDouble(-1.7976931348623157e308), ""},
      {FieldType::kLogical, std::string("\x55"), "logical byte 0x55 is neither true nor false"},
  };
  const std::string path = folder_ / "vals.DB";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.type)) + " " + c.refusal + c.text);
    {
      TableWriter writer =
          TableWriter::Create(path, {{"name", FieldType::kAlpha, 10}, {"Kssj", c.type}});
      const Value taken = c.type == FieldType::kTime        ? Value::Time(0)
                          : c.type == FieldType::kDate      ? Value::Date(1)
                          : c.type == FieldType::kTimestamp ? Value::Timestamp(kMsPerDay)
                          : c.type == FieldType::kLogical   ? Value::Bool(true)
                                                            : Value::Double(0);
      writer.AddRow({Value::Text("first"), taken});
      writer.AddRow({Value::Text("second"), taken});
      writer.Finish();
    }
    std::string bytes = win::testing::ReadFile(path);
    auto u16 = [&](std::size_t at) {
      return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    // The first block starts after the header with 6 bytes of its own; the field after "name".
    bytes.replace(u16(0x02) + 6 + u16(0x00) + 10, c.stored.size(), c.stored);
    win::testing::WriteFile(path, bytes);
    Run("drop table if exists vals");
    Run("create table vals (kept int)");
    Run("insert into vals values (1)");

    Table check(*session_);
    check.SetTableName("vals.DB");
    if (c.refusal.empty()) {
      EXPECT_NO_THROW(check.CheckReadable());
      ASSERT_NO_THROW(Copy("vals.DB", "vals"));
      if (!c.text.empty()) {
        Query query(*session_);
        query.SetDatabaseName("zcgl");
        query.SQL.SetText("select kssj from vals where name = 'second'");
        query.Open();
        EXPECT_EQ(query.FieldByName("kssj").AsString(), c.text);
      }
      continue;
    }
    const std::string error = path + ": record 2, field 'Kssj': " + c.refusal;
    try {
      check.CheckReadable();
      ADD_FAILURE() << "the check took it";
    } catch (const FileFormatError& e) {
      EXPECT_EQ(e.file(), path);
      EXPECT_EQ(std::string(e.what()), error);
    }
    try {
      Copy("vals.DB", "vals");
      ADD_FAILURE() << "the copy took it";
    } catch (const FileFormatError& e) {
      EXPECT_EQ(std::string(e.what()), error);
    }
    Query query(*session_);
    query.SetDatabaseName("zcgl");
    query.SQL.SetText("select kept from vals");
    query.Open();
    EXPECT_EQ(query.RecordCount(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, CopyTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

TEST(TableFileFolderTest, SelectAllReadsTheTableFileOfTheFolder) {
  win::testing::TempDir folder;
  {
    TableWriter writer = TableWriter::Create((fs::path(folder / "alldatabase.DB")).string(),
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
  query.SetDatabaseName(folder.path() + "/");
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
