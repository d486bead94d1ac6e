// A unit of statements that takes effect whole or not at all.
#pragma once

#include "platform/base/error.h"
#include "platform/bde/database.h"

namespace pdremo::migration {

// Runs `unit` in one transaction of `database`: committed when the unit returns, rolled back
// when it throws, and the unit's failure is then thrown on. Where no transaction can be
// started the unit runs without one, as its statements alone would. A guarded statement that
// fails inside the unit does not end the transaction on the engines here: SQLite keeps it,
// and psqlODBC rolls back only the failed statement.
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
