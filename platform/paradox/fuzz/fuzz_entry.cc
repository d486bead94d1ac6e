#include "platform/paradox/fuzz/fuzz_entry.h"

#include <cstdint>

#include "platform/base/error.h"
#include "platform/paradox/table_file.h"

namespace pdremo::paradox {

std::string MakeFuzzInput(std::string_view table, std::string_view memo) {
  std::string input(4, '\0');
  for (int i = 0; i < 4; ++i) input[i] = static_cast<char>(table.size() >> (8 * i) & 0xFF);
  input += table;
  input += memo;
  return input;
}

bool ReadFuzzInput(std::string_view input) {
  std::string_view table = input, memo;
  if (input.size() >= 4) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(input[i]);
    table = input.substr(4, n);
    if (n < input.size() - 4) memo = input.substr(4 + n);
  }
  try {
    TableFile file = TableFile::Open(MakeMemorySource("fuzz.db", std::string(table)), [&]() {
      return memo.empty() ? nullptr : MakeMemorySource("fuzz.mb", std::string(memo));
    });
    RowCursor rows = file.Rows();
    TextOptions words{.logical_as_words = true};
    while (rows.Next()) {
      for (std::size_t i = 0; i < file.fields().size(); ++i) {
        Value value = rows.Value(i);
        if (value.is_null()) continue;
        try {
          (void)rows.Text(i, words);
        } catch (const FileFormatError&) {
          // A value without a text form; the next field may still have one.
        }
      }
    }
    return true;
  } catch (const Error&) {
    return false;  // refused with a clear error: what the reader must do with a bad input
  }
}

}  // namespace pdremo::paradox
