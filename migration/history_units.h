// The history batch's own statements: the tables it creates when they are missing, the views
// all_lose and allzc, the fixed rows of sb_data and CLASSIFY and the emptying of ptsz. Each
// unit works on the account set that the form is connected to, through its statement channel,
// and lets the failures of its unguarded statements out with the engine's error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/unt_dremo.h"

namespace pdremo::migration {

// A table that the history batch creates when its probe fails.
struct HistoryTable {
  std::string name;
  bool identity = false;            // gets the identity column id right after its creation
  std::vector<std::string> create;  // the CREATE text, one entry per line as sent
};

// The eighteen tables, in the order in which the batch creates them.
const std::vector<HistoryTable>& HistoryTables();

// Probes "select * from <name>" (guarded); when that fails, runs the table's CREATE text
// (unguarded) and, for the tables marked so, makes id an identity column, the CREATE and the
// identity step in one transaction of Database1. Throws the engine's error of a refused CREATE,
// before the identity step, and of a refused commit; either leaves the table missing. `name`
// must be one of HistoryTables() (Error otherwise).
void CreateHistoryTableIfMissing(Tfrm_dremo& form, std::string_view name);

// Runs the drop of the view all_lose, guarded; never throws.
void DropAllLoseView(Tfrm_dremo& form);
// Runs the CREATE text of all_lose, guarded; never throws.
void CreateAllLoseView(Tfrm_dremo& form);
// Probes allzc (guarded) and runs its CREATE text when the probe fails; throws the engine's
// error of a refused CREATE. An existing allzc is never replaced.
void CreateAllzcViewIfMissing(Tfrm_dremo& form);

// Probes sb_data for its row class_10, unguarded, and tells whether the row is there (a row
// count above 0). Throws the engine's error when the probe fails (no table sb_data).
bool SbDataHasClass10(Tfrm_dremo& form);
// Runs the nine inserts of sb_data in order, each unguarded, in one transaction of Database1:
// the first refused insert throws and the ones before it are rolled back, so that a later run,
// which looks for the row class_10 alone, never writes a row twice or leaves one out.
void InsertSbDataRows(Tfrm_dremo& form);

// Empties ptsz; throws the engine's error.
void EmptyPtsz(Tfrm_dremo& form);

// Deletes the qt_class row of CLASSIFY and writes it anew: the insert with false, guarded, and
// when that failed the insert with 0. The unit runs in one transaction of Database1: when the
// deletion or the insert with 0 fails, the unit is rolled back (the deleted rows stay) and the
// engine's error is thrown.
void WriteQtClassRow(Tfrm_dremo& form);

// Deletes the STATE rows of CLASSIFY that have a NAME and writes the five rows 51 to 55: the
// five inserts with false as one guarded group, and when any of them failed all five with 0.
// One transaction as for WriteQtClassRow.
void WriteStateRows(Tfrm_dremo& form);

}  // namespace pdremo::migration
