// The dated batches and the identifier and row-version batch on the sample served database,
// on SQLite and on PostgreSQL: what they leave behind where a step fails, repeats or finds its
// work done.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migration/tests/form_fixture.h"

namespace pdremo {
namespace {

using odbc::testing::RecordedStatement;
using testing::FormFixture;
using Rows = std::vector<std::vector<std::string>>;

class DatedBatchesEngineTest : public testing::RealEngineTest {};

// Statements of the form that contain `part`, each with whether the engine refused it.
std::vector<std::pair<std::string, bool>> Issued(FormFixture& f, const std::string& part) {
  std::vector<std::pair<std::string, bool>> issued;
  for (const RecordedStatement& s : f.log().statements()) {
    if (s.text.find(part) != std::string::npos) issued.emplace_back(s.text, s.failed);
  }
  return issued;
}

// The row versions of a table, "" for NULL; numbers as the engine gives them ("2", "2.0").
std::vector<std::string> RowVersions(FormFixture& f, const std::string& table) {
  std::vector<std::string> versions;
  for (const auto& row : f.Select("select rwvrsn from " + table)) {
    versions.push_back(row.at(0).empty() ? "" : std::to_string(std::stoi(row.at(0))));
  }
  return versions;
}

bool CanSelect(FormFixture& f, const std::string& statement) {
  try {
    f.Select(statement);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TEST_P(DatedBatchesEngineTest, MissingSysdataStopsTheBatchAtItsRowProbe) {
  FormFixture f(GetParam());
  f.LoadSampleSchema();
  f.Execute("drop table sysdata");
  EXPECT_THROW(f.form().Upgrade20090403(), Error);
  // Steps 1 to 16 took effect; the failed probe is the last statement; step 19 never ran.
  EXPECT_TRUE(CanSelect(f, "select jk_port, czf, ordercgc, dwbm from apparatus"));
  EXPECT_TRUE(CanSelect(f, "select dwbm from lsh"));
  ASSERT_FALSE(f.log().statements().empty());
  EXPECT_EQ(f.log().statements().back().text,
            "select * from sysdata where tableno='001' and fieldname='classifyno_qt'\r\n");
  EXPECT_FALSE(CanSelect(f, "select username from accessory"));
}

TEST_P(DatedBatchesEngineTest, SysdataRowsAreWrittenOnceAndAnExistingRowIsLeftAlone) {
  FormFixture f(GetParam());
  f.LoadSampleSchema();
  f.Execute(
      "insert into sysdata (tableno, fieldno, fieldname, fieldcaption, Fieldtype, islist) "
      "values ('001', '077', 'jk_port', '进口', 'B', 1)");
  f.form().Upgrade20090403();
  f.form().Upgrade20090403();
  EXPECT_EQ(
      f.Select("select fieldno, fieldname, fieldcaption, Fieldtype, islist from sysdata "
               "where tableno='001' and fieldname in ('classifyno_qt', 'jk_port') "
               "order by fieldname"),
      (Rows{{"029", "classifyno_qt", "内部分类", "A", "0"}, {"077", "jk_port", "进口", "B", "1"}}));
  // The dwbm column goes to a table thing, which the sample lacks, and never to things.
  std::vector<std::pair<std::string, bool>> thing = Issued(f, "alter table thing add dwbm");
  ASSERT_EQ(thing.size(), 2u);
  EXPECT_TRUE(thing[0].second && thing[1].second);
  EXPECT_TRUE(Issued(f, "alter table things").empty());
}

TEST_P(DatedBatchesEngineTest, TempPzhIsCreatedOnceAndItsCreateIsIgnoredLater) {
  FormFixture f(GetParam());
  f.LoadSampleSchema();
  f.form().Upgrade20091111();
  const std::string all_columns =
      "select pif, type, code, classifyno, name, fphno, voucher, optiondate, specify, specs, "
      "price, num, units, office, booker, buydate, username, dutyman, invoice, dwbm, updwdm, "
      "dwname, state, sign, abstract, s_id from temp_pzh";
  EXPECT_EQ(f.Select(all_columns), Rows{});
  f.Execute("insert into temp_pzh (code, name) values ('PZ1', '凭证')");

  f.form().Upgrade20091111();
  std::vector<std::pair<std::string, bool>> creates = Issued(f, "CREATE TABLE temp_pzh");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_FALSE(creates[0].second);
  EXPECT_TRUE(creates[1].second);
  EXPECT_EQ(f.Select("select code, name from temp_pzh"), (Rows{{"PZ1", "凭证"}}));
}

// Row versions after the batch on the sample database, whose record tables have no RWVRSN yet.
TEST_P(DatedBatchesEngineTest, RowVersionsAreSetWhereEmptyButNeverOnThings) {
  FormFixture f(GetParam());
  f.LoadSampleSchema();
  f.form().UpgradeGuidVersion();
  using Versions = std::vector<std::string>;
  EXPECT_EQ(RowVersions(f, "apparatus"), (Versions{"2", "2"}));
  EXPECT_EQ(RowVersions(f, "house"), (Versions{"2"}));
  EXPECT_EQ(RowVersions(f, "fixlose"), (Versions{"2"}));
  EXPECT_EQ(RowVersions(f, "bdk"), (Versions{"2"}));
  EXPECT_EQ(RowVersions(f, "wxzc"), (Versions{"2"}));
  EXPECT_EQ(RowVersions(f, "things"), (Versions{""}));
  EXPECT_TRUE(CanSelect(f, "select caizxjfly, syjfly, syyswjfly, qitjfly, caizjyjfly from things"));

  std::vector<std::pair<std::string, bool>> first_group = Issued(f, "where rwvrsn=''");
  std::vector<std::pair<std::string, bool>> second_group = Issued(f, "rwvrsn is null");
  ASSERT_EQ(second_group.size(), 15u);
  for (const auto& [text, failed] : second_group) EXPECT_FALSE(failed) << text;
  if (OnPostgres()) {
    // PostgreSQL refuses to compare the float column with '': the first group stops at once.
    ASSERT_EQ(first_group.size(), 1u);
    EXPECT_TRUE(first_group[0].second);
  } else {
    ASSERT_EQ(first_group.size(), 15u);
    for (const auto& [text, failed] : first_group) EXPECT_FALSE(failed) << text;
  }
}

TEST_P(DatedBatchesEngineTest, AMissingTableStopsEachUpdateGroupThere) {
  FormFixture f(GetParam());
  f.LoadSampleSchema();
  f.Execute("drop table bdk");
  EXPECT_NO_THROW(f.form().UpgradeGuidVersion());
  // Both groups end at bdk; wxzc, after it, is never updated.
  EXPECT_EQ(RowVersions(f, "apparatus"), (std::vector<std::string>{"2", "2"}));
  EXPECT_EQ(RowVersions(f, "wxzc"), (std::vector<std::string>{""}));
  EXPECT_TRUE(Issued(f, "update wxzc").empty());
  std::vector<std::pair<std::string, bool>> bdk = Issued(f, "update bdk");
  ASSERT_EQ(bdk.size(), OnPostgres() ? 1u : 2u);
  for (const auto& [text, failed] : bdk) EXPECT_TRUE(failed) << text;
}

INSTANTIATE_TEST_SUITE_P(Engines, DatedBatchesEngineTest, testing::RealEngines(),
                         testing::EngineName);

}  // namespace
}  // namespace pdremo
