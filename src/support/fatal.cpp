#include "support/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void Fatal(int status, const std::string& message) {
  std::cout.flush();
  std::fflush(stdout);
  std::cerr << message;
  std::cerr.flush();
#ifdef VYRANT_FUZZING
  throw FatalExit{status};
#else
  std::exit(status);
#endif
}
