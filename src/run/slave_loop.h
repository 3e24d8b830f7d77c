#pragma once
// The slave's side of the parallel run: set-up from the same input as the master, the start
// message of its parent, and one ion after the other, kIonsAhead reports ahead of the master's
// replies, until the master tells it to stop.

class Simulation;

// Runs the slave (after the role decision) and never returns: it leaves PVM and ends when the
// master tells it to stop (tag kTagStop), or, quietly, when its parent ends. Messages are taken
// from the parent only.
[[noreturn]] void RunSlave(Simulation& sim, int argc, char** argv);
