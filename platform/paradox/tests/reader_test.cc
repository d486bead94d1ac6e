/*
 * Checks the table reader against sample tables of several versions, block sizes and code pages,
 * and against a table it writes and then rearranges. Most tests open a table with TableFile::Open,
 * step through its rows with a RowCursor, and compare each value's text through the ReadAllText
 * helper, where nullopt stands for NULL. Other tests cover block chains, blob values kept in the
 * .MB file, refusal of encrypted tables and unknown code pages, the search for the memo file
 * beside a table, and how much the reader asks of its byte source at once and in total.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/paradox/byte_source.h"
#include "platform/paradox/table_file.h"
#include "platform/paradox/table_writer.h"
#include "platform/paradox/tests/test_files.h"

namespace pdremo::paradox {
namespace {

using ::testing::HasSubstr;
using testing::ReadAllText;
using testing::Sample;
using testing::TempDir;
using testing::TextRow;

// Joins each field's type character and size with single spaces. For example, two alpha fields of
// 3 and 20 bytes give "A3 A20". One string then compares the whole field list at once.
std::string Signature(const TableFile& table) {
  std::string s;
  for (const Field& f : table.fields()) {
    if (!s.empty()) s += ' ';
    s += static_cast<char>(f.type) + std::to_string(f.size);
  }
  return s;
}

// A sample table, the header values it must report, and its first row. rows is both the header's
// record count and the number of rows ReadAllText must return.
struct SampleCase {
  const char* file;
  int version;
  int block_size;
  int code_page;
  std::uint32_t rows;
  const char* signature;
  // Compared only when rows is above zero. An empty brace in it stands for a NULL value.
  TextRow first_row;
};

// Versions 3.0 to 7, blocks of 1 to 16 KiB, every code page of the samples; the 3.x tables
// and the one with code page 0 take the default code page (936).
TEST(ReaderSamplesTest, ReadsHeaderAndEveryRowOfEachSample) {
  using S = std::string;
  // Expected alpha values keep their stored trailing blanks: AREACODE.DB's "Egypt" is padded to
  // its 20-byte field. The Y255 value of bytes.db is all 255 stored bytes: 1, NUL, 2, NUL, 3 and
  // then 250 NULs.
  const SampleCase cases[] = {
      {"leonhad-paradoxdriver/areas/AREACODE.DB",
       3,
       1024,
       936,
       239,
       "A3 A3 A20 A21 A4 A55",
       {S("011"), S("20"), S("Egypt") + S(15, ' '), {}, {}, {}}},  // blanks as stored
      {"leonhad-paradoxdriver/areas/STATES.DB",
       3,
       1024,
       936,
       53,
       "A2 A14 A3 A3",
       {S("AK"), S("Alaska"), S("995"), S("999")}},
      {"leonhad-paradoxdriver/fields/date35.db", 4, 2048, 936, 3, "D4", {S("2018-01-01")}},
      {"nilsfr-python-pxlib/LAND.DB",
       9,
       4096,
       865,
       216,
       "A3 A4 A30 A30 A1 A3 A2 N8 N8",
       {S("AFG"), S("SAS"), S("Afghanistan"), S("Afghanistan"), S("#"), S("ISL"), S("AF"),
        S("21765000"), S("634908")}},
      {"leonhad-paradoxdriver/db/GENERAL.DB",
       11,
       2048,
       936,
       3,
       "I4 A25 $8",
       {S("1"), S("Mari"), S("100")}},
      {"leonhad-paradoxdriver/db/ORDERS.DB",
       12,
       2048,
       437,
       224,
       "N8 N8 D4 D4 A7 $8 $8 $8 A6 A7 A3",
       {S("1001"), S("1221"), S("1988-04-03"), S("1988-04-05"), S("UPS"), S("7320"), S("7320"),
        S("0"), S("FOB"), S("Credit"), S("Apr")}},
      {"leonhad-paradoxdriver/geog/tblsttes.DB",
       12,
       16384,
       437,
       58,
       "A2 A50 A30 A14 A255 D4 S2 S2 S2 I4 I4 I4 I4",
       {S("AK"),
        {},
        S("Alaska"),
        S("Juneau"),
        S("1784"),
        S("1959-01-03"),
        S("49"),
        {},
        S("3810"),
        S("570374"),
        S("86050"),
        S("656424"),
        S("1")}},
      {"leonhad-paradoxdriver/db/AREACODES.DB",
       12,
       16384,
       1252,
       370,
       "A5 A3 A157",
       {S("201"), S("NJ"), S("Hackensack, Jersey City (201/551 overlay)")}},
      {"leonhad-paradoxdriver/fields/bytes.db",
       11,
       2048,
       850,
       1,
       "Y255",
       {S("1\0002\0003", 5) + S(250, '\0')}},
      {"leonhad-paradoxdriver/joins/primary.db", 11, 2048, 850, 0, "+4 A50", {}},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.file);
    // Open reads and checks the header. The rows are read later through ReadAllText.
    TableFile table = TableFile::Open(Sample(c.file));
    EXPECT_EQ(table.version(), c.version);
    EXPECT_EQ(table.block_size(), c.block_size);
    EXPECT_EQ(table.code_page(), c.code_page);
    EXPECT_EQ(table.record_count(), c.rows);
    EXPECT_EQ(Signature(table), c.signature);
    // Reads every row, so a bad block anywhere in the table fails here and not only in the first
    // row.
    std::vector<TextRow> rows = ReadAllText(table);
    // ASSERT ends the test on a wrong count, so front() below is never reached with fewer rows
    // than expected.
    ASSERT_EQ(rows.size(), c.rows);
    // primary.db holds no rows, so its empty first_row is never compared.
    if (c.rows > 0) {
      EXPECT_EQ(rows.front(), c.first_row);
    }
  }
}

// Values that an independent decoder found; BCD digits beyond a double's precision that are
// not decimal digits read as zeros.
TEST(ReaderSamplesTest, AgreesWithTheIndependentlyDecodedValues) {
  using S = std::string;
  // kSeries is 111 bytes: eight runs of "01234567890", two more, and a newline. The memo below is
  // 4 × 111 = 444 bytes, plus substr(0, 111), which is a fifth whole copy, making 555 bytes.
  const std::string kSeries =
      "0123456789001234567890012345678900123456789001234567890012345678900123456789001234567890"
      "0123456789001234567890\n";
  // The full text of every row of one sample, in the order the reader returns them.
  struct Expected {
    const char* file;
    std::vector<TextRow> rows;
  } cases[] = {
      {"leonhad-paradoxdriver/fields/bcd.db",
       {{S("1.23"), S("1"), S("0.12299999999999999800000000000000")},
        {S("-1.23"), S("-1"), S("-0.12299999999999999800000000000000")},
        {S("0.00"), {}, S("0.99990000000000001180000000000000")}}},
      {"leonhad-paradoxdriver/fields/date7.db",
       {{S("2018-01-01"), S("10:00:00")},
        {S("2018-02-01"), S("10:30:00")},
        {S("2018-01-02"), S("09:25:25")},
        {{}, S("10:00:00")},
        {S("2018-01-01"), {}}}},
      {"leonhad-paradoxdriver/fields/time.db", {{S("01:00:01")}, {{}}, {S("03:00:03")}}},
      {"leonhad-paradoxdriver/fields/timestamp.db", {{{}}, {S("2020-02-01 01:00:01")}}},
      {"leonhad-paradoxdriver/fields/logical.db", {{S("1")}, {S("0")}, {S("1")}, {S("1")}}},
      {"leonhad-paradoxdriver/fields/long.db", {{S("1"), S("1")}, {S("2"), S("2")}, {S("3"), {}}}},
      {"leonhad-paradoxdriver/db/DECIMAL.DB",
       {{S("-200")},
        {S("-20")},
        {S("-1")},
        {S("1")},
        {S("20")},
        {S("200")},
        {S("200.36")},
        {S("1.37")},
        {S("-1.387")}}},
      {"leonhad-paradoxdriver/db/GENERAL.DB",
       {{S("1"), S("Mari"), S("100")},
        {S("2"), S("Katty"), S("150")},
        {S("333333333"), S("Elizabet"), S("75")}}},
      // A memo of 555 bytes in a shared block of the .MB file, and one within its leader.
      {"leonhad-paradoxdriver/fields/memo.db",
       {{S("1"), kSeries + kSeries + kSeries + kSeries + kSeries.substr(0, 555 - 4 * 111)},
        {S("2"), S("01234567890\n")}}},
  };
  // Compares whole tables, so an extra or missing row fails as well as a wrong value.
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(ReadAllText(Sample(c.file)), c.rows);
  }
  // The path overload with explicit, empty OpenOptions still reads row 2 of logical.db, a false
  // value, as "0".
  EXPECT_EQ(ReadAllText(Sample("leonhad-paradoxdriver/fields/logical.db"), {})[1], TextRow{"0"});
  TableFile logical = TableFile::Open(Sample("leonhad-paradoxdriver/fields/logical.db"));
  // The TextOptions flag spells logical values as words: row 1 holds true.
  EXPECT_EQ(testing::ReadAllText(logical, {.logical_as_words = true})[0], TextRow{"true"});
}

// Blob types: values from the .MB file (shared and single-value blocks) and from the leader;
// graphic and OLE values without their 8-byte prefix.
TEST(ReaderSamplesTest, ReadsBlobValuesFromTheMemoFile) {
  // Expected sizes of one blob field over a table's first rows, in row order. field is the field's
  // index in the row.
  struct Blob {
    const char* file;
    std::size_t field;
    std::vector<std::size_t> sizes;
    ValueKind kind;
    std::string starts_with;
  } cases[] = {
      {"leonhad-paradoxdriver/fields/graphic240.db", 1, {20078}, ValueKind::kBytes, "BM"},
      {"leonhad-paradoxdriver/fields/ole.db", 1, {365920}, ValueKind::kBytes, ""},
      {"leonhad-paradoxdriver/fields/fmemo.db", 1, {169, 726}, ValueKind::kBytes, ""},
      {"leonhad-paradoxdriver/db/CUSTOMER.DB",
       8,
       {32, 518, 318, 56864},
       ValueKind::kText,
       "Small comment"},
  };
  for (const Blob& c : cases) {
    SCOPED_TRACE(c.file);
    TableFile table = TableFile::Open(Sample(c.file));
    // The cursor starts before the first row, so Next must be called before each Value.
    RowCursor rows = table.Rows();
    for (std::size_t size : c.sizes) {
      // Next returns false after the last row. A sizes list longer than the table therefore fails
      // here.
      ASSERT_TRUE(rows.Next());
      Value v = rows.Value(c.field);
      ASSERT_EQ(v.kind(), c.kind);
      // text() gives the stored bytes for both kinds, so its size is the value's length. For
      // graphic240.db that is 20,078 bytes, counted after the 8-byte prefix is dropped.
      EXPECT_EQ(v.text().size(), size);
      // row_number counts from 1, so only the first row's prefix is checked. An empty starts_with
      // matches any value.
      if (rows.row_number() == 1) {
        EXPECT_THAT(v.text(), ::testing::StartsWith(c.starts_with));
      }
    }
  }
  // Norwegian memo text in code page 865, inline and in the .MB file.
  std::vector<TextRow> komment = ReadAllText(Sample("nilsfr-python-pxlib/KOMMENT.DB"));
  // Index 3 of KOMMENT.DB is its memo field. Its non-ASCII letters must come out as the UTF-8 text
  // written here.
  EXPECT_THAT(*komment[0][3], HasSubstr("inkluderer både DNBs"));
  EXPECT_THAT(*komment[5][3], HasSubstr("De Palestinske Områdene"));
}

// KOMMENT.DB, a keyed table, chains 1 -> 20 -> 21 -> ... -> 24 around its free blocks 2 to
// 19: its rows come in key order.
TEST(ReaderSamplesTest, FollowsTheBlockChainAroundFreeBlocks) {
  std::vector<TextRow> rows = ReadAllText(Sample("nilsfr-python-pxlib/KOMMENT.DB"));
  ASSERT_EQ(rows.size(), 59u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // Rows must rise strictly by the first two fields joined and compared as strings. Rows read in
    // file order would break this at block 20.
    EXPECT_LT(*rows[i - 1][0] + *rows[i - 1][1], *rows[i][0] + *rows[i][1]) << "row " << i;
  }
  // Index 7 is the eighth row, so block 1 holds seven rows before the chain jumps past the free
  // blocks.
  EXPECT_EQ(rows[7][1], "KRABA");  // first row of block 20
  EXPECT_EQ(rows[46][1], "LÆRER");
}

// Blocks whose file order differs from their chain order: the rows come in chain order.
TEST(ReaderSamplesTest, ReadsBlocksInChainOrderNotFileOrder) {
  TempDir dir;
  {
    // Each 100-byte alpha record leaves room for 10 rows in a 1 KiB block. The 35 rows therefore
    // fill blocks of 10, 10, 10 and 5.
    TableWriter w =
        TableWriter::Create(dir.Path("t.db"), {{"A", FieldType::kAlpha, 100}}, testing::Options(1));
    for (int i = 1; i <= 35; ++i) w.AddRow({Value::Text(std::to_string(i))});
    w.Finish();  // 10 rows a block: blocks 1 -> 2 -> 3 -> 4 in file order
  }
  const std::string in_order = testing::ReadBytes(dir.Path("t.db"));
  // Block k of the unshuffled file. The header takes the first 0x800 bytes, then come 1 KiB blocks
  // numbered from 1.
  auto block = [&](int k) { return in_order.substr(0x800 + (k - 1) * 1024, 1024); };
  // The file now holds the chain's blocks 1, 4, 2, 3: the chain runs 1 -> 3 -> 4 -> 2.
  std::string shuffled = in_order.substr(0, 0x800) + block(1) + block(4) + block(2) + block(3);
  // Link words of the block at file position at: the next block at offset 0, the previous one at
  // offset 2, and 0 marks an end.
  struct Link {
    std::size_t at;
    unsigned next, prev;
  } links[] = {{1, 3, 0}, {3, 4, 1}, {4, 2, 3}, {2, 0, 4}};
  // Positions 1, 3, 4 and 2 now hold rows 1–10, 11–20, 21–30 and 31–35. Following the links gives
  // 1 to 35, while file order would give 1–10, 31–35, 11–20, 21–30.
  for (const Link& l : links) {
    testing::Set16(shuffled, 0x800 + (l.at - 1) * 1024, l.next);
    testing::Set16(shuffled, 0x800 + (l.at - 1) * 1024 + 2, l.prev);
  }
  // Otherwise the header would still name position 4, now the middle of the chain, as its end.
  testing::Set16(shuffled, 0x10, 2);  // last block of the chain
  testing::WriteBytes(dir.Path("t.db"), shuffled);

  std::vector<TextRow> rows = ReadAllText(dir.Path("t.db"));
  ASSERT_EQ(rows.size(), 35u);
  // Any reader that walks the file in order fails here, at row 11.
  for (int i = 0; i < 35; ++i) EXPECT_EQ(rows[i][0], std::to_string(i + 1));
}

TEST(ReaderSamplesTest, RefusesEncryptedTables) {
  for (const char* file : {"leonhad-paradoxdriver/encrypt/encrypted.db",
                           "leonhad-paradoxdriver/encrypt/encrypted35.db"}) {
    // Open must throw. ADD_FAILURE runs only if it returns.
    try {
      TableFile::Open(Sample(file));
      ADD_FAILURE() << file << " was opened";
    } catch (const FileFormatError& e) {
      // The error carries the exact path that Open was given.
      EXPECT_EQ(e.file(), Sample(file));
      EXPECT_THAT(e.what(), HasSubstr("encrypted"));
    }
  }
}

// ROMAN8.db stores code page 0, so its text is decoded with OpenOptions::default_code_page. That
// option is 936 unless the caller sets it.
TEST(ReaderSamplesTest, TextWithoutACodePageUsesTheConfiguredDefault) {
  // Code page word 0: the bytes EB F8 BE F4.
  const std::string roman8 = Sample("leonhad-paradoxdriver/db/ROMAN8.db");
  // The expected value is the UTF-8 result, written as raw bytes.
  EXPECT_EQ(ReadAllText(roman8)[0][0], "\xE6\xBB\x95\xE7\x88\xB5");  // GBK by default
  EXPECT_EQ(ReadAllText(roman8, {.default_code_page = 1252})[0][0], "ëø¾ô");
  // A version 3 table also takes the configured default, 850 here, as its code_page.
  EXPECT_EQ(
      TableFile::Open(Sample("leonhad-paradoxdriver/areas/STATES.DB"), {.default_code_page = 850})
          .code_page(),
      850);
  // An unsupported default is refused at Open, and the message names the code page.
  try {
    TableFile::Open(roman8, {.default_code_page = 1251});
    ADD_FAILURE() << "unknown code page accepted";
  } catch (const FileFormatError& e) {
    EXPECT_THAT(e.what(), HasSubstr("code page 1251"));
  }
}

TEST(ReaderSamplesTest, FindsTheMemoFileWhateverTheCaseOfItsExtension) {
  TempDir dir;
  const std::string db = testing::ReadBytes(Sample("leonhad-paradoxdriver/fields/memo.db"));
  const std::string mb = testing::ReadBytes(Sample("leonhad-paradoxdriver/fields/memo.mb"));
  testing::WriteBytes(dir.Path("Notes.DB"), db);
  testing::WriteBytes(dir.Path("Notes.mB"), mb);
  testing::WriteBytes(dir.Path("notes.MB"), "");  // another base name: not beside Notes.DB
  // Both memo rows read, which shows the reader used Notes.mB and not the empty file.
  EXPECT_EQ(ReadAllText(dir.Path("Notes.DB")).size(), 2u);

  // A memo table with no .MB beside it is refused at Open. The error names the .DB path and
  // mentions .MB.
  testing::WriteBytes(dir.Path("Alone.db"), db);
  try {
    TableFile::Open(dir.Path("Alone.db"));
    ADD_FAILURE() << "opened without its .MB file";
  } catch (const FileFormatError& e) {
    EXPECT_EQ(e.file(), dir.Path("Alone.db"));
    EXPECT_THAT(e.what(), HasSubstr(".MB"));
  }
}

// Counts what the reader asks of its file.
class CountingSource : public ByteSourceWrapper {
 public:
  // Both counters belong to the caller and must outlive the source. Each ReadAt updates them
  // before passing the request to the wrapped source.
  CountingSource(std::unique_ptr<ByteSource> target, std::size_t* largest, std::uint64_t* total)
      : ByteSourceWrapper(std::move(target)), largest_(largest), total_(total) {}
  void ReadAt(std::uint64_t offset, std::span<char> out) override {
    *largest_ = std::max(*largest_, out.size());
    *total_ += out.size();
    ByteSourceWrapper::ReadAt(offset, out);
  }

 private:
  // Largest single read seen, in bytes.
  std::size_t* largest_;
  // Sum of all bytes requested.
  std::uint64_t* total_;
};

TEST(ReaderSamplesTest, ReadsOneBlockAtATime) {
  // Its 8 blocks of 16 KiB make any read larger than a block, or any block read twice, show up in
  // the counters.
  const std::string path = Sample("leonhad-paradoxdriver/geog/County.DB");  // 8 blocks of 16 KiB
  std::size_t largest = 0;
  std::uint64_t total = 0;
  TableFile table = TableFile::Open(
      std::make_unique<CountingSource>(OpenFileSource(path), &largest, &total), nullptr);
  RowCursor rows = table.Rows();
  std::uint64_t count = 0;
  while (rows.Next()) ++count;
  EXPECT_EQ(count, 3218u);
  // No single request is larger than one block.
  EXPECT_LE(largest, 16384u);
  // The total may exceed the file's size by only 4 KiB. That leaves no room to read any 16 KiB
  // block a second time.
  EXPECT_LE(total, testing::ReadBytes(path).size() + 4096);
}

}  // namespace
}  // namespace pdremo::paradox
