// The one failure hierarchy of pdremo. Every layer throws a type derived from Error;
// a guard (Guarded) is the only place where failures are swallowed.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace pdremo {

// Root of every failure the program raises itself. The message is the text that the
// framework's error box shows.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that is not what its format says: names the file and what is wrong.
class FileFormatError : public Error {
 public:
  FileFormatError(const std::string& file, const std::string& what)
      : Error(file + ": " + what), file_(file) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

// Runs fn; any exception it throws is caught and dropped. Returns true when fn failed.
// Guards sit exactly where the system has them: no wider, no narrower.
template <typename Fn>
bool Guarded(Fn&& fn) noexcept {
  try {
    fn();
    return false;
  } catch (...) {
    return true;
  }
}

}  // namespace pdremo
