// A unit of statements that takes effect whole or not at all.
#pragma once

#include "platform/base/error.h"
#include "platform/bde/database.h"

namespace pdremo::migration {

// Runs `unit` in one transaction of `database`: committed when the unit returns, rolled back
// when it throws, and the unit's failure is then thrown on. A commit that fails keeps nothing
// of the unit and throws the engine's error. A statement of the unit that fails undoes only
// itself and the transaction stays open (the database's rule on every engine), so a unit may
// guard a statement and go on after it. Inside a transaction of the caller the unit's is a
// nested one, which the caller's may still undo. Where no transaction can be started the unit
// runs without one, as its statements alone would.
template <typename Fn>
void InOneTransaction(bde::Database& database, Fn&& unit) {
  bool in_transaction = !Guarded([&] { database.StartTransaction(); });
  try {
    unit();
  } catch (...) {
    if (in_transaction) Guarded([&] { database.Rollback(); });
    throw;
  }
  if (in_transaction) database.Commit();
}

}  // namespace pdremo::migration
