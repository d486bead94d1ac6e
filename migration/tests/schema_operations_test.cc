// The statement channel and the schema operations: exact texts on a recording engine, and
// what they do on real SQLite and PostgreSQL databases.
#include <gtest/gtest.h>

#include "migration/tests/form_fixture.h"

namespace pdremo {
namespace {

using testing::FormFixture;
using Texts = std::vector<std::string>;

TEST(SchemaOperationsTest, SendTheirTextsExactlyWithTheirGuards) {
  FormFixture f;
  Tfrm_dremo& form = f.form();
  f.FailProbes();
  EXPECT_FALSE(form.ColumnExists("users", "ver1"));
  form.EnsureVarcharColumn("封面信息表", "编号", "150");
  form.EnsureFloatColumn("sbnm", "Sl1");
  form.AlterColumnVarchar("rkb", "ghdw", "150");
  form.AlterColumnType("room", "roomcode", "F");
  form.AlterColumnType("room", "roomcode", "f");
  form.AlterColumnType("room", "roomcode", "F ");
  form.AlterColumnType("room", "roomcode", "50");
  form.MakeIdentityColumn("ACCESSORY", "accessoryno");
  form.RecreateEmptyCopy("house", "housels");
  EXPECT_EQ(f.Texts(), (Texts{
                           "select ver1 from users where 1>0\r\n",
                           "select 编号 from 封面信息表 where 1>0\r\n",
                           "alter table 封面信息表 add 编号  varchar(150) \r\n",
                           "select Sl1 from sbnm where 1>0\r\n",
                           "alter table sbnm add Sl1  float \r\n",
                           "alter table rkb alter column ghdw  varchar(150) \r\n",
                           "alter table room alter column roomcode real\r\n",
                           "alter table room alter column roomcode varchar(f)\r\n",
                           "alter table room alter column roomcode varchar(F )\r\n",
                           "alter table room alter column roomcode varchar(50)\r\n",
                           "alter table ACCESSORY drop column accessoryno\r\n",
                           "alter table ACCESSORY add accessoryno int IDENTITY\r\n",
                           "alter table ACCESSORY alter column accessoryno counter\r\n",
                           "select count(*) as unnumbered from ACCESSORY where accessoryno is "
                           "null\r\n",
                           "drop table housels\r\n",
                           "Select * Into housels From house Where 1<>1\r\n",
                       }));
  // Only EnsureVarcharColumn lets the window process its messages, once at its end.
  EXPECT_EQ(f.message_points(), (std::vector<std::size_t>{3}));
}

TEST(SchemaOperationsTest, APresentColumnIsLeftAloneAndOnlyTheCopyStatementEscapes) {
  FormFixture f;
  Tfrm_dremo& form = f.form();
  EXPECT_TRUE(form.ColumnExists("users", "ver1"));
  EXPECT_TRUE(form.Q_S_SERVER.Active());  // the probe's result stays open, unread
  form.EnsureVarcharColumn("room", "zbname", "120");
  form.EnsureFloatColumn("sbnm", "Sl1");
  EXPECT_EQ(f.Texts(),
            (Texts{"select ver1 from users where 1>0\r\n", "select zbname from room where 1>0\r\n",
                   "select Sl1 from sbnm where 1>0\r\n"}));
  EXPECT_EQ(f.message_points(), (std::vector<std::size_t>{2}));

  // Every refused statement is dropped silently, but for the copy statement.
  f.log().FailWhen([](const auto&) { return true; });
  form.AlterColumnVarchar("rkb", "ghdw", "150");
  form.AlterColumnType("room", "roomcode", "F");
  form.MakeIdentityColumn("zcmx", "id");
  EXPECT_FALSE(form.Q_S_SERVER.Active());
  EXPECT_THROW(form.RecreateEmptyCopy("house", "temphouse"), Error);
}

// The operations on real engines: what is present stays, what the engine refuses changes
// nothing, and the column of an identity remake is never lost.
class SchemaOperationsEngineTest : public testing::RealEngineTest {};

TEST_P(SchemaOperationsEngineTest, ChangeOnlyWhatIsMissingAndNeverLoseAColumn) {
  FormFixture f(GetParam());
  Tfrm_dremo& form = f.form();
  f.Execute("create table room (zbname varchar(10), num int)");
  f.Execute("create table empty_t (a varchar(5), n varchar(5))");
  f.Execute("insert into room values ('a', 1)");
  f.Execute("insert into room values ('b', 2)");

  EXPECT_TRUE(form.ColumnExists("room", "zbname"));
  EXPECT_TRUE(form.ColumnExists("empty_t", "a"));
  EXPECT_FALSE(form.ColumnExists("room", "nothere"));
  EXPECT_FALSE(form.ColumnExists("nothere", "zbname"));

  form.EnsureVarcharColumn("room", "zbname", "150");  // present: left as it is
  form.EnsureVarcharColumn("room", "zb_user", "30");
  form.EnsureFloatColumn("room", "price");
  form.EnsureVarcharColumn("nothere", "x", "30");    // missing table: nothing, no failure
  form.AlterColumnVarchar("room", "zbname", "150");  // refused by both engines
  form.AlterColumnType("room", "num", "F");
  EXPECT_EQ(f.Select("select zbname, num, zb_user, price from room order by num"),
            (std::vector<std::vector<std::string>>{{"a", "1", "", ""}, {"b", "2", "", ""}}));

  // Neither engine numbers the rows of a remade column (SQLite takes "int IDENTITY" as a plain
  // column of NULLs, PostgreSQL takes neither form after the drop): the remake is undone and
  // the column keeps its values. A table without rows has nothing to lose: SQLite's form stays.
  form.MakeIdentityColumn("room", "num");
  EXPECT_EQ(f.Select("select zbname, num from room order by num"),
            (std::vector<std::vector<std::string>>{{"a", "1"}, {"b", "2"}}));
  form.MakeIdentityColumn("empty_t", "n");
  EXPECT_EQ(f.Select(OnPostgres() ? "select data_type from information_schema.columns where "
                                    "table_name='empty_t' and column_name='n'"
                                  : "select type from pragma_table_info('empty_t') where name='n'"),
            (std::vector<std::vector<std::string>>{
                {OnPostgres() ? "character varying" : "int IDENTITY"}}));
  EXPECT_FALSE(form.Database1.InTransaction());
}

TEST_P(SchemaOperationsEngineTest, RecreateEmptyCopyDropsTheTargetBeforeTheCopyThatMayFail) {
  FormFixture f(GetParam());
  Tfrm_dremo& form = f.form();
  f.Execute("create table house (code varchar(10), total float)");
  f.Execute("insert into house values ('h1', 3)");
  f.Execute("create table housels (old int)");
  EXPECT_THROW(form.RecreateEmptyCopy("nothere", "housels"), Error);
  EXPECT_FALSE(form.ColumnExists("housels", "old"));  // dropped all the same
  if (GetParam() == FormFixture::Engine::kPostgres) {
    form.RecreateEmptyCopy("house", "temphouse");  // missing target: created empty
    EXPECT_TRUE(f.Select("select code, total from temphouse").empty());
  } else {
    // SQLite refuses the Select ... Into form: the failure escapes.
    EXPECT_THROW(form.RecreateEmptyCopy("house", "temphouse"), Error);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaOperationsEngineTest, testing::RealEngines(),
                         testing::EngineName);

}  // namespace
}  // namespace pdremo
