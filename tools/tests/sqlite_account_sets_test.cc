// The real pdremo, headless, on a sample installation whose account sets are SQLite databases:
// the ids that the identity remakes leave, and a reference table file that cannot be copied
// whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/tests/child_process.h"
#include "platform/paradox/table_writer.h"
#include "tools/sample.h"
#include "tools/sqlite.h"

namespace pdremo::tools {
namespace {

namespace fs = std::filesystem;
using paradox::FieldType;
using paradox::Value;
using Rows = std::vector<std::vector<std::string>>;

// A sample installation with SQLite account sets in a temporary folder; no cluster needed.
class SqliteInstallation {
 public:
  SqliteInstallation()
      : root_(fs::temp_directory_path() / ("pdremo-sqlite-e2e-" + std::to_string(getpid()))) {
    fs::remove_all(root_);
    SampleOptions options = DefaultSampleOptions();
    options.sqlite = true;
    options.further_account_sets = 1;
    sample_ = std::make_unique<Sample>(Sample::Build(root_, PgServer{}, options));
  }
  ~SqliteInstallation() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  const Sample& sample() const { return *sample_; }
  Rows Query(const AccountSet& set, const std::string& sql) const {
    return SqliteRows(set.database, sql);
  }

  // Runs pdremo from its package folder without a display: exit code and standard output.
  std::pair<int, std::string> Run() const {
    std::map<std::string, std::optional<std::string>> env = {{"DISPLAY", std::nullopt}};
    for (const auto& [name, value] : sample_->Environment()) env[name] = value;
    pdremo::testing::ChildProcess program(
        {"/usr/bin/env", "-C", sample_->package().string(), sample_->program().string()}, env);
    int exit_code = program.Wait(std::chrono::seconds(180));
    return {exit_code, program.out() + program.err()};
  }

 private:
  fs::path root_;
  std::unique_ptr<Sample> sample_;
};

// The main account set was upgraded before (users has both version markers), so each run makes
// its every-run steps: classify2010 is reloaded and its id column remade. The further one was
// never upgraded: each run makes the history batch, whose identity steps remake the id columns
// of things and relic, up to the first empty copy, which SQLite refuses (no Select ... Into);
// that account set fails and the run goes on. SQLite numbers no rows of a column added as
// "int IDENTITY", so every remake is undone and the ids stay.
// The reference file of classify1994 holds in its third record a date after the year 9999,
// which no table can take: the start-up refuses the run before anything changes, so the table
// keeps its old rows. With that date put right, every run completes and reloads the table.
TEST(SqliteAccountSetsTest, EveryRunKeepsTheIdsAndABadReferenceFileCostsNoTable) {
  SqliteInstallation installation;
  const AccountSet& main = installation.sample().account_sets().at(0);
  const AccountSet& further = installation.sample().account_sets().at(1);
  installation.Query(main,
                     "alter table users add ver1 varchar(1);\n"
                     "alter table users add ver21 varchar(1);\n"
                     "create table classify1994 (classifyno varchar(20), name varchar(120));\n"
                     "insert into classify1994 values ('01', '旧的房屋');\n"
                     "insert into classify1994 values ('02', '旧的设备');\n");
  auto write_classify1994 = [&](std::int64_t third_day) {
    paradox::TableWriter writer =
        paradox::TableWriter::Create((installation.sample().package() / "classify1994.DB").string(),
                                     {{"classifyno", FieldType::kAlpha, 20},
                                      {"name", FieldType::kAlpha, 120},
                                      {"qdrq", FieldType::kDate, 0}});
    writer.AddRow({Value::Text("01"), Value::Text("房屋及建筑物"),
                   Value::Date(paradox::DayNumber(2010, 1, 1))});
    writer.AddRow({Value::Text("02"), Value::Text("专用设备"), Value()});
    writer.AddRow({Value::Text("03"), Value::Text("一般设备"), Value::Date(third_day)});
    writer.Finish();
  };
  write_classify1994(paradox::DayNumber(10000, 1, 1));
  {
    auto [exit_code, output] = installation.Run();
    EXPECT_EQ(exit_code, 1);
    EXPECT_NE(output.find("/classify1994.DB: "), std::string::npos) << output;
    EXPECT_NE(output.find(": record 3, field 'qdrq': Date 10000-01-01 is outside the years 1 to "
                          "9999\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(installation.Query(main, "select * from classify1994 order by classifyno"),
              (Rows{{"01", "旧的房屋"}, {"02", "旧的设备"}}));
  }
  write_classify1994(paradox::DayNumber(9999, 12, 31));

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    auto [exit_code, output] = installation.Run();
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(output,
              "正在升级历史资料库数据....\n正在升级历史数据....\n其他套帐打开失败....\n"
              "\"Vexmora国有资产管理系统\"已升级完成！\n"
              "请手工打开\"Vexmora国有资产管理系统\",已便更新!\n");
    EXPECT_EQ(installation.Query(main, "select id, classifyno from classify2010 order by id"),
              (Rows{{"1", "1"}, {"2", "2"}, {"3", "3"}}));
    EXPECT_EQ(installation.Query(main, "select classifyno, name from classify1994 order by 1"),
              (Rows{{"01", "房屋及建筑物"}, {"02", "专用设备"}, {"03", "一般设备"}}));
    for (const char* table : {"things", "relic"}) {
      EXPECT_EQ(installation.Query(further, std::string("select id from ") + table), (Rows{{"1"}}))
          << table;
    }
  }
}

}  // namespace
}  // namespace pdremo::tools
