// The entry point shared by the fuzz target and its regression test.
#pragma once

#include <string>
#include <string_view>

namespace pdremo::paradox {

// A fuzz input carries a table file and its memo file: a 4-byte little-endian length n, n bytes
// of the table file, then the memo file (none when nothing follows). An input too short for
// its length prefix is a table file alone.
std::string MakeFuzzInput(std::string_view table, std::string_view memo);

// Opens the table of a fuzz input, reads every row and turns every value into text. Returns
// true when every row was read, false when the reader refused the input with pdremo::Error;
// any other exception escapes, and a memory fault crashes.
bool ReadFuzzInput(std::string_view input);

}  // namespace pdremo::paradox
