#pragma once
// The host list "load": which hosts the slaves run on, and how many on each. Read once, before
// any daemon starts, so that a list that cannot be used is reported before any work is done.

#include <string>
#include <vector>

#include "support/error.h"

// Most slaves of one run: the master keeps at most 99 task ids.
constexpr int kMaxSlaves = 99;

// Status of a host list that cannot be used: empty, a count that is not a whole number of 1 to
// 99, a host without a count, more than kMaxSlaves slaves in all.
constexpr int kBadHostList = 303;

struct HostEntry {
  std::string Host;
  int Count = 0;
  int Line = 0;  // line of the file, from 1; 0 for the entry made without a file
};

struct HostList {
  std::vector<HostEntry> Entries;
  bool FromFile = false;  // false: no "load" file, one slave per core on localhost
  int Slaves() const;
};

// Reads the host list at `path`: whitespace-separated pairs of a host name and a number of
// slaves, which may span lines. A missing file gives localhost with `cores` slaves (1 .. 99).
// Any other fault is an error (status kBadHostList) saying what is wrong and where: an empty
// list, a count that is not a whole number of 1 to 99 ("two", "0", "100", "2.5"), a host name
// without a count at the end, a list of more than 99 slaves.
Result<HostList> ReadHostList(const std::string& path, int cores);

// The one line that says where the slaves run when there is no "load" file.
std::string DefaultHostListNote(const HostList& list);
