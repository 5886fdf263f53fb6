#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "spectrum/BlockSpectrum.h"
#include "analysis/CertifiedAnalysis.h"
#include "settings/StationSettings.h"

namespace orvake::replay {

class RecordingReader;

// The cores this process may run on (its CPU affinity, as taskset or a
// container sets it); the machine's count where that cannot be asked.
int UsableCores();

// Turns a recording into analysed blocks, delivered strictly in recording
// order on the calling thread, while reading and the Fourier analysis run
// ahead on threads of their own:
//
//   reader thread   fills batches of blocks from the recording
//   analysis pool   each pair of blocks through the fast transform, certified
//                   (CertifyPair) or else analysed again by AnalyseBlock
//   calling thread  hands each analysed block, in order, to `sink`: its
//                   samples as read and its spectrum
//
// At most `batches` batches of `blocksPerBatch` blocks exist at once, so
// memory stays flat however long the recording is; an analysis thread takes
// a whole batch at a time. The blocks `sink` sees do
// not depend on the number of threads. A last incomplete block is dropped.
//
// Blocks are paired (0, 1), (2, 3), .. as the road pairs them from its start
// state. A pair whose decisions the fast powers settle is delivered with the
// fast powers; any other pair with the exact ones, so the road's output is
// the same as with the exact transform throughout.
class BlockPipeline {
 public:
  struct Config {
    int analysisThreads = 0;                 // 0: UsableCores()
    int gain = Spec(Setting::kGain).stored;  // the gain box's value, for every block
    std::size_t blocksPerBatch = 64;
    std::size_t batches = 0;  // 0: one per analysis thread and two more
    bool exact = false;       // the exact transform for every block
    DetectorBand band;        // the detector's band, for the certification
    double boundScale = 1.0;  // scales the error bound; only tests change it
  };

  explicit BlockPipeline(Config config);

  // `samples` (kBlockSamples of them) and `spectrum` are valid during the
  // call only.
  using Sink =
      std::function<void(std::span<const std::uint8_t> samples, const BlockSpectrum& spectrum)>;
  // Runs until the recording ends. `sink` gets every analysed block in order;
  // an exception from `sink`, the reader or the analysis stops all threads and
  // propagates. Returns the number of blocks delivered.
  std::int64_t Run(RecordingReader& reader, const Sink& sink);

  int AnalysisThreads() const { return threads_; }
  // Blocks the last Run analysed with the exact transform.
  std::int64_t ExactBlocks() const { return exactBlocks_; }

 private:
  Config config_;
  int threads_;
  std::int64_t exactBlocks_ = 0;
};

}  // namespace orvake::replay
