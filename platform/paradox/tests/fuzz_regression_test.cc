// Runs every input of the fuzz corpus and every kept crash input through the fuzz target's
// entry point, built with the normal compiler.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paradox/fuzz/fuzz_entry.h"
#include "platform/paradox/table_file.h"
#include "platform/paradox/tests/test_files.h"

namespace pdremo::paradox {
namespace {

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
      files.push_back(entry.path().string());
    }
  }
  return files;
}

TEST(FuzzRegressionTest, EveryCorpusAndCrashInputIsReadOrRefusedCleanly) {
  std::size_t inputs = 0;
  for (const char* folder : {"corpus", "regressions"}) {
    for (const std::string& file : FilesIn(std::string(PDREMO_PARADOX_FUZZ_DIR) + "/" + folder)) {
      SCOPED_TRACE(file);
      EXPECT_NO_THROW((void)ReadFuzzInput(testing::ReadBytes(file)));
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 20u);
}

// The corpus format carries a table with its memo file.
TEST(FuzzRegressionTest, AnInputCarriesATableAndItsMemoFile) {
  const std::string db =
      testing::ReadBytes(testing::Sample("leonhad-paradoxdriver/fields/memo.db"));
  const std::string mb =
      testing::ReadBytes(testing::Sample("leonhad-paradoxdriver/fields/memo.mb"));
  EXPECT_TRUE(ReadFuzzInput(MakeFuzzInput(db, mb)));
  EXPECT_FALSE(ReadFuzzInput(MakeFuzzInput(db, "")));  // no memo file
  EXPECT_FALSE(ReadFuzzInput(MakeFuzzInput(db, mb).substr(0, 4 + db.size() / 2)));
}

}  // namespace
}  // namespace pdremo::paradox
