// Program entry: the master the user starts, or a slave that the master started under PVM.

#include "run/run_sequence.h"

int main(int argc, char** argv) { return RunProgram(argc, argv); }
