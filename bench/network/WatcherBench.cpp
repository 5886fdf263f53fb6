// The watcher under a network's load, through a real mosquitto on the
// loopback: 1,000 simulated stations publish echoes at 100 times a busy
// night's rate (a night replayed 100 times faster: 100 echoes an hour per
// station become 10,000 an hour), half of them heard by two stations at once.
// Reported: the echoes per second the watcher sustains when flooded, its
// latency from an echo's publication to the coincidence it completes (median
// and 99th percentile, at the paced rate), the echoes it holds and the
// process's peak memory (publishers, broker client queues and watcher
// together). Bounded: each wait stops after kPhaseLimit.
//
// A group spans at most the window and holds one echo per station, so at
// this density (2,778 echoes a second from stations that all count as one
// region, over 5,000 in one window) its size is bounded by the stations
// that fall in one window; the counters say how large the groups get and how
// many are too large for a station to read (more than 256 stations).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "network/CoincidenceFinder.h"
#include "network/MqttSession.h"
#include "network/Watcher.h"

namespace {

using namespace orvake;
using SteadyClock = std::chrono::steady_clock;

constexpr int kStations = 1000;
constexpr int kPublishers = 20;  // connections, each for 50 stations
constexpr double kBusyNightPerHour = 100.0;
constexpr double kSpeedUp = 100.0;
// Echoes a second the network sends: 1,000 × 100/h × 100 ≈ 2,778.
constexpr double kPacedRate = kStations * kBusyNightPerHour * kSpeedUp / 3600.0;
constexpr std::chrono::seconds kPacedFor{10};
constexpr int kFloodEchoes = 60000;
constexpr std::chrono::seconds kPhaseLimit{40};

long PeakRssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) {
      return std::stol(line.substr(6));
    }
  }
  return 0;
}

int FreePort() {
  // The kernel's pick for a socket bound to port 0 on the loopback.
  FILE* p = popen(
      "python3 -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\",0)); "
      "print(s.getsockname()[1])'",
      "r");
  int port = 0;
  if (p != nullptr) {
    if (std::fscanf(p, "%d", &port) != 1) {
      port = 0;
    }
    pclose(p);
  }
  return port;
}

class Broker {
 public:
  explicit Broker(const std::filesystem::path& dir) {
    port_ = FreePort();
    const auto conf = dir / "mosquitto.conf";
    std::ofstream(conf) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n"
                        << "max_queued_messages 1000000\nmax_inflight_messages 0\n"
                        << (::geteuid() == 0 ? "user root\n" : "");
    const std::string confText = conf.string();
    char* argv[] = {const_cast<char*>("mosquitto"), const_cast<char*>("-c"),
                    const_cast<char*>(confText.c_str()), nullptr};
    posix_spawnp(&pid_, "mosquitto", nullptr, nullptr, argv, environ);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ~Broker() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

MqttLogin Login(int port, const std::string& id) {
  MqttLogin l;
  l.broker = ParseBrokerUrl("mqtt://127.0.0.1:" + std::to_string(port));
  l.user = id;
  l.password = "bench";
  l.clientId = id;
  return l;
}

bool WaitFor(const std::function<bool()>& done) {
  const auto until = SteadyClock::now() + kPhaseLimit;
  while (!done()) {
    if (SteadyClock::now() > until) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void BM_WatcherThroughMosquitto(benchmark::State& state) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("orvake-bench-net-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    Broker broker(dir);

    // The watcher, as orvake-network watch runs it.
    network::WatchOptions options;
    options.outDir = (dir / "out").string();
    std::filesystem::create_directories(options.outDir);
    std::atomic<long> processed{0};
    std::unique_ptr<MqttSession> watcherSession;
    std::mutex watchMutex;
    network::CoincidenceWatch watch(
        options,
        [&](const std::string& payload) {
          watcherSession->Publish("orvake/v1/coincidence", payload, 1, false);
        },
        [](const std::string&) {});
    MqttHandlers wh;
    wh.connected = [&] { watcherSession->Subscribe("orvake/v1/+/echo", 1); };
    wh.message = [&](const std::string& topic, std::string_view payload) {
      std::lock_guard lock(watchMutex);
      watch.OnMessage(topic, payload,
                      std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count());
      ++processed;
    };
    watcherSession = std::make_unique<MqttSession>(Login(broker.Port(), "bench-watcher"), wh);

    // When each echo was published, and the latency of each coincidence.
    std::mutex timesMutex;
    std::map<std::string, SteadyClock::time_point> published;
    std::vector<double> latenciesMs;
    std::atomic<long> coincidences{0};
    std::atomic<long> unreadable{0};
    std::atomic<bool> pacedPhase{true};  // latencies at the network's rate only
    long largest = 0;
    MqttHandlers lh;
    std::unique_ptr<MqttSession> listener;
    lh.connected = [&] { listener->Subscribe("orvake/v1/coincidence", 1); };
    lh.message = [&](const std::string&, std::string_view payload) {
      const auto now = SteadyClock::now();
      Coincidence c;
      try {
        c = ParseCoincidence(payload);
      } catch (const NetworkMessageError&) {
        // Larger than a station reads (more than 256 stations): at this
        // density one window holds echoes of most stations.
        ++unreadable;
        return;
      }
      std::lock_guard lock(timesMutex);
      largest = std::max<long>(largest, static_cast<long>(c.members.size()));
      SteadyClock::time_point last{};
      for (const CoincidenceMember& m : c.members) {
        const auto it = published.find(m.id);
        if (it != published.end()) {
          last = std::max(last, it->second);
        }
      }
      if (last != SteadyClock::time_point{} && pacedPhase) {
        latenciesMs.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      }
      ++coincidences;
    };
    listener = std::make_unique<MqttSession>(Login(broker.Port(), "bench-listener"), lh);

    std::vector<std::unique_ptr<MqttSession>> publishers;
    for (int i = 0; i < kPublishers; ++i) {
      publishers.push_back(std::make_unique<MqttSession>(
          Login(broker.Port(), "bench-station-" + std::to_string(i)), MqttHandlers{}));
    }
    watcherSession->Start();
    listener->Start();
    for (auto& p : publishers) {
      p->Start();
    }
    if (!WaitFor([&] {
          return watcherSession->Connected() && listener->Connected() &&
                 std::all_of(publishers.begin(), publishers.end(),
                             [](const auto& p) { return p->Connected(); });
        })) {
      state.SkipWithError("cannot connect to mosquitto on the loopback");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // subscriptions in place

    // The simulated night starts two hours ago and runs kSpeedUp times
    // faster than the wall clock.
    const std::int64_t night0 = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count() -
                                7200;
    std::mt19937 random(42);
    std::uniform_int_distribution<int> pickPair(0, kStations / 2 - 1);
    long sent = 0;
    auto send = [&](int station, std::int64_t second) {
      EchoEvent e;
      e.station = "S" + std::to_string(station);
      e.startUtc = second;
      e.peakDb = -40.0;
      e.peakHz = 1000;
      e.clock = {true, 5.0};
      const std::string id = EchoId(e);
      {
        std::lock_guard lock(timesMutex);
        published[id] = SteadyClock::now();
      }
      publishers[station % kPublishers]->Publish("orvake/v1/" + e.station + "/echo",
                                                 EchoEventJson(e), 1, false);
      ++sent;
    };
    // Half the echoes as pairs heard by two stations, half alone.
    auto event = [&](double simSeconds) {
      const std::int64_t second = night0 + static_cast<std::int64_t>(simSeconds);
      const int pair = pickPair(random);
      if (random() % 3 == 0) {
        send(2 * pair, second);
        send(2 * pair + 1, second + static_cast<std::int64_t>(random() % 2));
      } else {
        send(2 * pair + static_cast<int>(random() % 2), second);
      }
    };

    // Paced: the network's rate for kPacedFor; latency.
    const auto pacedStart = SteadyClock::now();
    double sim = 0.0;
    while (SteadyClock::now() - pacedStart < kPacedFor) {
      const double due =
          std::chrono::duration<double>(SteadyClock::now() - pacedStart).count() * kPacedRate;
      while (sent < due) {
        // A third of the events are two echoes: 4/3 echoes an event.
        sim += kSpeedUp / kPacedRate * 4.0 / 3.0;
        event(sim);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const long pacedSent = sent;
    WaitFor([&] { return processed >= pacedSent; });

    // Flooded: as fast as the publishers go; what the watcher sustains.
    pacedPhase = false;
    const long before = processed;
    const auto floodStart = SteadyClock::now();
    while (sent < pacedSent + kFloodEchoes) {
      sim += kSpeedUp / kPacedRate * 4.0 / 3.0;
      event(sim);
    }
    const bool kept = WaitFor([&] { return processed >= sent; });
    const double floodS = std::chrono::duration<double>(SteadyClock::now() - floodStart).count();
    state.SetIterationTime(floodS);

    std::vector<double> l;
    {
      std::lock_guard lock(timesMutex);
      l = latenciesMs;
    }
    std::sort(l.begin(), l.end());
    auto pct = [&](double q) {
      return l.empty() ? 0.0 : l[static_cast<std::size_t>(q * (l.size() - 1))];
    };
    state.counters["paced_echoes_per_s"] = kPacedRate;
    state.counters["sustained_echoes_per_s"] = static_cast<double>(processed - before) / floodS;
    state.counters["latency_median_ms"] = pct(0.5);
    state.counters["latency_p99_ms"] = pct(0.99);
    state.counters["coincidences"] = static_cast<double>(coincidences);
    state.counters["coincidences_over_256_stations"] = static_cast<double>(unreadable);
    state.counters["largest_coincidence_stations"] = static_cast<double>(largest);
    state.counters["echoes_sent"] = static_cast<double>(sent);
    state.counters["echoes_lost"] = static_cast<double>(sent - processed);
    state.counters["peak_rss_MiB"] = static_cast<double>(PeakRssKiB()) / 1024.0;
    if (!kept) {
      state.SkipWithError("the watcher did not take every echo within the time limit");
    }
    for (auto& p : publishers) {
      p->Stop();
    }
    listener->Stop();
    watcherSession->Stop();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WatcherThroughMosquitto)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
