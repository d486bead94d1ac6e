// The history batch: its whole statement sequence on a recording engine against the reviewed
// files in expected/, where its unguarded failures stop it, and what it leaves in real SQLite
// and PostgreSQL databases that hold the sample served schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "migration/tests/form_fixture.h"

namespace pdremo {
namespace {

using odbc::testing::RecordedStatement;
using odbc::testing::StatementKind;
using testing::FormFixture;
using Rows = std::vector<std::vector<std::string>>;

const char kRowProbe[] = "select * FROM sb_data where sbdataname='class_10'\r\n";

// One statement as the engine received it: "run" or "probe", and its text.
struct Statement {
  std::string kind;
  std::string text;
  bool operator==(const Statement&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Statement& s) {
  return out << s.kind << ": " << s.text;
}

// Reads a file of expected/: after its first line, records that begin with a line "@@ run" or
// "@@ probe" and hold the statement text exactly as sent.
std::vector<Statement> Expected(const std::string& name) {
  std::ifstream in(std::string(PDREMO_EXPECTED_DIR) + "/" + name, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(content.empty()) << name;
  std::vector<Statement> records;
  std::size_t pos = content.find('\n') + 1;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    std::string head = content.substr(pos, end - pos);
    EXPECT_TRUE(head == "@@ run" || head == "@@ probe") << name << ": " << head;
    std::size_t next = content.find("\n@@ ", end);
    next = next == std::string::npos ? content.size() : next + 1;
    records.push_back({head.substr(3), content.substr(end + 1, next - end - 1)});
    pos = next;
  }
  return records;
}

std::vector<Statement> Recorded(FormFixture& f) {
  std::vector<Statement> out;
  for (const RecordedStatement& s : f.log().statements()) {
    EXPECT_EQ(s.channel, "bde") << s.text;
    out.push_back({s.kind == StatementKind::kOpen ? "probe" : "run", s.text});
  }
  return out;
}

// Every probe fails but the row probe of sb_data, which finds no row: the batch issues every
// statement it has.
void FailProbesButTheRowProbe(FormFixture& f) {
  f.log().FailWhen([](const RecordedStatement& s) {
    return s.kind == StatementKind::kOpen && s.text != kRowProbe;
  });
}

struct SequenceCase {
  const char* file;
  std::function<void(FormFixture&)> set_up;
  bool escapes;
};

TEST(HistoryBatchTest, SendsTheReviewedSequence) {
  const SequenceCase cases[] = {
      // No table is there: the unguarded row probe of sb_data ends the batch.
      {"history_probes_fail.txt", [](FormFixture& f) { f.FailProbes(); }, true},
      {"history_probes_fail_rows_missing.txt", FailProbesButTheRowProbe, false},
      // Everything is there, the row class_10 too: nothing is created, added or inserted.
      {"history_probes_succeed.txt",
       [](FormFixture& f) {
         f.log().AnswerRows(kRowProbe, {{"id", "sbdataname"}, {{"26", "class_10"}}});
       },
       false},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.file);
    FormFixture f;
    c.set_up(f);
    if (c.escapes) {
      EXPECT_THROW(f.form().Button1.Click(), Error);
    } else {
      EXPECT_NO_THROW(f.form().Button1.Click());
    }
    EXPECT_EQ(Recorded(f), Expected(c.file));
    EXPECT_EQ(f.log_lines(), (std::vector<std::string>{"正在升级历史数据...."}));
  }
}

// The failure of an unguarded statement ends the batch right after that statement.
TEST(HistoryBatchTest, AnUnguardedFailureEndsTheBatchAtItsStatement) {
  const std::vector<Statement> all = Expected("history_probes_fail_rows_missing.txt");
  auto first_line_is = [&](const std::string& line) {
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const Statement& s) { return s.text.starts_with(line + "\r\n"); });
    EXPECT_NE(it, all.end()) << line;
    return it - all.begin();
  };
  const char* const failing[] = {
      "Create Table rl_power ",  // a table that would get its identity column next
      "Create Table ck(zd_name VarChar(20),zd_date VarChar(20),djh VarChar(20),xmdh "
      "VarChar(20),bh VarChar(20),name VarChar(20),",
      "CREATE VIEW allzc AS ",
      "insert into sb_data (id,Sbdataname,Datacaption,Sbbz)values('23','XZ6J05','行政单位有价证券',"
      "'1')",
      "DELETE FROM ptsz",
      "DELETE FROM CLASSIFY WHERE FIELDNAME='STATE' AND NAME<>''",
      "Select * Into temphouse From house Where 1<>1",  // no table house
  };
  for (const char* line : failing) {
    SCOPED_TRACE(line);
    FormFixture f;
    FailProbesButTheRowProbe(f);
    const std::size_t at = first_line_is(line);
    f.log().FailText(all[at].text);
    EXPECT_THROW(f.form().Button1.Click(), Error);
    EXPECT_EQ(Recorded(f), std::vector<Statement>(all.begin(), all.begin() + at + 1));
  }
}

TEST(HistoryBatchTest, RefusedFalseIsWrittenAgainWithZero) {
  auto insert = [](const std::string& values) {
    return Statement{
        "run", "INSERT INTO CLASSIFY (CLASSIFY,FIELDNAME,CODE,NAME,BZ) VALUES(" + values + ")\r\n"};
  };
  const char* const state_rows[] = {"'51','在用'", "'52','有帐无物(盘亏)'", "'53','有物无帐(盘盈)'",
                                    "'54','待报废'", "'55','闲置'"};
  auto state = [&](int i, const char* bz) {
    return insert(std::string("'仪器现状','STATE',") + state_rows[i] + "," + bz);
  };

  // The expected sequence with the refused first forms: the qt_class row once more with 0,
  // and after the third STATE row all five with 0.
  std::vector<Statement> expected = Expected("history_probes_fail_rows_missing.txt");
  auto qt =
      std::find(expected.begin(), expected.end(), insert("'其他分类','qt_class','2','',false"));
  ASSERT_NE(qt, expected.end());
  qt = expected.insert(qt + 1, insert("'其他分类','qt_class','2','',0"));
  auto third = std::find(qt, expected.end(), state(2, "false"));
  ASSERT_NE(third, expected.end());
  third = expected.erase(third + 1, third + 3);
  for (int i = 4; i >= 0; --i) third = expected.insert(third, state(i, "0"));

  FormFixture f;
  FailProbesButTheRowProbe(f);
  f.log().FailText(insert("'其他分类','qt_class','2','',false").text);
  f.log().FailText(state(2, "false").text);
  EXPECT_NO_THROW(f.form().Button1.Click());
  EXPECT_EQ(Recorded(f), expected);

  // A refused second form escapes.
  FormFixture g;
  FailProbesButTheRowProbe(g);
  g.log().FailText(state(0, "false").text);
  g.log().FailText(state(3, "0").text);
  EXPECT_THROW(g.form().Button1.Click(), Error);
  EXPECT_EQ(Recorded(g).back(), state(3, "0"));
}

// The window repaints throughout: right after the row probe of sb_data, and never more than a
// few dozen statements apart.
TEST(HistoryBatchTest, ProcessesMessagesBetweenItsGroups) {
  FormFixture f;
  FailProbesButTheRowProbe(f);
  f.form().Button1.Click();
  const std::vector<Statement> all = Recorded(f);
  const auto& points = f.message_points();
  const std::size_t row_probe =
      std::find(all.begin(), all.end(), Statement{"probe", kRowProbe}) - all.begin();
  EXPECT_NE(std::find(points.begin(), points.end(), row_probe + 1), points.end());
  ASSERT_FALSE(points.empty());
  std::size_t previous = 0, widest = 0;
  for (std::size_t point : points) {
    widest = std::max(widest, point - previous);
    previous = point;
  }
  widest = std::max(widest, all.size() - previous);
  EXPECT_LE(widest, 60u);
}

// Column names of a table, in order, through the engine's catalogue.
std::vector<std::string> PgColumns(FormFixture& f, const std::string& table) {
  std::vector<std::string> names;
  for (const auto& row :
       f.Select("select column_name from information_schema.columns where table_name='" + table +
                "' order by ordinal_position")) {
    names.push_back(row[0]);
  }
  return names;
}

Rows ClassifyRows(FormFixture& f) {
  return f.Select(
      "select classify,fieldname,code,name,bz from classify order by fieldname,code,name,bz");
}

TEST(HistoryBatchPostgresTest, RunsThroughTwiceWithTheFixedRowsOnce) {
  PDREMO_SKIP_WITHOUT_PG();
  FormFixture f(FormFixture::Engine::kPostgres);
  f.LoadSampleSchema();
  f.Execute("insert into ptsz (name, value) values ('页眉', '1')");

  // CLASSIFY.BZ is an int here: false is refused, the rows go in with 0.
  const Rows classify = {
      {"设备状态", "STATE", "00", "", "0"},  // a STATE row without NAME stays
      {"仪器现状", "STATE", "51", "在用", "0"},
      {"仪器现状", "STATE", "52", "有帐无物(盘亏)", "0"},
      {"仪器现状", "STATE", "53", "有物无帐(盘盈)", "0"},
      {"仪器现状", "STATE", "54", "待报废", "0"},
      {"仪器现状", "STATE", "55", "闲置", "0"},
      {"其他分类", "qt_class", "1", "办公", "0"},
      {"其他分类", "qt_class", "2", "", "0"},  // the one row with an empty NAME
      {"使用方向", "usedirection", "1", "教学", "0"},
  };
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_NO_THROW(f.form().Button1.Click());
    EXPECT_EQ(ClassifyRows(f), classify);
    EXPECT_EQ(f.Select("select id, sbdataname from sb_data order by id"),
              (Rows{{"1", "XZ1J01"},
                    {"2", "SY1J01"},
                    {"21", "XZ35J11"},
                    {"22", "xz36j12"},
                    {"23", "XZ6J05"},
                    {"24", "XZ7J06"},
                    {"25", "XZ8J07"},
                    {"26", "class_10"},
                    {"27", "SYDWQKDB7"},
                    {"28", "sydwzkb0"},
                    {"29", "DWTZQK6"}}));
    EXPECT_TRUE(f.Select("select * from ptsz").empty());
    for (const auto& [source, copy] :
         std::vector<std::pair<std::string, std::string>>{{"apparatus", "tempapparatus"},
                                                          {"fitment", "tempfitment"},
                                                          {"house", "temphouse"},
                                                          {"house", "housels"}}) {
      EXPECT_EQ(PgColumns(f, copy), PgColumns(f, source)) << copy;
      EXPECT_TRUE(f.Select("select * from " + copy).empty()) << copy;
    }
    EXPECT_EQ(f.Select("select count(*) from allzc"), (Rows{{"8"}}));
    EXPECT_EQ(f.Select("select count(*) from all_lose"), (Rows{{"1"}}));
  }
  // The created tables have their columns, and the later steps' columns on top.
  EXPECT_EQ(
      PgColumns(f, "zb_classify"),
      (std::vector<std::string>{"iddd", "sykc", "qksl", "sq_price1", "sq_price2", "ck_price"}));
  EXPECT_EQ(f.Select("select character_maximum_length from information_schema.columns where "
                     "table_name='zb_equip' and column_name='classifyno'"),
            (Rows{{"12"}}));
  const std::vector<std::string> apparatus = PgColumns(f, "apparatus");
  EXPECT_EQ(std::count(apparatus.begin(), apparatus.end(), "picture"), 0);
}

// The rows that a CLASSIFY unit deleted come back when its inserts are refused; the failure
// still ends the batch.
TEST(HistoryBatchPostgresTest, ARefusedInsertKeepsTheDeletedRows) {
  PDREMO_SKIP_WITHOUT_PG();
  struct Case {
    const char* name;
    const char* change;
    Rows kept;
  };
  const Case cases[] = {
      // Neither false nor 0 goes into a bit column: the qt_class row stays as it was.
      {"qt_class",
       "alter table classify alter column bz type bit using bz::bit",
       {{"其他分类", "qt_class", "2", "", "0"}}},
      // The third STATE row is refused in both forms: the STATE rows stay as they were.
      {"STATE",
       "alter table classify add constraint no53 check (code <> '53')",
       {{"仪器现状", "STATE", "51", "在用", "0"}, {"设备状态", "STATE", "56", "报损", "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormFixture f(FormFixture::Engine::kPostgres);
    f.LoadSampleSchema();
    f.Execute(c.change);
    EXPECT_THROW(f.form().Button1.Click(), Error);
    EXPECT_EQ(
        f.Select(std::string("select classify,fieldname,code,name,bz::int from classify "
                             "where fieldname='") +
                 c.name + "' and name" + (c.name[0] == 'q' ? "=''" : "<>''") + " order by code"),
        c.kept);
    EXPECT_FALSE(f.form().Database1.InTransaction());
  }
}

// The fixed rows of sb_data go in whole or not at all: a later run looks for class_10 alone,
// so a partial set would be written twice or stay incomplete. A refused row, before class_10
// or after it, stops every run at that same insert, and sb_data keeps its old rows.
TEST(HistoryBatchPostgresTest, ARefusedSbDataRowStopsEveryRunThereAndLeavesNoneOfTheNine) {
  PDREMO_SKIP_WITHOUT_PG();
  struct Case {
    const char* id;
    const char* insert;
  };
  const Case cases[] = {
      {"24",
       "insert into sb_data (id,Sbdataname,Datacaption,Sbbz)values('24','XZ7J06','行政单位暂付款',"
       "'1')\r\n"},
      {"27",
       "insert into sb_data (id,Sbdataname,Datacaption,Sbbz)values('27','SYDWQKDB7',"
       "'事业单位对外担保','1')\r\n"},
  };
  for (const Case& c : cases) {
    FormFixture f(FormFixture::Engine::kPostgres);
    f.LoadSampleSchema();
    const Rows before = f.Select("select id from sb_data order by id");
    f.Execute(std::string("alter table sb_data add constraint refused check (id <> '") + c.id +
              "')");
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(std::string("row ") + c.id + ", run " + std::to_string(run));
      EXPECT_THROW(f.form().Button1.Click(), Error);
      EXPECT_EQ(f.Texts().back(), c.insert);
      EXPECT_EQ(f.Select("select id from sb_data order by id"), before);
      EXPECT_FALSE(f.form().Database1.InTransaction());
    }
  }
}

TEST(HistoryBatchSqliteTest, StopsAtTheFirstEmptyCopyWithEverythingBeforeInPlace) {
  FormFixture f(FormFixture::Engine::kSqlite);
  f.LoadSampleSchema();
  EXPECT_THROW(f.form().Button1.Click(), Error);  // SQLite knows no Select ... Into
  EXPECT_EQ(f.Texts().back(), "Select * Into tempapparatus From apparatus Where 1<>1\r\n");

  EXPECT_THROW(f.Select("select * from tempapparatus"), Error);  // dropped before the copy
  EXPECT_NO_THROW(f.Select("select * from tempfitment"));        // the later copies not made
  for (const char* table : {"qdr_tpgl",    "rl_power", "ck",         "fmb_xz",     "zb_equip",
                            "zb_classify", "zdqtbzmx", "zjskmx",     "fzjhzb",     "zdtsbz",
                            "housetd_sy",  "zc_dwsy",  "zc_dwsy_mx", "zc_dwsy_dj", "czsy_lose",
                            "czsysj_lose", "qdr_wdgl", "qd_pgb",     "allzc",      "all_lose"}) {
    EXPECT_NO_THROW(f.Select(std::string("select * from ") + table)) << table;
  }
  EXPECT_NO_THROW(f.Select("select id from qd_pgb"));  // the identity step's column
  EXPECT_EQ(f.Select("select count(*) from sb_data"), (Rows{{"11"}}));
  EXPECT_EQ(f.Select("select count(*) from classify where fieldname='STATE' and name<>''"),
            (Rows{{"5"}}));
  EXPECT_TRUE(f.Select("select * from ptsz").empty());
  EXPECT_NO_THROW(f.Select("select caizxjfly, qitjfly, jiazlx from earth"));  // the step before
}

}  // namespace
}  // namespace pdremo
