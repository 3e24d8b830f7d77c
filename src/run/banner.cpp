#include "run/banner.h"

#include <iostream>

void PrintBanner(std::ostream& os) {
  os << "\033[H\033[2J" << std::endl;
  os << "\033[1m" << "\033[34m" << "[VYR] " << "\033[0m" << "\033[34m"
     << "Vyrant (PVM Parallel version)" << "\033[31m" << " (Version " VYRANT_VERSION ")" << "\033[1m"
     << " DAMAGE3D" << " FASE1" << "\033[0m" << std::endl;
  os << "\033[0m" << std::endl;
}
