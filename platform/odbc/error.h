// The one failure type of the database layers.
#pragma once

#include <string>

#include "platform/base/error.h"

namespace pdremo::odbc {

// A call that the driver manager, the driver or the engine refused. what() is the engine's
// message (for a failed connect followed by the data source and the user, never the password);
// sqlstate() and native_code() come from the same diagnostic record.
class DatabaseError : public Error {
 public:
  DatabaseError(std::string message, std::string sqlstate, long native_code)
      : Error(std::move(message)), sqlstate_(std::move(sqlstate)), native_code_(native_code) {}

  const std::string& sqlstate() const { return sqlstate_; }
  long native_code() const { return native_code_; }

 private:
  std::string sqlstate_;
  long native_code_;
};

}  // namespace pdremo::odbc
