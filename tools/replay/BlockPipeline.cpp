#include "replay/BlockPipeline.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "fourier/TFastFourier.h"
#include "replay/RecordingReader.h"

namespace orvake::replay {

namespace {

// An analysis thread claims a whole batch at a time (an even number of
// blocks, so whole pairs): the lock is taken twice per batch, not per block.
struct Batch {
  std::vector<std::uint8_t> samples;
  std::vector<BlockSpectrum> spectra;
  std::size_t blocks = 0;  // complete blocks held
  bool claimed = false;    // handed to an analysis thread
  bool analysed = false;
};

// Everything the threads share, under one mutex. Each wake-up is for one
// waiter (a batch for one analysis thread, an empty batch for the reader, the
// next batch for the calling thread); only the end and a failure wake all.
class Shared {
 public:
  std::mutex mutex;
  std::condition_variable freeCv;   // the reader waits for an empty batch
  std::condition_variable workCv;   // analysis threads wait for blocks
  std::condition_variable readyCv;  // the calling thread waits for a finished batch
  // Plain pointers: Run's storage owns the batches. A batch on neither list is being filled by the
  // reader or delivered to the sink.
  std::vector<Batch*> free;
  std::deque<Batch*> queued;  // in recording order
  bool readerDone = false;
  bool stop = false;
  std::exception_ptr error;
  std::atomic<std::int64_t> exactBlocks{0};

  // Keeps only the first exception and wakes every waiting thread. Run rethrows it to its caller;
  // an exception that left a thread's function would end the program.
  void Fail(std::exception_ptr e) {
    std::lock_guard lock(mutex);
    if (!error)
      error = std::move(e);
    stop = true;
    freeCv.notify_all();
    workCv.notify_all();
    readyCv.notify_all();
  }
};

void ReaderLoop(Shared& s, RecordingReader& reader) {
  try {
    for (;;) {
      Batch* batch = nullptr;
      {
        std::unique_lock lock(s.mutex);
        s.freeCv.wait(lock, [&] { return s.stop || !s.free.empty(); });
        if (s.stop)
          return;
        batch = s.free.back();
        s.free.pop_back();
      }
      const std::size_t got = reader.Read(batch->samples);
      const bool end = got < batch->samples.size();
      batch->blocks = got / kBlockSamples;
      batch->claimed = false;
      batch->analysed = false;
      std::lock_guard lock(s.mutex);
      if (batch->blocks > 0) {
        s.queued.push_back(batch);
        s.workCv.notify_one();
      } else {
        s.free.push_back(batch);
      }
      if (end) {
        s.readerDone = true;
        s.workCv.notify_all();
        s.readyCv.notify_all();
        return;
      }
    }
  } catch (...) {
    s.Fail(std::current_exception());
  }
}

void AnalysisLoop(Shared& s, const BlockPipeline::Config& config) {
  try {
    TFastFourier fft;
    fft.SetSpectrumSize(kBlockSamples);
    std::unique_ptr<FastAnalyser> fast;
    if (!config.exact)
      fast = std::make_unique<FastAnalyser>();
    FastSpectrum fastPair[2];
    for (;;) {
      Batch* batch = nullptr;
      {
        std::unique_lock lock(s.mutex);
        for (;;) {
          if (s.stop)
            return;
          auto it = std::find_if(s.queued.begin(), s.queued.end(),
                                 [](const Batch* b) { return !b->claimed; });
          if (it != s.queued.end()) {
            batch = *it;
            break;
          }
          if (s.readerDone)
            return;
          s.workCv.wait(lock);
        }
        batch->claimed = true;
      }
      const std::size_t count = batch->blocks;
      auto blockAt = [&](std::size_t i) {
        return std::span<const std::uint8_t>(batch->samples.data() + i * kBlockSamples,
                                             kBlockSamples);
      };
      std::int64_t exact = 0;
      for (std::size_t i = 0; i < count; i += 2) {
        const std::size_t inPair = std::min<std::size_t>(2, count - i);
        if (fast) {
          for (std::size_t b = 0; b < inPair; ++b)
            fast->Analyse(blockAt(i + b), config.gain, fastPair[b], config.boundScale);
          if (CertifyPair(fastPair[0], inPair == 2 ? &fastPair[1] : nullptr, config.band)) {
            for (std::size_t b = 0; b < inPair; ++b)
              batch->spectra[i + b] = fastPair[b].spectrum;
            continue;
          }
        }
        for (std::size_t b = 0; b < inPair; ++b)
          AnalyseBlock(blockAt(i + b), config.gain, fft, batch->spectra[i + b]);
        exact += static_cast<std::int64_t>(inPair);
      }
      s.exactBlocks += exact;
      std::lock_guard lock(s.mutex);
      batch->analysed = true;
      if (s.queued.front() == batch) {
        s.readyCv.notify_one();
      }
    }
  } catch (...) {
    s.Fail(std::current_exception());
  }
}

}  // namespace

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0)
      return n;
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

BlockPipeline::BlockPipeline(Config config) : config_(config) {
  threads_ = config_.analysisThreads > 0 ? config_.analysisThreads : UsableCores();
  // Even, so that every batch but the last starts and ends on a pair.
  config_.blocksPerBatch =
      std::max<std::size_t>(2, config_.blocksPerBatch + config_.blocksPerBatch % 2);
  // A batch for every analysis thread, one being read and one being handed
  // on: no thread waits for lack of a batch.
  if (config_.batches == 0)
    config_.batches = static_cast<std::size_t>(threads_) + 2;
  config_.batches = std::max<std::size_t>(2, config_.batches);
}

std::int64_t BlockPipeline::Run(RecordingReader& reader, const Sink& sink) {
  exactBlocks_ = 0;
  Shared s;
  std::vector<std::unique_ptr<Batch>> storage;
  for (std::size_t i = 0; i < config_.batches; ++i) {
    auto batch = std::make_unique<Batch>();
    batch->samples.resize(config_.blocksPerBatch * kBlockSamples);
    batch->spectra.resize(config_.blocksPerBatch);
    s.free.push_back(batch.get());
    storage.push_back(std::move(batch));
  }

  std::vector<std::jthread> threads;
  // Stops and joins every thread on any way out of this function.
  struct Joiner {
    Shared& s;
    std::vector<std::jthread>& threads;
    ~Joiner() {
      {
        std::lock_guard lock(s.mutex);
        s.stop = true;
        s.freeCv.notify_all();
        s.workCv.notify_all();
        s.readyCv.notify_all();
      }
      threads.clear();
    }
  } joiner{s, threads};

  threads.emplace_back([&] { ReaderLoop(s, reader); });
  for (int i = 0; i < threads_; ++i) {
    threads.emplace_back([&] { AnalysisLoop(s, config_); });
  }

  std::int64_t delivered = 0;
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock lock(s.mutex);
      s.readyCv.wait(lock, [&] {
        return s.error || (!s.queued.empty() && s.queued.front()->analysed) ||
               (s.readerDone && s.queued.empty());
      });
      if (s.error)
        std::rethrow_exception(s.error);
      if (s.queued.empty())
        break;
      batch = s.queued.front();
      s.queued.pop_front();
    }
    for (std::size_t i = 0; i < batch->blocks; ++i) {
      sink(std::span<const std::uint8_t>(batch->samples.data() + i * kBlockSamples, kBlockSamples),
           batch->spectra[i]);
      ++delivered;
    }
    std::lock_guard lock(s.mutex);
    s.free.push_back(batch);
    s.freeCv.notify_one();
  }
  exactBlocks_ = s.exactBlocks.load();
  return delivered;
}

}  // namespace orvake::replay
