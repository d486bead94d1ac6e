/*
 * Checks that the reader turns each kind of damage to a table or its .MB file into a
 * FileFormatError that names the damaged file and locates the fault. TableWriter makes a
 * known-good table whose bytes are kept. Each case damages fresh copies, and ReadEverything opens
 * them and decodes every value of every row. Two more tests check that a broken chain fails again
 * on every later Next, and that a FIFO or a device given as a table file is refused when opened.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/base/error.h"
#include "platform/paradox/table_file.h"
#include "platform/paradox/table_writer.h"
#include "platform/paradox/tests/test_files.h"

namespace pdremo::paradox {
namespace {

using testing::Get16;
using ::testing::HasSubstr;
using testing::ReadBytes;
using testing::Set16;
using testing::TempDir;
using testing::WriteBytes;

// File offsets of blocks 1 to 3 with the 0x800-byte header and 1 KiB blocks: block k starts at
// 0x800 + (k - 1) * 0x400.
constexpr std::size_t kBlock1 = 0x800, kBlock2 = 0xC00, kBlock3 = 0x1000;
constexpr std::size_t kRecordSize = 39;  // A20 + I4 + M15

// 60 rows in three 1 KiB blocks (26, 26, 8 rows); row 1 keeps its memo in the .MB file.
void MakeTable(const std::string& path) {
  TableWriter w = TableWriter::Create(
      path,
      {{"name", FieldType::kAlpha, 20}, {"n", FieldType::kLong}, {"memo", FieldType::kMemo, 15}},
      testing::Options(1));
  for (int i = 1; i <= 60; ++i) {
    // Only row 1's 29-byte memo exceeds the 5-byte leader of M15, so the .MB file holds one value,
    // at 0x1000; the other memos are empty and stored as NULL.
    w.AddRow({Value::Text("row " + std::to_string(i)), Value::Integer(i),
              Value::Text(i == 1 ? "a memo longer than its leader" : "")});
  }
  w.Finish();
}

// Reads every value of every row; the first failure escapes.
void ReadEverything(const std::string& path) {
  TableFile table = TableFile::Open(path);
  RowCursor rows = table.Rows();
  while (rows.Next()) {
    // Value decodes at the call, so this reaches field and memo faults that Next alone would not.
    for (std::size_t i = 0; i < table.fields().size(); ++i) (void)rows.Value(i);
  }
}

// damage edits the good bytes in place; says is a substring that the error message must contain.
struct Corruption {
  const char* name;
  std::function<void(std::string& db, std::string& mb)> damage;
  bool in_memo_file;  // the error names the .MB file
  const char* says;
};

TEST(CorruptFileTest, EachFaultGivesAClearErrorNamingTheFile) {
  const Corruption cases[] = {
      {"truncated header", [](std::string& db, std::string&) { db.resize(0x40); }, false,
       "truncated: 64 bytes is shorter than a table header"},
      {"header longer than the file", [](std::string& db, std::string&) { db.resize(0x600); },
       false, "truncated: the header of 2048 bytes runs past the end of the file"},
      {"field names past the header",
       [](std::string& db, std::string&) {
         Set16(db, 0x02, 0x78 + 6 * 3 + 4 + 261 + 4);  // ends inside the first name
       },
       false, "truncated: the field names run past the header"},
      {"not a table file", [](std::string& db, std::string&) { db[0x04] = 1; }, false,
       "not a table file (file type 1)"},
      {"unknown field type", [](std::string& db, std::string&) { db[0x78 + 2] = 0x07; }, false,
       "field 2 has the unknown type code 0x07"},
      {"record size", [](std::string& db, std::string&) { Set16(db, 0x00, 40); }, false,
       "record size 40 does not match its fields (39 bytes)"},
      {"first block outside the table", [](std::string& db, std::string&) { Set16(db, 0x0E, 9); },
       false, "bad block link: the header leads to block 9, outside the table's 3 blocks"},
      {"link outside the table", [](std::string& db, std::string&) { Set16(db, kBlock2, 4); },
       false, "bad block link: block 2 leads to block 4, outside the table's 3 blocks"},
      {"cycle", [](std::string& db, std::string&) { Set16(db, kBlock3, 2); }, false,
       "bad block link: block 3 leads back to block 2 (a cycle)"},
      {"block beyond the end", [](std::string& db, std::string&) { db.resize(kBlock2 + 4); }, false,
       "truncated: block 2 (linked from block 1) lies beyond the end of the file"},
      {"record beyond the end",
       [](std::string& db, std::string&) { db.resize(kBlock3 + 6 + 5 * kRecordSize - 1); }, false,
       "truncated: record 5 of block 3 lies beyond the end of the file"},
      {"bad last-record offset", [](std::string& db, std::string&) { Set16(db, kBlock2 + 4, 7); },
       false, "block 2 states the last-record offset 7, which does not fit its records"},
      {"fewer rows than the header",
       [](std::string& db, std::string&) { Set16(db, kBlock1 + 4, 24 * kRecordSize); }, false,
       "the block chain holds 59 rows but the header states 60"},
      {"text not in the code page",
       [](std::string& db, std::string&) {
         db[kBlock1 + 6] = '\x81';  // a lead byte without its trail byte
         db[kBlock1 + 7] = '\0';
       },
       false, "record 1, field 'name': text is not valid in code page 936"},
      {"blob beyond the .MB file",
       [](std::string& db, std::string&) { db[kBlock1 + 6 + 20 + 4 + 5 + 2] = 0x40; }, true,
       "record 1, field 'memo': the value at 0x401000: lies beyond the end of the file"},
      {"blob length differs", [](std::string&, std::string& mb) { mb[0x1000 + 3] = 5; }, true,
       "its block holds 5 bytes, the record states 29"},
      {"blob in a free block", [](std::string&, std::string& mb) { mb[0x1000] = 4; }, true,
       "the pointer leads to a block of type 4"},
  };
  TempDir dir;
  MakeTable(dir.Path("good.db"));
  const std::string good_db = ReadBytes(dir.Path("good.db"));
  const std::string good_mb = ReadBytes(dir.Path("good.mb"));
  // The good files must read through, so that each failure below comes from its own damage.
  ASSERT_NO_THROW(ReadEverything(dir.Path("good.db")));
  ASSERT_EQ(Get16(good_db, kBlock3), 0u);  // block 3 ends the chain

  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh copies, so damage from one case never reaches the next.
    std::string db = good_db, mb = good_mb;
    c.damage(db, mb);
    WriteBytes(dir.Path("bad.db"), db);
    WriteBytes(dir.Path("bad.mb"), mb);
    // An exception of another type escapes the try block and fails the test.
    try {
      ReadEverything(dir.Path("bad.db"));
      ADD_FAILURE() << "no error";
    } catch (const FileFormatError& e) {
      EXPECT_EQ(e.file(), dir.Path(c.in_memo_file ? "bad.mb" : "bad.db"));
      EXPECT_THAT(e.what(), HasSubstr(c.says));
    }
  }
}

TEST(CorruptFileTest, ABrokenChainKeepsFailing) {
  TempDir dir;
  MakeTable(dir.Path("t.db"));
  std::string db = ReadBytes(dir.Path("t.db"));
  // Block 2 now links back to block 1: the 52 rows of blocks 1 and 2 are read, then the cycle is
  // reported.
  Set16(db, kBlock2, 1);
  WriteBytes(dir.Path("t.db"), db);
  TableFile table = TableFile::Open(dir.Path("t.db"));
  RowCursor rows = table.Rows();
  int read = 0;
  auto read_all = [&] {
    while (rows.Next()) ++read;
  };
  EXPECT_THROW(read_all(), FileFormatError);
  EXPECT_EQ(read, 52);
  // The fault is kept, so a later Next throws again instead of returning false.
  EXPECT_THROW(rows.Next(), FileFormatError);
  // After the failure there is no current row.
  EXPECT_THROW(rows.Value(0), std::out_of_range);
}

// A named pipe or a device in place of a table file is refused at once, not waited on or read.
TEST(CorruptFileTest, AFileThatIsNoRegularFileIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.Path("pipe.db").c_str(), 0644), 0);
  // Read as a table file, /dev/zero would yield zeros without end.
  ASSERT_EQ(symlink("/dev/zero", dir.Path("zero.db").c_str()), 0);
  alarm(60);  // a table file that is waited on ends the test here instead of hanging it
  for (const char* name : {"pipe.db", "zero.db"}) {
    try {
      TableFile::Open(dir.Path(name));
      ADD_FAILURE() << name << " was opened";
    } catch (const Error& e) {
      // The message must be exactly the path followed by this reason.
      EXPECT_EQ(std::string(e.what()), dir.Path(name) + ": not a regular file");
    }
  }
  alarm(0);
}

}  // namespace
}  // namespace pdremo::paradox
