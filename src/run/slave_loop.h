#pragma once
// The slave's side of the parallel run: set-up from the same input as the master, the start
// message of its parent, and one ion after the other, kIonsAhead reports ahead of the master's
// replies, until the master tells it to stop.

class Simulation;
class Transport;

// Runs the slave (after the role decision) and never returns: it leaves PVM and ends when the
// master tells it to stop (tag kTagStop), or, quietly, when its parent ends. Messages are taken
// from the parent only.
[[noreturn]] void RunSlave(Simulation& sim, int argc, char** argv);

// The slave's work whatever carries the messages: the same input and set-up as the master, then
// for each start message of `master` (tag kTagStart) its simulation, one ion after the other,
// until the master says stop; a slave that serves the whole run (carrier.PersistentSlaves())
// then answers kTagStopped and waits for the next start message. Returns when the master says
// finish (or stop, for a slave of one simulation).
void ServeMaster(Simulation& sim, int argc, char** argv, Transport& carrier, int master);
