#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "echo/EchoSink.h"

namespace orvake {

// The spectra of the last blocks, copied from the block events into a ring
// allocated once, so that a sink can look at the blocks of an echo and
// around it when the echo ends (EchoEndedEvent::firstBlock and the echo's
// seconds say which). A sink keeps one and adds every block it hears.
class RecentSpectra {
 public:
  // Keeps the last `capacity` blocks (at least one).
  explicit RecentSpectra(std::size_t capacity);

  void Add(const BlockEvent& block);
  // The spectrum of block `index`, or nullptr when it is not kept (too old,
  // or not yet told). Valid until the next Add.
  const BlockSpectrum* Find(std::int64_t index) const;
  // The first block index kept; Next() when none is.
  std::int64_t First() const;
  // The index after the last block added.
  std::int64_t Next() const { return next_; }

 private:
  std::vector<BlockSpectrum> ring_;
  std::int64_t next_ = 0;
  std::int64_t count_ = 0;
};

}  // namespace orvake
