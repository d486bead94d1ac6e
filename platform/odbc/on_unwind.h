// A scope guard that acts when an exception leaves its scope, as the exception passes through.
// A layer that only has to note or undo something when a call below it fails uses it instead
// of catching the exception and throwing it again: a failed statement passes several such
// layers, and at each one the rethrow costs a search of the stack of its own.
#pragma once

#include <exception>
#include <utility>

namespace pdremo::odbc {

// `fn` must not throw (wrap what may in Guarded).
template <typename Fn>
class OnUnwind {
 public:
  explicit OnUnwind(Fn fn) : fn_(std::move(fn)) {}
  ~OnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) fn_();
  }
  OnUnwind(const OnUnwind&) = delete;
  OnUnwind& operator=(const OnUnwind&) = delete;

 private:
  Fn fn_;
  int exceptions_ = std::uncaught_exceptions();
};

}  // namespace pdremo::odbc
