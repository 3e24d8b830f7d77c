#pragma once
// One run per working directory: every run appends to the same files there ("Total_time",
// "DDBC.dat", "CrossSectionOrvald_vs_Energy"), so a second run started in the same directory
// while the first one works would mix its lines into the first one's.

// Lock file in the working directory; it holds the process id of the run that locked it.
constexpr const char* kRunLockFile = ".vyrant.lock";

// Takes the working directory for this process: an exclusive lock on kRunLockFile, released
// when the process ends (however it ends, so a killed run leaves no stale lock). Returns 0 when
// the lock is this process's (or the lock file cannot be made at all: the run then goes on and
// any file it cannot write is reported where it happens), else the process id found in the
// lock file of the run holding it (-1 when it cannot be read).
int LockWorkingDirectory();
