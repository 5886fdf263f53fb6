/*
 * Keeps the latest consecutive block spectra in a ring, where a block's index modulo the ring size
 * is its slot.
 */
#include "echo/RecentSpectra.h"

#include <algorithm>

namespace orvake {

RecentSpectra::RecentSpectra(std::size_t capacity) : ring_(std::max<std::size_t>(1, capacity)) {}

void RecentSpectra::Add(const BlockEvent& block) {
  const auto size = static_cast<std::int64_t>(ring_.size());
  // A block that does not follow the last one starts the ring afresh.
  if (block.index != next_) {
    count_ = 0;
  }
  ring_[static_cast<std::size_t>(block.index % size)] = *block.spectrum;
  next_ = block.index + 1;
  // With capacity 4, after blocks 0 to 5 the count stays 4 and next_ is 6, so First() is 2 and
  // block 5 lies in slot 1.
  count_ = std::min(count_ + 1, size);
}

std::int64_t RecentSpectra::First() const {
  return next_ - count_;
}

const BlockSpectrum* RecentSpectra::Find(std::int64_t index) const {
  if (index < First() || index >= next_) {
    return nullptr;
  }
  return &ring_[static_cast<std::size_t>(index % static_cast<std::int64_t>(ring_.size()))];
}

}  // namespace orvake
