#pragma once
// The master's record of the cells of its Defects grid that changed, so that each worker of a
// parallel run is sent only what changed since it last heard, not the whole grid.
//
// Every merge appends the cells it changed to one log; each reader (a worker, by its slot
// number) keeps its position in the log. A reader asks for the cells between its position and
// the end, each cell once (a per-cell stamp of the request that last listed it), and moves to the
// end: the work is proportional to what changed. A change of every cell (the grid was regridded)
// empties the log and moves its start past every reader, as does trimming the log once it is
// long: a reader behind the start is sent the whole grid. Trimming drops what every running reader
// has heard, and never keeps more than a grid's worth of cells for a reader that lags.

#include <cstdint>
#include <vector>

class DefectsLog {
 public:
  DefectsLog();

  // A new reader that has heard nothing (it will be sent the whole grid); returns its number,
  // 0 for the first, then 1, 2, ...
  int AddReader();
  // Cells changed by a merge.
  void Changed(const std::vector<std::int32_t>& cells);
  // Every cell may have changed.
  void ChangedAll();
  // For `reader`: false when it must be sent the whole grid; else `cells` holds the cells that
  // changed since it last heard, each once. In both cases the reader has now heard everything.
  bool Since(int reader, std::vector<std::int32_t>* cells);
  // The reader has ended: it no longer holds back the trimming.
  void Retire(int reader);

  // Entries kept in the log (for tests).
  std::size_t Size() const { return log_.size(); }

 private:
  void Trim();

  std::vector<std::int32_t> log_;
  std::uint64_t start_ = 1;           // position of log_[0]; readers before it get the grid
  std::vector<std::uint64_t> heard_;  // position each reader has heard up to
  std::vector<bool> retired_;
  std::vector<std::uint32_t> stamp_;  // per cell: the request that last listed it
  std::uint32_t request_ = 0;
};
