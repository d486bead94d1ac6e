// The real pdremo, headless, on sample installations: databases on the test cluster, files of
// the application folder, the upgrade package and the program's output.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/base/encoding.h"
#include "platform/vcl/application.h"
#include "tools/tests/installation.h"

namespace pdremo::tools::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

const std::vector<std::string> kFirstTimeLines = {
    "正在升级历史资料库数据....", "正在升级历史数据....",       "正在升级2009-04-03数据....",
    "正在升级2009_11_11数据....", "正在升级2009_12_02数据....", "正在升级2010_01_12数据....",
};
const std::string kFailureLine = "其他套帐打开失败....";
// The completion message as the headless front end prints it: its lone carriage return breaks
// the line.
const std::string kCompletion =
    "\"Vexmora国有资产管理系统\"已升级完成！\n请手工打开\"Vexmora国有资产管理系统\",已便更新!";

// The standard output of a run: the log lines, then the completion message.
std::string Output(const std::vector<std::vector<std::string>>& groups, bool completed = true) {
  std::string out;
  for (const auto& lines : groups) {
    for (const std::string& line : lines) out += line + "\n";
  }
  return completed ? out + kCompletion + "\n" : out;
}

// The seventeen files of the update folder and where they go in the application folder.
std::vector<std::pair<std::string, std::string>> UpdateFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name :
       {"ZB_CLASSIFYTREE.txt", "JYZB_QX.txt", "JYZB_YFZB.txt", "pic.rar", "unrar.dll",
        "lsexcel.rar", "img_pggl.jpg", "P_wexo_MAIN.exe", "Pdorvek.exe", "pnalu.exe",
        "dict_TB_HxJQ.DB", "VLQM.xml", "FD17F73A7D11C4F5AABEEDC740B3D553D.xml",
        "Vexmora用户手册(单位版)菜单.doc", "Vexmora用户手册(单位版).doc", "分类目录表.rar"}) {
    files.emplace_back(name, name);
  }
  files.emplace_back("全国中小学教育装备基础表.xls", "lsexcel/全国中小学教育装备基础表.xls");
  return files;
}

// What the upgrade leaves in an account set's database after its first run.
void ExpectUpgraded(const Installation& sample, const AccountSet& set) {
  SCOPED_TRACE(set.dsn);
  EXPECT_TRUE(sample.Upgraded(set));
  // Columns of several batches, and the one column that the history batch drops.
  for (const auto& [table, column] :
       std::vector<std::pair<std::string, std::string>>{{"apparatus", "qitjfly"},
                                                        {"apparatus", "jk_port"},
                                                        {"apparatus", "dwbm"},
                                                        {"house", "price_jz"},
                                                        {"apparatus", "rwvrsn"},
                                                        {"classname", "units"},
                                                        {"classname", "levels"}}) {
    EXPECT_TRUE(sample.HasColumn(set, table, column)) << table << "." << column;
  }
  EXPECT_FALSE(sample.HasColumn(set, "apparatus", "picture"));
  // Tables made from statements and from table files, and the views.
  const Rows tables = sample.Query(
      set,
      "select table_name from information_schema.tables where table_schema = 'public' and "
      "table_name in ('qdr_tpgl', 'zb_equip', 'temp_pzh', 'xuenian', 'classgk', 'jiaocai', "
      "'jc_assetcatalog', 'classify2010', 'all_zc设备表结构', 'allxueke1', 'allzc', "
      "'all_lose') order by 1");
  EXPECT_EQ(tables, (Rows{{"all_lose"},
                          {"all_zc设备表结构"},
                          {"allxueke1"},
                          {"allzc"},
                          {"classgk"},
                          {"classify2010"},
                          {"jc_assetcatalog"},
                          {"jiaocai"},
                          {"qdr_tpgl"},
                          {"temp_pzh"},
                          {"xuenian"},
                          {"zb_equip"}}));
  // Rows: the fixed rows, the classname refill from the asset catalogue, the views over the
  // asset and teaching tables, the menu table from its file beside the tool.
  EXPECT_EQ(sample.Query(set, "select count(*) from sb_data"), (Rows{{"11"}}));
  EXPECT_EQ(sample.Query(set,
                         "select classifyno, name, coalesce(units, '-'), levels from classname "
                         "order by classifyno"),
            (Rows{{"1", "土地、房屋及构筑物", "-", "1"},
                  {"101", "土地", "平方米", "2"},
                  {"102", "房屋", "平方米", "2"},
                  {"2", "通用设备", "-", "1"},
                  {"201", "计算机设备及软件", "台", "2"},
                  {"20101", "台式计算机", "台", "3"},
                  {"6", "家具、用具及装具", "-", "1"},
                  {"601", "家具", "件", "2"}}));
  EXPECT_EQ(sample.Query(set, "select count(*) from all_zc设备表结构"), (Rows{{"9"}}));
  EXPECT_EQ(sample.Query(set, "select id, classname, xkm, jiaoshiname from allxueke1 order by 1"),
            (Rows{{"102", "一年级一班", "语文", "王老师"},
                  {"104", "一年级二班", "数学", "李老师"},
                  {"202", "二年级一班", "语文", "赵老师"}}));
  EXPECT_EQ(sample.Query(set, "select count(*) from qdr_gzgl_munu"), (Rows{{"5"}}));
}

// A full run, then a second one: the settings file, the databases of all account sets, the
// program files and the package; the second run has no first-time block and changes nothing.
TEST(EndToEndTest, FullRunThenARerunThatChangesNothing) {
  PDREMO_SKIP_WITHOUT_PG();
  Installation sample;
  const Sample& s = sample.sample();
  // A reference table that an earlier version loaded, with a column and a row of its own.
  sample.ExecuteAsOwner(sample.main(),
                        "create table classify1994 (classifyno varchar(20), name varchar(120), "
                        "old varchar(10)); insert into classify1994 values ('99', '旧分类', 'x');");
  ASSERT_TRUE(fs::exists(s.app_folder() / "LoadInfo.ini"));

  Installation::Outcome run = sample.Run();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, Output({kFirstTimeLines, kFirstTimeLines, kFirstTimeLines}));
  EXPECT_EQ(run.err, "");

  // The settings file: the three keys written into its GBK bytes, every other byte kept.
  const std::string settings =
      FromUtf8("[配置数据库]\r\nqdr11gz=zcgl\r\nqdr_pelthz=zcgl\r\nsa=" + sample.main().login +
                   "\r\npassword=" + sample.main().password +
                   "\r\n\r\n[单位信息]\r\n单位名称=城关镇中心小学\r\nversion=Vbrenq.13.05.10\r\n"
                   "自动升级=启用\r\nISHalvik=0\r\n\r\n[打印设置]\r\n纸张=A4\r\n边距=10\r\n",
               936);
  EXPECT_EQ(Installation::ReadFile(s.app_folder() / "kvt.ini"), settings);
  EXPECT_FALSE(fs::exists(s.app_folder() / "LoadInfo.ini"));

  for (const AccountSet& set : sample.databases()) ExpectUpgraded(sample, set);
  // The earlier reference table is replaced by its file's columns and rows.
  EXPECT_EQ(sample.Query(sample.main(), "select * from classify1994 order by 1"),
            (Rows{{"01", "房屋及建筑物"}, {"02", "专用设备"}, {"03", "一般设备"}}));

  // Program files: the folders go, the files come from the update folder; the workbook has no
  // folder to go to once lsexcel is deleted.
  for (const auto& [source, target] : UpdateFiles()) {
    if (target.starts_with("lsexcel/")) {
      EXPECT_FALSE(fs::exists(s.app_folder() / target));
    } else {
      EXPECT_EQ(Installation::ReadFile(s.app_folder() / target),
                Installation::ReadFile(s.package() / "path" / source))
          << target;
    }
  }
  for (const char* folder : {"pic", "lsexcel", "分类目录表"}) {
    EXPECT_FALSE(fs::exists(s.app_folder() / folder)) << folder;
  }
  for (const char* kept : {"Pdorvek.ini", "说明.txt", "alldatabase.DB"}) {
    EXPECT_TRUE(fs::exists(s.app_folder() / kept)) << kept;
  }
  for (const char* package : {"upqdrdata.rar", "upqdrdata.exe", "qdrdata"}) {
    EXPECT_FALSE(fs::exists(s.drive_c() / package)) << package;
  }

  std::vector<DatabaseState> before;
  for (const AccountSet& set : sample.databases()) before.push_back(sample.State(set));
  Installation::Outcome again = sample.Run();
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, Output({}));
  EXPECT_EQ(Installation::ReadFile(s.app_folder() / "kvt.ini"), settings);
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(sample.databases()[i].dsn);
    ExpectSameState(sample.State(sample.databases()[i]), before[i]);
  }
}

// Three further account sets of which the second cannot be connected; the application lies in
// a folder whose name has a blank and Chinese characters (escaped in the registry hive).
TEST(EndToEndTest, AnAccountSetThatCannotBeConnectedIsOneLogLine) {
  PDREMO_SKIP_WITHOUT_PG();
  Installation sample([](SampleOptions& options) {
    options.unreachable = true;
    options.app_path = "C:\\Program Files\\国资管理\\";
  });
  Installation::Outcome run = sample.Run();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, Output({kFirstTimeLines, kFirstTimeLines, {kFailureLine}, kFirstTimeLines}));
  for (const AccountSet& set : sample.databases()) EXPECT_TRUE(sample.Upgraded(set)) << set.dsn;
  EXPECT_EQ(sample.sample().app_folder(), sample.sample().drive_c() / "Program Files" / "国资管理");
  EXPECT_FALSE(fs::exists(sample.sample().app_folder() / "pic"));
}

// An unguarded statement of the main account set's update fails for real: the error box, and
// nothing after it; headless, with nothing left to happen, the program then ends by itself.
TEST(EndToEndTest, AFailureOfTheMainUpdateAbandonsTheRun) {
  PDREMO_SKIP_WITHOUT_PG();
  Installation sample;
  const Sample& s = sample.sample();
  sample.ExecuteAsOwner(sample.main(), "drop table sb_data");
  Installation::Outcome run = sample.Run(seconds(120));
  EXPECT_EQ(run.exit_code, vcl::kExitAfterErrorBox);
  EXPECT_NE(run.err.find("sb_data"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, Output({{kFirstTimeLines[0], kFirstTimeLines[1]}}, false));
  EXPECT_FALSE(sample.Upgraded(sample.main()));
  for (const AccountSet& set : sample.databases()) {
    if (!set.main) {
      EXPECT_FALSE(sample.HasColumn(set, "apparatus", "jk_port")) << set.dsn;
    }
  }
  EXPECT_EQ(Installation::ReadFile(s.app_folder() / "Pdorvek.exe"), "old Pdorvek.exe 12.03.01\n");
  EXPECT_TRUE(fs::exists(s.app_folder() / "pic"));
  EXPECT_TRUE(fs::exists(s.drive_c() / "upqdrdata.rar"));
  EXPECT_TRUE(fs::exists(s.drive_c() / "qdrdata"));
}

// A close request while the databases are upgraded: the run still goes to its end.
TEST(EndToEndTest, ClosingDuringTheRunLetsItFinish) {
  PDREMO_SKIP_WITHOUT_PG();
  Installation sample;
  const Sample& s = sample.sample();
  auto program = sample.Start();
  ASSERT_TRUE(WaitFor([&] { return !program->out().empty(); }, seconds(60)));
  program->Signal(SIGTERM);
  ASSERT_EQ(program->Wait(seconds(180)), 0) << program->err();
  EXPECT_TRUE(program->out().ends_with(kCompletion + "\n")) << program->out();
  for (const AccountSet& set : sample.databases()) EXPECT_TRUE(sample.Upgraded(set)) << set.dsn;
  EXPECT_EQ(Installation::ReadFile(s.app_folder() / "Pdorvek.exe"),
            Installation::ReadFile(s.package() / "path" / "Pdorvek.exe"));
  EXPECT_FALSE(fs::exists(s.drive_c() / "qdrdata"));
  EXPECT_FALSE(fs::exists(s.drive_c() / "upqdrdata.exe"));
}

}  // namespace
}  // namespace pdremo::tools::testing
