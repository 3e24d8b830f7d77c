// Table directories.

#include "physics/table_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "physics/table_dir.h"

namespace {

TEST(TableFiles, DirectoriesArePlainPrefixesReadAtEveryCall) {
  TableDir dir;  // restores both variables afterwards
  ::unsetenv("TABLES3DDIR");
  ::unsetenv("EDTDIR");
  EXPECT_EQ(TablesDirectory(), "./");
  EXPECT_EQ(DensityDirectory(), "./");
  ::setenv("TABLES3DDIR", "/data/tables", 1);  // no "/" added: the name is glued on
  ::setenv("EDTDIR", "densities/", 1);
  EXPECT_EQ(TablesDirectory(), "/data/tables");
  EXPECT_EQ(DensityDirectory(), "densities/");
}

}  // namespace
