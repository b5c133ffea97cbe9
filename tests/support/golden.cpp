/*
 * Checks a headless screen against a stored text file of its rows, or rewrites that file when
 * asked. The screen's rows become strings, written or read one per line. Binary mode keeps line
 * ends as they are. The comparison goes row by row and reports each differing pair.
 */
#include "golden.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "headless_backend.h"

using namespace zib;

namespace testing_support {
namespace {

std::string GoldenPath(const std::string& name) {
  return std::string(ZIB_SOURCE_DIR) + "/tests/golden/" + name + ".txt";
}

// Only the exact value 1 turns updating on; any other value, or none, compares.
bool Updating() {
  const char* update = std::getenv("ZIB_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

std::vector<std::string> RowsOf(const platform::CellModel& screen) {
  std::vector<std::string> rows;
  // Rows are numbered from 1 to ScreenRows, each taken across ScreenColumns columns.
  for (int row = 1; row <= ScreenRows; ++row) {
    rows.push_back(platform::ScreenText(screen, 1, row, ScreenColumns, row));
  }
  return rows;
}

std::vector<std::string> ReadRows(std::istream& in) {
  std::vector<std::string> rows;
  // getline drops each '\n', so a file written by the update branch reads back as the same rows.
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

}  // namespace

::testing::AssertionResult MatchesGolden(const platform::CellModel& screen,
                                         const std::string& name) {
  const std::vector<std::string> actual = RowsOf(screen);
  const std::string path = GoldenPath(name);
  if (Updating()) {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& row : actual) out << row << '\n';
    if (!out) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return ::testing::AssertionFailure()
           << "no golden file " << path << " (run with ZIB_UPDATE_GOLDEN=1 to create it)";
  }
  const std::vector<std::string> expected = ReadRows(in);
  std::ostringstream differences;
  // Counting to the longer list reports extra or absent rows too: a golden file of 24 lines
  // against 25 screen rows shows row 25 as golden <missing>.
  const std::size_t rowCount = std::max(expected.size(), actual.size());
  for (std::size_t i = 0; i < rowCount; ++i) {
    const std::string want = i < expected.size() ? expected[i] : "<missing>";
    const std::string got = i < actual.size() ? actual[i] : "<missing>";
    if (want == got) continue;
    differences << "row " << i + 1 << "\n  golden: |" << want << "|\n  screen: |" << got << "|\n";
  }
  if (differences.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "screen differs from " << path << ":\n"
                                       << differences.str();
}

}  // namespace testing_support
