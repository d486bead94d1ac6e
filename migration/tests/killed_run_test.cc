// Statements that one run makes, where a later one runs only because an earlier one took
// effect in that run, take effect together: the program is killed at the statement after a
// group's first one and run again, and the database then ends as a clean run leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "migration/history_units.h"
#include "migration/tests/form_fixture.h"
#include "migration/tests/table_files.h"

namespace pdremo {
namespace {

using paradox::FieldType;
using paradox::Value;
using testing::FormFixture;
using Rows = std::vector<std::vector<std::string>>;

struct Group {
  std::string name;
  std::string first;  // the text that the group's first statement begins with
  // A query that yields a row exactly when the group has taken effect (a missing table or
  // column makes it fail).
  std::string taken_effect;
  bool on_sqlite = true;  // reached on SQLite, where the history batch stops at its empty copies
};

std::vector<Group> Groups() {
  std::vector<Group> groups = {
      {"SbDataRows", "insert into sb_data (id,Sbdataname,Datacaption,Sbbz)values('21'",
       "select count(*) from sb_data where id='21' having count(*) > 0"},
      // SQLite never reaches the marker: the first-time block stops before it.
      {"VersionMarker", "alter table users add ver1 ", "select count(ver1) from users", false},
  };
  for (const migration::HistoryTable& table : migration::HistoryTables()) {
    if (table.identity) {
      groups.push_back({table.name, table.create.front(), "select count(*) from " + table.name});
    }
  }
  return groups;
}

void PrintTo(const Group& group, std::ostream* out) { *out << group.name; }

using Param = std::tuple<FormFixture::Engine, Group>;

std::vector<Param> Params() {
  std::vector<Param> params;
  for (const Group& group : Groups()) {
    if (group.on_sqlite) params.emplace_back(FormFixture::Engine::kSqlite, group);
    params.emplace_back(FormFixture::Engine::kPostgres, group);
  }
  return params;
}

std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
  const auto& [engine, group] = info.param;
  return (engine == FormFixture::Engine::kSqlite ? "Sqlite_" : "Postgres_") + group.name;
}

// What a database holds: each table's or view's columns, and each table's rows in order.
struct State {
  std::map<std::string, std::vector<std::string>> columns;
  std::map<std::string, Rows> rows;
};

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// The tables and views whose columns or rows differ, with what each state holds of them.
std::string Differences(const State& actual, const State& expected) {
  std::string out;
  std::set<std::string> names;
  for (const State* state : {&actual, &expected}) {
    for (const auto& [name, columns] : state->columns) names.insert(name);
  }
  for (const std::string& name : names) {
    auto columns = [&](const State& state) {
      auto found = state.columns.find(name);
      return found == state.columns.end() ? "(missing)" : Joined(found->second);
    };
    auto rows = [&](const State& state) {
      auto found = state.rows.find(name);
      return found == state.rows.end() ? Rows{} : found->second;
    };
    if (columns(actual) != columns(expected)) {
      out +=
          "\n" + name + "\n  actual:   " + columns(actual) + "\n  expected: " + columns(expected);
    } else if (rows(actual) != rows(expected)) {
      out += "\n" + name + ": " + std::to_string(rows(actual).size()) + " rows, expected " +
             std::to_string(rows(expected).size()) + " (or other values)";
    }
  }
  return out;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The empty copies that the history batch remakes take the columns their sources have at that
// moment, and a rerun's sources have those of the later batches too: their columns are left
// out, their names and rows are not.
bool RemadeEmptyCopy(const std::string& table) {
  for (const char* copy : {"tempapparatus", "tempfitment", "temphouse", "housels"}) {
    if (Lower(table) == copy) return true;
  }
  return false;
}

// Each column as (table or view, column, type, width, table type), in order.
const char kPostgresColumns[] =
    "select c.table_name, c.column_name, c.data_type, "
    "coalesce(c.character_maximum_length::text, ''), t.table_type "
    "from information_schema.columns c join information_schema.tables t "
    "on t.table_schema = c.table_schema and t.table_name = c.table_name "
    "where c.table_schema = 'public' order by c.table_name, c.ordinal_position";
const char kSqliteColumns[] =
    "select m.name, p.name, p.type, '', m.type from sqlite_master m "
    "join pragma_table_info(m.name) p where m.type in ('table', 'view') order by m.name, p.cid";

State StateOf(FormFixture& f, bool postgres) {
  const Rows columns = f.Select(postgres ? kPostgresColumns : kSqliteColumns);
  State state;
  for (const auto& row : columns) {
    std::vector<std::string>& names = state.columns[row[0]];
    if (!RemadeEmptyCopy(row[0])) names.push_back(row[1] + " " + row[2] + " " + row[3]);
    const bool table = row[4] == "BASE TABLE" || row[4] == "table";
    if (table && !state.rows.contains(row[0])) {
      Rows rows = f.Select("select * from \"" + row[0] + "\"");
      std::sort(rows.begin(), rows.end());
      state.rows[row[0]] = rows;
    }
  }
  return state;
}

// The sample served schema, and the catalogue file that lets a data update on PostgreSQL run
// through to its end.
void Prepare(FormFixture& f) {
  f.LoadSampleSchema();
  testing::WriteTableFile(
      f.files_folder() / "JC_AssetCatalog.DB",
      {{"stdcode", FieldType::kAlpha, 20},
       {"stdname", FieldType::kAlpha, 60},
       {"jldw", FieldType::kAlpha, 10},
       {"Levels", FieldType::kShort}},
      {{Value::Text("1"), Value::Text("土地、房屋及构筑物"), Value::Text("平方米"),
        Value::Integer(1)},
       {Value::Text("2"), Value::Text("通用设备"), Value::Text("台"), Value::Integer(1)}});
}

// Runs the data update; tells whether a failure escaped it.
bool DataUpdateFails(FormFixture& f) {
  return Guarded([&] { f.form().Button4.Click(); });
}

bool Holds(FormFixture& f, const std::string& query) {
  Rows rows;
  return !Guarded([&] { rows = f.Select(query); }) && !rows.empty();
}

class KilledRunTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    if (engine() == FormFixture::Engine::kPostgres) PDREMO_SKIP_WITHOUT_PG();
  }
  FormFixture::Engine engine() const { return std::get<0>(GetParam()); }
  const Group& group() const { return std::get<1>(GetParam()); }
};

TEST_P(KilledRunTest, TheNextRunEndsAsACleanRunDoes) {
  const bool postgres = engine() == FormFixture::Engine::kPostgres;
  FormFixture clean(engine());
  Prepare(clean);
  const bool clean_fails = DataUpdateFails(clean);
  ASSERT_TRUE(Holds(clean, group().taken_effect));
  const State expected = StateOf(clean, postgres);

  FormFixture f(engine());
  Prepare(f);
  f.KillAfter(group().first);
  DataUpdateFails(f);
  ASSERT_TRUE(f.killed()) << "no statement after the group's first";
  EXPECT_FALSE(Holds(f, group().taken_effect)) << "the killed run left part of the group";

  f.Restart();
  EXPECT_EQ(DataUpdateFails(f), clean_fails);
  const std::string differences = Differences(StateOf(f, postgres), expected);
  EXPECT_TRUE(differences.empty()) << differences;
}

INSTANTIATE_TEST_SUITE_P(Groups, KilledRunTest, ::testing::ValuesIn(Params()), ParamName);

}  // namespace
}  // namespace pdremo
