/*
 * Checks TableWriter, which creates a .DB table and, when a memo field is present, an .MB file
 * beside it. Each test writes rows, then reads them back with TableFile or inspects the raw bytes.
 * Create takes the field specs and WriterOptions, AddRow takes one Value per field, and Finish
 * completes the files; a writer destroyed before Finish leaves no file behind. The tests cover
 * exact read-back of every writable type, header and block words compared with a real table,
 * refusal of bad rows and field lists, streaming of many rows, and header growth.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/paradox/table_file.h"
#include "platform/paradox/table_writer.h"
#include "platform/paradox/tests/test_files.h"

namespace pdremo::paradox {
namespace {

using testing::Get16;
using ::testing::HasSubstr;
using testing::ReadBytes;
using testing::Sample;
using testing::TempDir;

// Takes one Value per field of the cursor's current row, so rows can be compared exactly with the
// values written.
std::vector<Value> ReadRow(RowCursor& rows, std::size_t fields) {
  std::vector<Value> row;
  for (std::size_t i = 0; i < fields; ++i) row.push_back(rows.Value(i));
  return row;
}

// One field of each type the writer accepts, mostly with GBK names. Sizes are given only for the
// alpha, memo and binary fields.
const std::vector<FieldSpec> kEveryType = {
    {"名称", FieldType::kAlpha, 12}, {"数量", FieldType::kNumber},
    {"金额", FieldType::kMoney},     {"S", FieldType::kShort},
    {"I", FieldType::kLong},         {"编号", FieldType::kAutoIncrement},
    {"L", FieldType::kLogical},      {"日期", FieldType::kDate},
    {"T", FieldType::kTime},         {"@", FieldType::kTimestamp},
    {"备注", FieldType::kMemo, 14},  {"B", FieldType::kBinary, 10},
};

TEST(TableWriterTest, EveryWritableTypeReadsBackWithGbkTextAndNulls) {
  TempDir dir;
  // The 3,000-byte memo and the 5,003-byte binary value below are far longer than the 14 and 10
  // bytes their fields take in the record.
  const std::string long_memo = std::string(3000, 'x') + "国有资产管理\r\n结束";
  const std::string binary = std::string("\0\1\2", 3) + std::string(5000, '\xFF');
  // Row 1 holds edge values: −32767 for a short, the largest long, and the last millisecond of a
  // day. Its timestamp is 2020-02-01 plus 3,601,250 ms, which is 01:00:01.250. Row 2 is all NULL.
  const std::vector<std::vector<Value>> rows = {
      {Value::Text("国有资产"), Value::Double(-0.5), Value::Double(1234.56), Value::Integer(-32767),
       Value::Integer(2147483647), Value::Integer(1), Value::Bool(true),
       Value::Date(DayNumber(1996, 5, 4)), Value::Time(86'399'999),
       Value::Timestamp(DayNumber(2020, 2, 1) * 86'400'000.0 + 3'601'250), Value::Text("短"),
       Value::Bytes(binary)},
      std::vector<Value>(12),  // every field NULL
      {Value::Text("ab"), Value::Double(0), Value::Double(-1e300), Value::Integer(0),
       Value::Integer(-2147483647), Value::Integer(7), Value::Bool(false),
       Value::Date(DayNumber(1, 1, 1)), Value::Time(0), Value::Timestamp(86'400'000),
       Value::Text(long_memo), Value::Bytes(std::string(4, '\0'))},
  };
  {
    TableWriter w = TableWriter::Create(dir.Path("T.DB"), kEveryType);
    for (const auto& row : rows) w.AddRow(row);
    w.Finish();
  }
  // The memo field makes the writer create T.MB with the table's own base name.
  ASSERT_TRUE(std::filesystem::exists(dir.Path("T.MB")));
  TableFile table = TableFile::Open(dir.Path("T.DB"));
  ASSERT_EQ(table.fields().size(), kEveryType.size());
  for (std::size_t i = 0; i < kEveryType.size(); ++i) {
    EXPECT_EQ(table.fields()[i].name, kEveryType[i].name);
    EXPECT_EQ(table.fields()[i].type, kEveryType[i].type);
  }
  RowCursor cursor = table.Rows();
  for (const auto& row : rows) {
    ASSERT_TRUE(cursor.Next());
    // Compares Values, so kinds and exact numbers must survive the round trip, not just their
    // text.
    EXPECT_EQ(ReadRow(cursor, row.size()), row);
  }
  EXPECT_FALSE(cursor.Next());

  // The text a database receives.
  EXPECT_EQ(
      testing::ReadAllText(table)[0],
      (testing::TextRow{"国有资产", "-0.5", "1234.56", "-32767", "2147483647", "1", "1",
                        "1996-05-04", "23:59:59.999", "2020-02-01 01:00:01.250", "短", binary}));
  // Timestamp 86,400,000 ms is the start of day 1, 0001-01-01.
  EXPECT_EQ(testing::ReadAllText(table)[2][9], "0001-01-01 00:00:00");
}

// The header fields and block links that the reader checks look as in real files.
TEST(TableWriterTest, FilesLookLikeRealTables) {
  TempDir dir;
  {
    // Each record is 4 bytes of long plus 20 of memo, 24 bytes in all. Only row 0 carries a
    // non-empty memo, of 20 bytes.
    TableWriter w = TableWriter::Create(dir.Path("t.db"),
                                        {{"ID", FieldType::kLong}, {"MEMO", FieldType::kMemo, 20}});
    for (int i = 0; i < 300; ++i) {
      w.AddRow({Value::Integer(i), Value::Text(i == 0 ? std::string(20, 'm') : "")});
    }
    w.Finish();
  }
  const std::string ours = ReadBytes(dir.Path("t.db"));
  // DECIMAL.DB serves as the reference table. Only the offsets listed below are compared with it.
  const std::string real = ReadBytes(Sample("leonhad-paradoxdriver/db/DECIMAL.DB"));  // 7, unkeyed
  // Header size, table type, block size, no encryption, version byte and word, and the
  // constant bytes.
  for (std::size_t at : {0x02, 0x03, 0x04, 0x05, 0x25, 0x26, 0x27, 0x28, 0x39, 0x3E, 0x3F, 0x56,
                         0x58, 0x59, 0x5A, 0x5B, 0x6C, 0x6D}) {
    EXPECT_EQ(ours[at], real[at]) << "offset " << at;
  }
  // The code page word at 0x6A holds 936, the writer's default.
  EXPECT_EQ(Get16(ours, 0x6A), 936u);
  EXPECT_EQ(ours[0x29], 0x03);  // sort order of code page 936, as the real GBK table has
  EXPECT_NE(ours.find(std::string("china\0", 6), 0x78), std::string::npos);
  // 300 rows of 24 bytes: 85 rows per 2 KiB block, 4 blocks chained 1 -> 2 -> 3 -> 4.
  EXPECT_EQ(ours.size(), 0x800u + 4 * 0x800);
  EXPECT_EQ(Get16(ours, 0x0A), 4u);
  EXPECT_EQ(Get16(ours, 0x0C), 4u);
  // Word 0x0E names the first block of the chain and 0x10 the last.
  EXPECT_EQ(Get16(ours, 0x0E), 1u);
  EXPECT_EQ(Get16(ours, 0x10), 4u);
  // Each block links forward to the next and back to the one before, with 0 at both ends.
  for (unsigned block = 1; block <= 4; ++block) {
    std::size_t at = 0x800 * block;
    EXPECT_EQ(Get16(ours, at), block == 4 ? 0 : block + 1);
    EXPECT_EQ(Get16(ours, at + 2), block - 1);
    // Word 4 holds the offset of the block's last record. A full block of 85 rows gives 84 × 24 =
    // 2016. Block 4 holds 300 − 255 = 45 rows, giving 44 × 24 = 1056.
    EXPECT_EQ(Get16(ours, at + 4), (block == 4 ? 300 - 3 * 85 - 1 : 84) * 24u);
  }
  // The .MB header block as in real memo files, apart from the modification count.
  const std::string mb = ReadBytes(dir.Path("t.mb"));
  const std::string real_mb = ReadBytes(Sample("leonhad-paradoxdriver/fields/memo.mb"));
  // Bytes 5 to 0x29 of the header block must equal those of the real memo file.
  EXPECT_EQ(mb.substr(5, 0x25), real_mb.substr(5, 0x25));
  // The .MB file is two 4 KiB blocks, the first being its header block.
  EXPECT_EQ(mb.size(), 2 * 4096u);
}

TEST(TableWriterTest, RefusesAValueThatDoesNotFitAndWritesNothingOfItsRow) {
  TempDir dir;
  const std::vector<FieldSpec> fields = {{"A", FieldType::kAlpha, 4},
                                         {"S", FieldType::kShort},
                                         {"T", FieldType::kTime},
                                         {"N", FieldType::kNumber},
                                         {"M", FieldType::kMemo, 11}};
  // Builds a row that is valid apart from the value under test. By default the short is 1, the
  // time and number are NULL, and the memo is 100 bytes.
  auto row = [](Value a, Value s = Value::Integer(1), Value t = Value(), Value n = Value(),
                Value m = Value::Text(std::string(100, 'm'))) {
    return std::vector<Value>{a, s, t, n, m};
  };
  // Each case breaks one value. "国有资" is 6 GBK bytes against a 4-byte field. −32768 is refused
  // while −32767 is written elsewhere. 86,400,000 ms is one past the day. The last case gives 1
  // value for 5 fields.
  struct Refused {
    std::vector<Value> row;
    const char* says;
  } cases[] = {
      {row(Value::Text("国有资")), "text of 6 bytes is wider than the field"},
      {row(Value::Text("😀")), "text is not in code page 936"},
      {row(Value::Text(std::string("a\0b", 3))), "text holds a NUL"},
      {row(Value::Integer(5)), "a value of another kind"},
      {row(Value::Text("a"), Value::Integer(-32768)), "-32768 is out of range"},
      {row(Value::Text("a"), Value::Integer(1), Value::Time(86'400'000)), "outside the day"},
      {row(Value::Text("a"), Value::Integer(1), Value(), Value::Double(NAN)), "not finite"},
      {{Value()}, "has 1 values for 5 fields"},
  };
  TableWriter w = TableWriter::Create(dir.Path("t.db"), fields);
  // Accepted before any refusal, so each refusal must leave it untouched.
  w.AddRow(row(Value::Text("ok1")));
  for (const Refused& c : cases) {
    try {
      w.AddRow(c.row);
      ADD_FAILURE() << c.says << ": accepted";
    } catch (const Error& e) {
      // Each message begins with the table path and ": ".
      EXPECT_THAT(e.what(), HasSubstr(dir.Path("t.db") + ": "));
      EXPECT_THAT(e.what(), HasSubstr(c.says));
    }
  }
  // The writer stays usable after refusals, and ok2 becomes row 2.
  w.AddRow(row(Value::Text("ok2")));
  w.Finish();
  auto rows = testing::ReadAllText(dir.Path("t.db"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "ok1");
  EXPECT_EQ(rows[1][0], "ok2");
  // ok2 reads back with its own 100-byte memo.
  EXPECT_EQ(rows[1][4], std::string(100, 'm'));
  // Only the two accepted memos reached the .MB file.
  EXPECT_EQ(ReadBytes(dir.Path("t.mb")).size(), 3 * 4096u);
}

TEST(TableWriterTest, RefusesFieldListsThatCannotBeStored) {
  TempDir dir;
  // Refused field lists: type F cannot be written at all; sizes are checked per type, so alpha 0,
  // memo 10 and long 8 fail while memo 11 is accepted elsewhere. Field names must be text of the
  // chosen code page. Five 255-byte alpha fields make a 1,275-byte record, too large for a 1 KiB
  // block.
  struct Refused {
    std::vector<FieldSpec> fields;
    WriterOptions options;
    const char* says;
  } cases[] = {
      {{{"F", FieldType::kFormattedMemo, 10}}, {}, "type F cannot be written"},
      {{{"A", FieldType::kAlpha, 0}}, {}, "size 0 does not fit type A"},
      {{{"M", FieldType::kMemo, 10}}, {}, "size 10 does not fit type M"},
      {{{"I", FieldType::kLong, 8}}, {}, "size 8 does not fit type I"},
      {{{"名", FieldType::kLong}}, testing::Options(2, 1252), "is not text of code page 1252"},
      {{{"I", FieldType::kLong}}, testing::Options(2, 852), "code page 852 is not supported"},
      {{{"A", FieldType::kAlpha, 255},
        {"B", FieldType::kAlpha, 255},
        {"C", FieldType::kAlpha, 255},
        {"D", FieldType::kAlpha, 255},
        {"E", FieldType::kAlpha, 255}},
       testing::Options(1),
       "a record of 1275 bytes does not fit a block of 1024"},
      {{}, {}, "0 fields"},
  };
  for (const Refused& c : cases) {
    try {
      // Create itself must throw; no row is added and Finish is never called.
      TableWriter::Create(dir.Path("t.db"), c.fields, c.options);
      ADD_FAILURE() << c.says << ": accepted";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.says));
    }
  }
}

// Rows stream through one block in memory; the reader reads the result back block by block.
TEST(TableWriterTest, StreamsAHundredThousandRows) {
  TempDir dir;
  {
    TableWriter w = TableWriter::Create(
        dir.Path("big.db"),
        {{"ID", FieldType::kLong}, {"NAME", FieldType::kAlpha, 20}, {"V", FieldType::kNumber}});
    // Each name is 4 GBK bytes for 资产 plus at most 6 digits, within the 20-byte field. i / 4.0 is
    // exact in a double, so the exact equality below holds.
    for (int i = 1; i <= 100'000; ++i) {
      w.AddRow(
          {Value::Integer(i), Value::Text("资产" + std::to_string(i)), Value::Double(i / 4.0)});
    }
    w.Finish();
  }
  TableFile table = TableFile::Open(dir.Path("big.db"));
  EXPECT_EQ(table.record_count(), 100'000u);
  RowCursor rows = table.Rows();
  std::int64_t expected = 0;
  while (rows.Next()) {
    ++expected;
    // ASSERT stops at the first missing or out-of-order row instead of reporting thousands.
    ASSERT_EQ(rows.Value(0).integer(), expected);
    // Text and number are checked only on every 9973rd row, spread over the whole table.
    if (expected % 9973 == 0) {
      EXPECT_EQ(rows.Text(1), "资产" + std::to_string(expected));
      EXPECT_EQ(rows.Value(2).number(), expected / 4.0);
    }
  }
  // Confirms that the last of the 100,000 rows was reached.
  EXPECT_EQ(expected, 100'000);
}

TEST(TableWriterTest, EmptyAndUnfinishedTables) {
  TempDir dir;
  // Finish with no rows still writes a readable table.
  TableWriter::Create(dir.Path("empty.db"), {{"ID", FieldType::kAutoIncrement}}).Finish();
  // An empty table is the 0x800-byte header alone, with first-block word 0.
  EXPECT_EQ(ReadBytes(dir.Path("empty.db")).size(), 0x800u);
  EXPECT_EQ(Get16(ReadBytes(dir.Path("empty.db")), 0x0E), 0u);
  EXPECT_TRUE(testing::ReadAllText(dir.Path("empty.db")).empty());

  {
    TableWriter w = TableWriter::Create(dir.Path("half.db"), {{"M", FieldType::kMemo, 11}});
    w.AddRow({Value::Text("abc")});
  }
  // w was destroyed without Finish, so neither the table nor its memo file is left.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("half.db")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("half.mb")));
}

// Many fields with Chinese names need a header longer than the usual 2 KiB.
TEST(TableWriterTest, AHeaderGrowsForManyFields) {
  TempDir dir;
  std::vector<FieldSpec> fields;
  std::vector<Value> row;
  for (int i = 0; i < 120; ++i) {
    // Each name is 8 GBK bytes for 资产字段 plus up to 3 digits; 120 of them overflow a 2 KiB header.
    fields.push_back({"资产字段" + std::to_string(i), FieldType::kShort});
    row.push_back(Value::Integer(i));
  }
  TableWriter w = TableWriter::Create(dir.Path("wide.db"), fields);
  w.AddRow(row);
  w.Finish();
  // Word 0x02 holds the header size, grown from 0x800 to 0x1000.
  EXPECT_EQ(Get16(ReadBytes(dir.Path("wide.db")), 0x02), 0x1000u);
  TableFile table = TableFile::Open(dir.Path("wide.db"));
  EXPECT_EQ(table.fields()[119].name, "资产字段119");
  // Index 119 is the last field, so every field survived the larger header.
  EXPECT_EQ(testing::ReadAllText(table)[0][119], "119");
}

// A value that a database cannot take as text is reported with its file, row and field.
TEST(TableWriterTest, ValuesWithoutATextFormAreReportedWithTheirPlace) {
  TempDir dir;
  TableWriter w = TableWriter::Create(dir.Path("d.db"), {{"D", FieldType::kDate}});
  // The writer takes day −366 as it is; a missing text form is reported only when the value is
  // read as text.
  w.AddRow({Value::Date(-366)});
  w.Finish();
  TableFile table = TableFile::Open(dir.Path("d.db"));
  RowCursor rows = table.Rows();
  ASSERT_TRUE(rows.Next());
  // The stored value reads back unchanged; only its text is refused.
  EXPECT_EQ(rows.Value(0), Value::Date(-366));
  EXPECT_EQ(CivilFromDayNumber(-366), (CivilDate{-1, 12, 31}));
  try {
    rows.Text(0);
    ADD_FAILURE() << "a date before year 1 has a text form";
  } catch (const FileFormatError& e) {
    EXPECT_EQ(e.file(), dir.Path("d.db"));
    // Record numbers count from 1, and the message names the field as well as the file.
    EXPECT_THAT(e.what(),
                HasSubstr("record 1, field 'D': Date -0001-12-31 is outside the years 1 to 9999"));
  }
}

}  // namespace
}  // namespace pdremo::paradox
