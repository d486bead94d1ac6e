// The list of the reference table files that the upgrade reads is the list of the files that
// its reloads open, so that the start-up looks for the files the upgrade needs.
#include "migration/reference_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "migration/tests/form_fixture.h"

namespace pdremo {
namespace {

using odbc::testing::RecordedStatement;
using odbc::testing::StatementKind;
using testing::FormFixture;

// A fresh database: every probe fails but the row probes that let the batches run through, so
// every reload of the first-time block and of every run copies its file, each opening it.
TEST(ReferenceFilesTest, AreTheFilesThatTheReloadsOpenInTheOrderOfFirstUse) {
  FormFixture f;
  f.log().FailWhen([](const RecordedStatement& s) {
    return s.kind == StatementKind::kOpen &&
           s.text != "select * FROM sb_data where sbdataname='class_10'\r\n" &&
           !s.text.starts_with("select * from sysdata ");
  });
  std::vector<std::string> opened;
  std::shared_ptr<const win::Paths> paths = f.platform().paths;
  f.platform().session->SetPathResolver([&opened, paths](std::string_view path) {
    const std::string name(path);
    // The menu table's files beside the program are named with their folder.
    if (name.find_first_of("/\\") == std::string::npos &&
        std::find(opened.begin(), opened.end(), name) == opened.end()) {
      opened.push_back(name);
    }
    return paths->ToHost(path);
  });
  f.form().Button4.Click();
  EXPECT_EQ(opened, migration::ReferenceTableFiles());
}

}  // namespace
}  // namespace pdremo
