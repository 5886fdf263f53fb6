#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "chart/BlockAnalysis.h"

namespace orvake::replay {

class RecordingReader;

// Turns a recording into analysed blocks, delivered strictly in recording
// order on the calling thread, while reading and the Fourier analysis run
// ahead on threads of their own:
//
//   reader thread   fills batches of blocks from the recording
//   analysis pool   AnalyseBlock on each block, one TFastFourier per thread
//   calling thread  hands each analysed block, in order, to `sink`
//
// At most `batches` batches of `blocksPerBatch` blocks exist at once, so
// memory stays flat however long the recording is. The blocks `sink` sees do
// not depend on the number of threads. A last incomplete block is dropped.
class BlockPipeline {
 public:
  struct Config {
    int analysisThreads = 0;  // 0: one per core
    int gain = 15;            // the gain box's value, applied to every block
    std::size_t blocksPerBatch = 64;
    std::size_t batches = 4;
  };

  explicit BlockPipeline(Config config);

  // Runs until the recording ends. `sink` gets every analysed block in order;
  // an exception from `sink`, the reader or the analysis stops all threads and
  // propagates. Returns the number of blocks delivered.
  std::int64_t Run(RecordingReader& reader, const std::function<void(const BlockSpectrum&)>& sink);

  int AnalysisThreads() const { return threads_; }

 private:
  Config config_;
  int threads_;
};

}  // namespace orvake::replay
