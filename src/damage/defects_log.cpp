#include "damage/defects_log.h"

#include <algorithm>

#include "damage/damage3d.h"

namespace {

// The log is trimmed when it holds this many cells, down to at most half of it.
constexpr std::size_t kTrimLength = kDamageCells;

}  // namespace

DefectsLog::DefectsLog() : stamp_(kDamageCells, 0) {}

int DefectsLog::AddReader() {
  heard_.push_back(0);
  retired_.push_back(false);
  return static_cast<int>(heard_.size()) - 1;
}

void DefectsLog::Changed(const std::vector<std::int32_t>& cells) {
  log_.insert(log_.end(), cells.begin(), cells.end());
  if (log_.size() >= kTrimLength) Trim();
}

void DefectsLog::ChangedAll() {
  start_ += log_.size() + 1;
  log_.clear();
}

bool DefectsLog::Since(int reader, std::vector<std::int32_t>* cells) {
  cells->clear();
  std::uint64_t& heard = heard_[static_cast<std::size_t>(reader)];
  const std::uint64_t end = start_ + log_.size();
  if (heard < start_) {
    heard = end;
    return false;
  }
  if (++request_ == 0) {
    // The stamps wrapped around: none may look current.
    std::fill(stamp_.begin(), stamp_.end(), 0u);
    request_ = 1;
  }
  for (std::size_t k = static_cast<std::size_t>(heard - start_); k < log_.size(); ++k) {
    const std::int32_t cell = log_[k];
    if (stamp_[static_cast<std::size_t>(cell)] == request_) continue;
    stamp_[static_cast<std::size_t>(cell)] = request_;
    cells->push_back(cell);
  }
  heard = end;
  return true;
}

void DefectsLog::Retire(int reader) { retired_[static_cast<std::size_t>(reader)] = true; }

void DefectsLog::Trim() {
  const std::uint64_t end = start_ + log_.size();
  std::uint64_t keepFrom = end;
  for (std::size_t r = 0; r < heard_.size(); ++r) {
    if (!retired_[r] && heard_[r] >= start_) keepFrom = std::min(keepFrom, heard_[r]);
  }
  keepFrom = std::max(keepFrom, end - kTrimLength / 2);
  log_.erase(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(keepFrom - start_));
  start_ = keepFrom;
}
