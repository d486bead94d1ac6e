// Stopping the served application's programs: every running process whose executable name
// equals the given name, ASCII letter case aside, is killed at once. The platform kills only
// processes of the user running the program; for another user's the attempt fails.
#include <string>
#include <string_view>

#include "app/unt_dremo.h"

namespace pdremo {
namespace {

// Upper-cases the ASCII letters byte by byte; every other byte stays as it is.
std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

// The text after the executable name's last backslash, colon or slash, or the whole name. A
// slash separates in every name: no Windows file name holds one, and a host program started
// by a full or relative path ("./Pdorvek.exe", "bin/Pdorvek.exe") has one. The names are
// UTF-8 here, where no byte of a multi-byte character is an ASCII separator.
std::string_view ExeFileNamePart(std::string_view exe_name) {
  std::size_t separator = exe_name.find_last_of("\\:/");
  return separator == std::string_view::npos ? exe_name : exe_name.substr(separator + 1);
}

bool ExeNameMatches(std::string_view exe_name, std::string_view wanted) {
  std::string target = AsciiUpper(wanted);
  return AsciiUpper(ExeFileNamePart(exe_name)) == target || AsciiUpper(exe_name) == target;
}

bool Tfrm_dremo::StopProcessByExeName(const std::string& exe_name) {
  bool result = false;
  for (const win::ProcessEntry& entry : platform_.processes->Snapshot()) {
    if (ExeNameMatches(entry.exe_name, exe_name))
      result = platform_.processes->Terminate(entry.pid);
  }
  return result;
}

}  // namespace pdremo
