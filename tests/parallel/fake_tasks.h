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
//   "partial"                 sends an ion report cut short after its particles, and ends
//   "unreadable"              sends an ion report with a negative particle count, then waits
//   "good <encoding>"         reports ions (in that PVM encoding) of one fixed particle (see
//                             FakeParticle) whose damage maps add kFakeIncrement to cell
//                             (0, 10, 10), with counters {1, 2.0, 3}, and takes the parent's
//                             update (tag 2) after each, until killed; ends with status 1 when
//                             an update cannot be read
//   "bad-start <tid>"         sends <tid> a start message (tag 4) for simulation 5, and ends
//   "bad-reply <tid>"         sends <tid> an update (tag 2) with split depths of 25 zones
//   "orphaner <exe> <input>"  starts <exe> <input> as its slave, tells its parent the slave's
//                             task id (tag 10), and ends
// Returns the task id (negative: PVM error).
int SpawnFakeTask(const std::vector<std::string>& role);

constexpr float kFakeIncrement = 1e-4f;
constexpr int kTagOrphanTid = 10;

}  // namespace pvmtest
