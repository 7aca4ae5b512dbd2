// The budget the tests give the line-break index. The tests of the file
// layer and of the layout run twice: once with the program's own budget, and
// once with NIMBREL_TEST_INDEX_BUDGET set to a budget so small (0) that every
// scan and every move of the window drops the lists of the blocks it leaves,
// so that every search, walk and layout also runs over blocks scanned again.
// A test of what the index keeps sets the budget it needs itself.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "file/mapped_file.h"

inline std::size_t TestIndexBudget() {
  const char* value = std::getenv("NIMBREL_TEST_INDEX_BUDGET");
  if (value == nullptr || *value == '\0') return kIndexBudgetBytes;
  return static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
}
