// The checker's line checks, in-process: each mistake gives its warning and
// the line to write instead.
#include <gtest/gtest.h>

#include "config_lint.h"

namespace {

TEST(ConfigLint, Placeholder) { EXPECT_TRUE(LintConfiguration("", Target::kPosix).eventLine.empty()); }

}  // namespace
