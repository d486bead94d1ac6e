// The statement channel on Q_S_SERVER and the seven schema operations. Each operation builds
// its statement from its arguments exactly as given (no quoting, no change of case) and drops
// its own failure, except the copy statement of RecreateEmptyCopy.
#include "app/unt_dremo.h"
#include "platform/base/error.h"

namespace pdremo {
namespace {

// Puts a statement's lines into the query after closing it; the close and the text setting
// come before any guard of the caller.
void SetStatement(bde::Query& query, const Tfrm_dremo::Lines& lines) {
  query.Close();
  query.SQL.Clear();
  for (const std::string& line : lines) query.SQL.Add(line);
}

}  // namespace

void Tfrm_dremo::RunStatement(const Lines& lines) {
  SetStatement(Q_S_SERVER, lines);
  Q_S_SERVER.ExecSQL();
}

void Tfrm_dremo::ProbeStatement(const Lines& lines) {
  SetStatement(Q_S_SERVER, lines);
  Q_S_SERVER.Open();
}

bool Tfrm_dremo::ColumnExists(const std::string& table, const std::string& column) {
  SetStatement(Q_S_SERVER, {"select " + column + " from " + table + " where 1>0"});
  return !Guarded([&] { Q_S_SERVER.Open(); });
}

void Tfrm_dremo::EnsureVarcharColumn(const std::string& table, const std::string& column,
                                     const std::string& size) {
  if (!ColumnExists(table, column)) {
    Guarded([&] {
      RunStatement({"alter table " + table + " add " + column + "  varchar(" + size + ") "});
    });
  }
  application_.ProcessMessages();
}

void Tfrm_dremo::EnsureFloatColumn(const std::string& table, const std::string& column) {
  if (!ColumnExists(table, column)) {
    Guarded([&] { RunStatement({"alter table " + table + " add " + column + "  float "}); });
  }
}

void Tfrm_dremo::AlterColumnVarchar(const std::string& table, const std::string& column,
                                    const std::string& size) {
  Guarded([&] {
    RunStatement({"alter table " + table + " alter column " + column + "  varchar(" + size + ") "});
  });
}

void Tfrm_dremo::AlterColumnType(const std::string& table, const std::string& column,
                                 const std::string& size) {
  Guarded([&] {
    if (size == "F") {
      RunStatement({"alter table " + table + " alter column " + column + " real"});
    } else {
      RunStatement({"alter table " + table + " alter column " + column + " varchar(" + size + ")"});
    }
  });
}

// The column is dropped and added anew in the form of either dialect, all in one transaction
// (nested in the caller's, when there is one) that is kept only when the new column holds a
// value in every row: an engine that makes an
// auto-numbered column numbers every row, and a table without rows has nothing to lose. Where
// the engine takes neither form, or takes "int IDENTITY" as a plain column of NULLs (SQLite),
// the transaction is rolled back and the old column keeps its values.
void Tfrm_dremo::MakeIdentityColumn(const std::string& table, const std::string& column) {
  bool in_transaction = !Guarded([&] { Database1.StartTransaction(); });
  Guarded([&] { RunStatement({"alter table " + table + " drop column " + column}); });
  bool added = !Guarded(
      [&] { RunStatement({"alter table " + table + " add " + column + " int IDENTITY"}); });
  bool altered = !Guarded(
      [&] { RunStatement({"alter table " + table + " alter column " + column + " counter"}); });
  if (!in_transaction) return;
  // Where neither form was taken, no new column can hold anything.
  bool numbered = false;
  if (added || altered) {
    Guarded([&] {
      ProbeStatement(
          {"select count(*) as unnumbered from " + table + " where " + column + " is null"});
      numbered = Q_S_SERVER.FieldByName("unnumbered").AsString() == "0";
    });
    Q_S_SERVER.Close();
  }
  if (numbered) {
    Guarded([&] { Database1.Commit(); });  // a failed commit keeps nothing: nothing to undo
  } else {
    Guarded([&] { Database1.Rollback(); });
  }
}

void Tfrm_dremo::RecreateEmptyCopy(const std::string& source, const std::string& target) {
  Guarded([&] { RunStatement({"drop table " + target}); });
  RunStatement({"Select * Into " + target + " From " + source + " Where 1<>1"});
}

}  // namespace pdremo
