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

// The menu table's files, which the menu table reload reads from the program folder: the file
// it renews the table from, and the one it fills a missing table from.
inline constexpr const char* kMenuTableFile = "qdr_gzgl_munu.db";
inline constexpr const char* kMenuTableFallbackFile = "qdr_gzgl_munu66.db";

}  // namespace pdremo::migration
