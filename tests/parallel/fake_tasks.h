#pragma once
// Small PVM tasks that the tests start from their own executable to play a part the program's
// slaves never play on their own: a slave that dies in the middle of its report, one that sends
// an unreadable report, a well-behaved slave with a fixed particle, a stranger that sends
// messages to a task it did not start, a parent that leaves its slave behind.
//
// The test executable becomes such a task when PVM starts it with the argument
// "--vyrant-fake-task" followed by the role and its arguments; it then plays the role and ends
// before any test runs.

#include <string>
#include <vector>

namespace pvmtest {

// Roles and their arguments:
//   "partial"                 sends the particle message of an ion (tag 1) and ends
//   "unreadable"              sends a particle message with a negative count, then waits
//   "good"                    reports ions of one fixed particle (see FakeParticle) with an
//                             Increment of kFakeIncrement in cell (0, 10, 10) and counters
//                             {1, 2.0, 3}, waiting for the parent's reply (tags 2 and 6) after
//                             each, until killed
//   "bad-start <tid>"         sends <tid> a start message (tag 4) for simulation 5, and ends
//   "bad-reply <tid>"         sends <tid> split depths with 25 zones (tag 2) and a grid (tag 6)
//   "orphaner <exe> <input>"  starts <exe> <input> as its slave, tells its parent the slave's
//                             task id (tag 10), and ends
// Returns the task id (negative: PVM error).
int SpawnFakeTask(const std::vector<std::string>& role);

constexpr float kFakeIncrement = 1e-4f;
constexpr int kTagOrphanTid = 10;

}  // namespace pvmtest
