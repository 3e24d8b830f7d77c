#include "input/target_description.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(Atom, ReadPrintAndCompare) {
  struct Case {
    const char* text;
    const char* name;
    int Z;
  } cases[] = {{"B 5 11.0 519", "B", 5}, {"Si 14 28.086 519", "Si", 14}, {"Gax 31 69.7 320", "Ga", 31}};
  for (const Case& c : cases) {
    std::istringstream is(c.text);
    Atom a;
    is >> a;
    EXPECT_STREQ(a.Name, c.name);
    EXPECT_EQ(a.Z, c.Z);
    EXPECT_EQ(a.TAmp, 0.0);
  }
  Atom si("Si", 28.086, 14, 519.0);
  si.TAmp = 0.0755;
  std::ostringstream os;
  os << si;
  EXPECT_EQ(os.str(), "[Si]\tW =    28.086 amu, Z =  14, TDebye =   519 K, TAmp =     0.0755 A\n");
  EXPECT_TRUE(si == Atom("Si", 28.086, 14, 100.0));
  EXPECT_FALSE(si == Atom("Si", 28.0, 14, 519.0));
}
