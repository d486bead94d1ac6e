// The real pdremo, headless, on a fresh sample installation whose package holds a reference
// table file that reads whole but holds a value that the copy into the account sets cannot
// send. Such a file would leave every account set marked upgraded without its table, for good,
// so the start-up refuses it before anything changes, naming the file, the record and the field.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/paradox/table_writer.h"
#include "platform/vcl/application.h"
#include "tools/tests/installation.h"

namespace pdremo::tools::testing {
namespace {

namespace fs = std::filesystem;
using paradox::FieldType;
using paradox::TableWriter;
using paradox::Value;

// A time of day as a record stores it: big-endian with the sign bit flipped.
std::string StoredTime(std::uint32_t ms) {
  const std::uint32_t raw = ms ^ 0x8000'0000u;
  return {static_cast<char>(raw >> 24), static_cast<char>(raw >> 16), static_cast<char>(raw >> 8),
          static_cast<char>(raw)};
}

// classgk.DB with a time of day after its fields, 24:00:00.000 in the first record: the writer
// stores no such time, so its bytes are put in place of 08:00.
void WriteClassgkWithTheTime24Hours(const fs::path& file) {
  {
    TableWriter writer = TableWriter::Create(file.string(), {{"id", FieldType::kLong},
                                                             {"xnh", FieldType::kAlpha, 10},
                                                             {"grade", FieldType::kLong},
                                                             {"classid", FieldType::kLong},
                                                             {"classname", FieldType::kAlpha, 40},
                                                             {"kssj", FieldType::kTime}});
    for (int i = 1; i <= 3; ++i) {
      writer.AddRow({Value::Integer(i), Value::Text("2009"), Value::Integer(1),
                     Value::Integer(100 + i), Value::Text("一年级" + std::to_string(i) + "班"),
                     Value::Time(8 * 3'600'000)});
    }
    writer.Finish();
  }
  std::string bytes = Installation::ReadFile(file);
  // Header of 0x800 bytes, the first block's own 6, then the fields before kssj: 4+10+4+4+40.
  const std::size_t at = 0x800 + 6 + 62;
  ASSERT_EQ(bytes.substr(at, 4), StoredTime(8 * 3'600'000));
  bytes.replace(at, 4, StoredTime(86'400'000));
  Put(file, bytes);
}

TEST(PackageValuesTest, ATableFileWithAValueTheCopyCannotSendIsRefusedBeforeAnythingChanges) {
  PDREMO_SKIP_WITHOUT_PG();
  Installation sample;
  const Sample& s = sample.sample();
  ASSERT_FALSE(sample.Upgraded(sample.main()));
  const fs::path file = s.package() / "classgk.DB";
  const std::string good = Installation::ReadFile(file);
  WriteClassgkWithTheTime24Hours(file);
  std::vector<DatabaseState> databases;
  for (const AccountSet& set : sample.databases()) databases.push_back(sample.State(set));
  const auto before = TreeSnapshot(s.folder());

  Installation::Outcome run = sample.Run(std::chrono::seconds(60));
  EXPECT_EQ(run.exit_code, vcl::kExitAfterErrorBox);
  EXPECT_EQ(run.out, "");
  // The error box names the file on a line of its own, with the record and the field.
  std::istringstream lines(run.err);
  std::vector<std::string> named;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(file.string() + ": ")) named.push_back(line);
  }
  ASSERT_EQ(named.size(), 1u) << run.err;
  EXPECT_TRUE(named[0].ends_with(": record 1, field 'kssj': Time 24:00:00.000 is outside the day"))
      << named[0];
  EXPECT_EQ(TreeSnapshot(s.folder()), before);
  for (std::size_t i = 0; i < databases.size(); ++i) {
    SCOPED_TRACE(sample.databases()[i].dsn);
    ExpectSameState(sample.State(sample.databases()[i]), databases[i]);
  }

  // With the package's own file back, one run makes the table in every account set.
  Put(file, good);
  run = sample.Run();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const AccountSet& set : sample.databases()) {
    EXPECT_TRUE(sample.Upgraded(set)) << set.dsn;
    EXPECT_EQ(sample.Query(set, "select count(*) from classgk"), (Rows{{"3"}})) << set.dsn;
  }
}

}  // namespace
}  // namespace pdremo::tools::testing
