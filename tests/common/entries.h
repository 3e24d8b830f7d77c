#pragma once
// The records of an entry store (the ion copies of a histogram) as a vector, for tests that look
// at them one by one.

#include <vector>

#include "results/entry_store.h"

template <typename T>
std::vector<T> Entries(const EntryStore<T>& store) {
  std::vector<T> entries;
  store.ForEach([&entries](const T& e) { entries.push_back(e); });
  return entries;
}
