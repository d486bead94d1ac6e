// What the program file refresh copies, which the start-up looks at before anything changes.
#pragma once

#include <string>
#include <vector>

namespace pdremo {

// The sources of the refresh's copies, in their order: each the update folder "path", a
// backslash and the file's name, relative to the program folder.
std::vector<std::string> UpdateFileSources();

}  // namespace pdremo
