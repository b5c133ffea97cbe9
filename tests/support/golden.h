// Whole-screen comparisons with golden files: tests/golden/<name>.txt holds the 25 rows of a
// screen as UTF-8 text, one row a line.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cell_model.h"

namespace testing_support {

// Compares the screen's characters with the golden file, reporting only the rows that differ.
// With ZIB_UPDATE_GOLDEN=1 in the environment the file is rewritten from the screen instead.
::testing::AssertionResult MatchesGolden(const zib::platform::CellModel& screen,
                                         const std::string& name);

}  // namespace testing_support
