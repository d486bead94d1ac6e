// The reference table files that the upgrade reads.
#pragma once

#include <string>
#include <vector>

namespace pdremo::migration {

// Every reference table file that the history batch, the dated batch 2009-04-03 and the data
// update reload from, each once, in the order of first use: the table's name followed by
// ".DB", opened by that bare name from the process's current folder. The menu table's files
// beside the program are not among them.
const std::vector<std::string>& ReferenceTableFiles();

}  // namespace pdremo::migration
