// libFuzzer target over the table-file reader. Build and run:
//   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
//         -DPDREMO_FUZZ=ON -DPDREMO_FOLDERS="platform/base;platform/paradox"
//   cmake --build build-fuzz --target paradox_fuzzer
//   build-fuzz/platform/paradox/paradox_fuzzer -max_len=32768 work-corpus \
//         platform/paradox/fuzz/corpus
// Keep each crash input in fuzz/regressions: the regression test runs them all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/paradox/fuzz/fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)pdremo::paradox::ReadFuzzInput(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
