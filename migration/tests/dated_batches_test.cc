// The dated batches and the identifier and row-version batch on a recording engine: every
// statement in order, with the points where the window processes its messages, against the
// reviewed sequences in expected/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "migration/tests/form_fixture.h"

namespace pdremo {
namespace {

using odbc::testing::RecordedStatement;
using odbc::testing::StatementKind;
using testing::FormFixture;
using Records = std::vector<std::string>;

// Records of an expected file: after its first line, each "@@ <kind>" line begins a record and
// the lines up to the next one are the statement text (each line ends in CR, then LF).
Records ReadExpected(const std::string& name) {
  std::filesystem::path path = std::filesystem::path(PDREMO_EXPECTED_DIR) / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::string line;
  std::getline(in, line);  // the format line
  Records records;
  while (std::getline(in, line)) {
    if (line.starts_with("@@ ")) {
      records.push_back(line + "\n");
    } else if (!records.empty()) {
      records.back() += line + "\n";
    }
  }
  return records;
}

// The statements of the log as records, with a messages record wherever the window processed
// its messages.
Records Recorded(FormFixture& f) {
  const std::vector<RecordedStatement>& statements = f.log().statements();
  const std::vector<std::size_t>& points = f.message_points();
  Records records;
  std::size_t point = 0;
  for (std::size_t i = 0; i <= statements.size(); ++i) {
    for (; point < points.size() && points[point] == i; ++point) records.push_back("@@ messages\n");
    if (i == statements.size()) break;
    const char* kind = statements[i].kind == StatementKind::kOpen      ? "@@ probe\n"
                       : statements[i].kind == StatementKind::kExecute ? "@@ run\n"
                                                                       : "@@ batch\n";
    records.push_back(kind + statements[i].text);
  }
  return records;
}

// Names the first record that differs instead of printing hundreds of them.
void ExpectSameRecords(const Records& actual, const Records& expected) {
  std::size_t n = std::min(actual.size(), expected.size());
  std::size_t i =
      std::mismatch(actual.begin(), actual.begin() + n, expected.begin()).first - actual.begin();
  if (i == n && actual.size() == expected.size()) return;
  ADD_FAILURE() << "first difference at record " << i << " of " << actual.size() << " (expected "
                << expected.size()
                << ")\n  actual:   " << (i < actual.size() ? actual[i] : "(none)")
                << "\n  expected: " << (i < expected.size() ? expected[i] : "(none)");
}

enum class Probes { kFail, kSucceed, kFailButRowsMissing };

struct SequenceCase {
  const char* expected_file;
  void (Tfrm_dremo::*batch)();
  Probes probes;
  bool escapes;
};

class BatchSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(BatchSequenceTest, IssuesTheReviewedSequence) {
  const SequenceCase& c = GetParam();
  FormFixture f;
  if (c.probes == Probes::kFail) f.FailProbes();
  if (c.probes == Probes::kFailButRowsMissing) {
    // The row probes of sysdata open on an empty result; every other probe fails.
    f.log().FailWhen([](const RecordedStatement& s) {
      return s.kind == StatementKind::kOpen && !s.text.starts_with("select * from sysdata ");
    });
  }
  if (c.escapes) {
    EXPECT_THROW((f.form().*c.batch)(), Error);
  } else {
    EXPECT_NO_THROW((f.form().*c.batch)());
  }
  ExpectSameRecords(Recorded(f), ReadExpected(c.expected_file));
}

INSTANTIATE_TEST_SUITE_P(
    All, BatchSequenceTest,
    ::testing::Values(
        // The unguarded row probe of sysdata fails: the batch ends there and the failure escapes.
        SequenceCase{"upgrade_20090403_probes_fail.txt", &Tfrm_dremo::Upgrade20090403,
                     Probes::kFail, true},
        SequenceCase{"upgrade_20090403_probes_fail_rows_missing.txt", &Tfrm_dremo::Upgrade20090403,
                     Probes::kFailButRowsMissing, false},
        // Every open finds no row, so both sysdata rows are written.
        SequenceCase{"upgrade_20090403_probes_succeed.txt", &Tfrm_dremo::Upgrade20090403,
                     Probes::kSucceed, false},
        SequenceCase{"upgrade_20091111_probes_fail.txt", &Tfrm_dremo::Upgrade20091111,
                     Probes::kFail, false},
        SequenceCase{"upgrade_20091111_probes_succeed.txt", &Tfrm_dremo::Upgrade20091111,
                     Probes::kSucceed, false},
        SequenceCase{"upgrade_20091202_probes_fail.txt", &Tfrm_dremo::Upgrade20091202,
                     Probes::kFail, false},
        SequenceCase{"upgrade_20091202_probes_succeed.txt", &Tfrm_dremo::Upgrade20091202,
                     Probes::kSucceed, false},
        SequenceCase{"upgrade_20100112_probes_fail.txt", &Tfrm_dremo::Upgrade20100112,
                     Probes::kFail, false},
        SequenceCase{"upgrade_20100112_probes_succeed.txt", &Tfrm_dremo::Upgrade20100112,
                     Probes::kSucceed, false},
        SequenceCase{"upgrade_guid_version_probes_fail.txt", &Tfrm_dremo::UpgradeGuidVersion,
                     Probes::kFail, false},
        SequenceCase{"upgrade_guid_version_probes_succeed.txt", &Tfrm_dremo::UpgradeGuidVersion,
                     Probes::kSucceed, false}));

TEST(Upgrade20090403Test, WritesNoSysdataRowThatIsThere) {
  FormFixture f;
  const odbc::testing::CannedResult one_row{{"tableno"}, {{odbc::Field("001")}}};
  f.log().AnswerRows("select * from sysdata where tableno='001' and fieldname='classifyno_qt'\r\n",
                     one_row);
  f.log().AnswerRows("select * from sysdata where tableno='001' and fieldname='jk_port'\r\n",
                     one_row);
  f.form().Upgrade20090403();
  Records expected = ReadExpected("upgrade_20090403_probes_succeed.txt");
  std::erase_if(expected, [](const std::string& r) {
    return r.find("insert into sysdata") != std::string::npos;
  });
  ASSERT_EQ(expected.size() + 2, ReadExpected("upgrade_20090403_probes_succeed.txt").size());
  ExpectSameRecords(Recorded(f), expected);
}

// The thirty update statements as the table of row versions counts them, blanks included.
TEST(UpgradeGuidVersionTest, UpdateStatementsHaveTheirCountedLengths) {
  struct Row {
    const char* table;
    std::size_t when_empty;
    std::size_t when_null;
  };
  const Row rows[] = {{"apparatus", 46, 50}, {"accessory", 46, 50}, {"fixlose", 44, 48},
                      {"fitment", 44, 48},   {"fitlose", 44, 48},   {"house", 41, 47},
                      {"houselose", 46, 50}, {"books", 42, 46},     {"bookslose", 46, 50},
                      {"earth", 41, 46},     {"relic", 41, 46},     {"clothing", 45, 49},
                      {"qtlose", 43, 47},    {"bdk", 40, 44},       {"wxzc", 41, 45}};
  FormFixture f;
  f.form().UpgradeGuidVersion();
  std::vector<std::string> updates;
  for (const std::string& text : f.Texts()) {
    if (text.starts_with("update ")) updates.push_back(text.substr(0, text.size() - 2));
  }
  ASSERT_EQ(updates.size(), 30u);
  for (std::size_t i = 0; i < 15; ++i) {
    const std::string table = rows[i].table;
    SCOPED_TRACE(table);
    const std::string& empty = updates[i];
    const std::string& null = updates[15 + i];
    EXPECT_TRUE(empty.starts_with("update " + table + " set rwvrsn=2 where rwvrsn=''")) << empty;
    EXPECT_EQ(empty.size(), rows[i].when_empty) << "[" << empty << "]";
    EXPECT_TRUE(null.starts_with("update " + table + " set rwvrsn=2 where ")) << null;
    EXPECT_TRUE(null.ends_with(" rwvrsn is null")) << null;
    EXPECT_EQ(null.size(), rows[i].when_null) << "[" << null << "]";
  }
}

}  // namespace
}  // namespace pdremo
