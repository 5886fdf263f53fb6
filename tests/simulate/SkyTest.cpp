// The sky generator: the same seed gives the same bytes, every class sounds
// with its shape, meteors follow the diurnal cycle and the mass-index law.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fourier/TFastFourier.h"
#include "simulate/Simulation.h"
#include "simulate/Sky.h"

namespace {

namespace fs = std::filesystem;
using namespace orvake::simulate;

constexpr std::int64_t kSecond = kSkyRateHz;

std::vector<std::uint8_t> Render(Sky& sky, std::int64_t first, std::int64_t count) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
  sky.Render(first, out);
  return out;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvake-sim-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SkyTest, SameSeedSameBytesAnyStretchOnItsOwn) {
  SkyOptions options;
  options.seed = 42;
  options.showerPerHour = 200;
  Sky whole(options);
  const auto expected = Render(whole, 0, 90 * kSecond);

  // Another sky of the same seed, rendered in odd pieces and out of order,
  // including a stretch that starts in the second hour first.
  Sky pieces(options);
  (void)Render(pieces, kHourSamples + 5, 1000);
  std::vector<std::uint8_t> joined(expected.size());
  const std::vector<std::int64_t> cuts = {0, 1, 4095, 4096, 50'000, 333'333, 90 * kSecond};
  for (std::size_t i = cuts.size() - 1; i > 0; --i) {
    std::span<std::uint8_t> part(joined.data() + cuts[i - 1],
                                 static_cast<std::size_t>(cuts[i] - cuts[i - 1]));
    pieces.Render(cuts[i - 1], part);
  }
  EXPECT_EQ(joined, expected);

  options.seed = 43;
  Sky other(options);
  EXPECT_NE(Render(other, 0, 90 * kSecond), expected);
}

// Runs orvake-simulate; its exit status.
int RunTool(const std::string& arguments, std::string* err = nullptr) {
  const std::string command =
      std::string("TZ=UTC ") + ORVAKE_SIMULATE_EXE + " " + arguments + " 2>&1 >/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  char buffer[512];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    text += buffer;
  }
  const int status = pipe != nullptr ? ::pclose(pipe) : -1;
  if (err != nullptr) {
    *err = text;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimulateToolTest, SameSeedSameFiles) {
  TempDir dir;
  const auto run = [&](const std::string& name, int seed) {
    return RunTool("--hours 0.1 --seed " + std::to_string(seed) +
                   " --shower 300 --shower-peak '2026-12-14 01:00' --shower-width 2"
                   " --carrier-hz 1000 " +
                   (dir.path / (name + ".wav")).string() + " " +
                   (dir.path / (name + ".csv")).string());
  };
  ASSERT_EQ(run("a", 5), 0);
  ASSERT_EQ(run("b", 5), 0);
  ASSERT_EQ(run("c", 6), 0);
  const std::string wav = ReadFile(dir.path / "a.wav");
  EXPECT_EQ(wav.size(), 44u + 360u * kSkyRateHz);
  EXPECT_EQ(wav, ReadFile(dir.path / "b.wav"));
  EXPECT_EQ(ReadFile(dir.path / "a.csv"), ReadFile(dir.path / "b.csv"));
  EXPECT_NE(wav, ReadFile(dir.path / "c.wav"));
  EXPECT_EQ(ReadFile(dir.path / "a.csv").substr(0, 55),
            "start_utc,end_utc,class,peak_hz,peak_db,kind,onset_utc\n");
}

// --carrier-hz moves the meteors: the truth's peak_hz of every meteor (but
// a head echo's, which may peak on its sweep) lies on the tone, drift and
// wind included; and each row's kind is one the README names.
TEST(SimulateToolTest, MeteorsSoundOnTheCarrierHzAsked) {
  TempDir dir;
  for (const int carrierHz : {700, 1100}) {
    const std::string hz = std::to_string(carrierHz);
    const fs::path csv = dir.path / (hz + ".csv");
    const std::string arguments = "--hours 2 --seed 9 --noise off --carrier-hz " + hz + " " +
                                  (dir.path / "t.wav").string() + " " + csv.string();
    ASSERT_EQ(RunTool(arguments), 0);
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    int meteors = 0;
    while (std::getline(in, line)) {
      std::vector<std::string> cells;
      std::stringstream row(line);
      for (std::string cell; std::getline(row, cell, ',');) {
        cells.push_back(cell);
      }
      ASSERT_EQ(cells.size(), 7u) << line;  // the last, onset_utc, is never empty
      const std::string& kind = cells[5];
      const std::string& type = cells[2];
      EXPECT_TRUE(
          (type == "impulse" && (kind == "click" || kind == "fence" || kind == "buzz")) ||
          (type == "underdense" && (kind.empty() || kind == "head")) ||
          ((type == "overdense" || type == "aircraft" || type == "carrier") && kind.empty()))
          << line;
      if ((type == "underdense" || type == "overdense") && kind.empty()) {
        ++meteors;
        EXPECT_NEAR(std::stoi(cells[3]), carrierHz, kCarrierDriftMaxHz + 5 + 8 + 2) << line;
      }
    }
    EXPECT_GT(meteors, 100) << carrierHz;
  }
}

TEST(SimulateToolTest, WrongCommandLinesAreRefusedInOneLine) {
  TempDir dir;
  const std::string files = (dir.path / "x.wav").string() + " " + (dir.path / "x.csv").string();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--hours 0 " + files, "--hours \"0\""},
      {"--hours 200 " + files, "--hours \"200\""},
      {"--hours two " + files, "--hours \"two\""},
      {"--seed -1 " + files, "--seed \"-1\""},
      {"--noise loud " + files, "--noise \"loud\""},
      {"--shower -5 " + files, "--shower \"-5\""},
      {"--carrier-hz 299 " + files, "--carrier-hz \"299\": a tone in Hz from 300 to 2700"},
      {"--carrier-hz 2700.5 " + files, "--carrier-hz \"2700.5\""},
      {"--carrier-hz 9e " + files, "--carrier-hz \"9e\""},
      {"--shower-width 0 " + files, "--shower-width \"0\": a width in hours"},
      {"--shower-width 721 " + files, "--shower-width \"721\""},
      {"--shower-width nan " + files, "--shower-width \"nan\""},
      {"--shower-peak '2026-12-14' " + files, "\"YYYY-MM-DD HH:MM\""},
      {"--shower-peak '2026-12-14 07:00:00' " + files, "\"YYYY-MM-DD HH:MM\""},
      {"--shower-peak '2026-02-30 07:00' " + files, "--shower-peak '2026-02-30 07:00' is no time"},
      {"--start '2026-02-30 00:00:00' " + files, "no time of the local clock"},
      {"--start tomorrow " + files, "\"YYYY-MM-DD HH:MM:SS\""},
      {"--frobnicate " + files, "frobnicate"},
      {(dir.path / "x.wav").string(), "2 files are needed (OUT.wav TRUTH.csv), 1 given"},
  };
  for (const auto& [arguments, expected] : cases) {
    std::string err;
    EXPECT_EQ(RunTool(arguments, &err), 2) << arguments;
    EXPECT_EQ(err.rfind("orvake-simulate: ", 0), 0u) << err;
    EXPECT_NE(err.find(expected), std::string::npos) << arguments << " -> " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_FALSE(fs::exists(dir.path / "x.wav"));
  EXPECT_FALSE(fs::exists(dir.path / "x.csv"));

  // The edges of each range are taken.
  for (const std::string accepted :
       {"--carrier-hz 300", "--carrier-hz 2700", "--carrier-hz 1234.5", "--shower-width 0.01",
        "--shower-width 720", "--shower 50 --shower-peak '2027-01-03 23:59'",
        "--shower-peak '2026-12-14 00:00' --shower-width 1"}) {
    std::string err;
    EXPECT_EQ(RunTool("--hours 0.001 " + accepted + " " + files, &err), 0) << accepted << err;
  }

  std::string err;
  EXPECT_EQ(RunTool("--help", &err), 0);
  EXPECT_EQ(RunTool("--version", &err), 0);
  // A folder that cannot take the files: an error, exit 1, nothing left.
  EXPECT_EQ(RunTool("--hours 0.01 /nonexistent/x.wav " + (dir.path / "y.csv").string(), &err), 1);
  EXPECT_EQ(err.rfind("orvake-simulate: ", 0), 0u) << err;
  EXPECT_FALSE(fs::exists(dir.path / "y.csv"));
}

// Meteors over many days: more in the morning than in the evening, and
// amplitudes after the mass-index law.
TEST(SkyTest, MeteorsFollowTheDiurnalCycleAndTheMassIndex) {
  constexpr int kDays = 20;
  SkyOptions options;
  options.seed = 7;
  options.noiseDb.reset();
  Sky sky(options);
  const auto events = sky.EventsStartingIn(0, kDays * 24 * kHourSamples);
  int morning = 0;  // 04 to 08 h local
  int evening = 0;  // 16 to 20 h local
  int above20 = 0;
  int above30 = 0;
  for (const SkyEvent& e : events) {
    if (e.kind != SkyClass::kUnderdense && e.kind != SkyClass::kOverdense) {
      continue;
    }
    const double hour = std::fmod(static_cast<double>(e.startSample) / kHourSamples, 24.0);
    morning += hour >= 4 && hour < 8;
    evening += hour >= 16 && hour < 20;
    above20 += e.amplitude >= ToneAmplitude(20.0);
    above30 += e.amplitude >= ToneAmplitude(30.0);
  }
  // The cycle's factor averages 1.57 over 04-08 h and 0.43 over 16-20 h.
  const double cycle = static_cast<double>(morning) / evening;
  EXPECT_GT(cycle, 3.0);
  EXPECT_LT(cycle, 4.5);
  // Mass index 2: ten times the amplitude, a tenth as many; 10 dB, 1/sqrt(10).
  const double law = static_cast<double>(above20) / above30;
  EXPECT_GT(law, 2.8);
  EXPECT_LT(law, 3.6);
  // About kSporadicPerHour a day on average.
  const double perHour =
      static_cast<double>(std::count_if(events.begin(), events.end(),
                                        [](auto& e) {
                                          return e.kind == SkyClass::kUnderdense ||
                                                 e.kind == SkyClass::kOverdense;
                                        })) /
      (kDays * 24);
  EXPECT_NEAR(perHour, kSporadicPerHour, kSporadicPerHour * 0.05);

  // A shower adds its rate, evenly over the night.
  options.showerPerHour = 150;
  Sky shower(options);
  const auto withShower = shower.EventsStartingIn(0, 48 * kHourSamples);
  const auto without = sky.EventsStartingIn(0, 48 * kHourSamples);
  EXPECT_NEAR(static_cast<double>(withShower.size() - without.size()) / 48, 150, 15);
}

// The power spectrum (1024 points, 8 Hz per bin) of the sound from `first`:
// bin k is k * 8 Hz.
std::vector<double> Spectrum(const std::vector<std::uint8_t>& sound, std::int64_t first) {
  static orvake::TFastFourier fft;
  fft.SetSpectrumSize(1024);  // zeroed
  const auto data = fft.Data();
  for (std::size_t i = 0; i < 1024; ++i) {
    data[2 * i] = static_cast<double>(sound[static_cast<std::size_t>(first) + i]) - 128.0;
  }
  fft.WindowAndTransform();
  std::vector<double> powers(513);
  for (int k = 0; k <= 512; ++k) {
    powers[static_cast<std::size_t>(k)] = fft.PowerAt(k);
  }
  return powers;
}

constexpr double kBinHz = 8.0;

// The strongest bin within [lowHz, highHz]: its frequency and power.
std::pair<double, double> Peak(const std::vector<double>& p, double lowHz, double highHz) {
  std::pair<double, double> best{0.0, -1.0};
  for (int k = static_cast<int>(lowHz / kBinHz); k <= static_cast<int>(highHz / kBinHz); ++k) {
    if (p[static_cast<std::size_t>(k)] > best.second) {
      best = {k * kBinHz, p[static_cast<std::size_t>(k)]};
    }
  }
  return best;
}

double Median(std::vector<double> p, double lowHz, double highHz) {
  std::vector<double> band(p.begin() + static_cast<long>(lowHz / kBinHz),
                           p.begin() + static_cast<long>(highHz / kBinHz) + 1);
  std::nth_element(band.begin(), band.begin() + static_cast<long>(band.size() / 2), band.end());
  return band[band.size() / 2];
}

double ToneAt(const SkyEvent& e, double t) {
  return ToneHzAt(e, t);
}

// A head echo: the meteor's own Doppler tone sweeping kilohertz down onto
// the trail's, mostly outside the chart, and silent where the receiver
// passes nothing.
TEST(SkyTest, HeadEchoSweepsKilohertzOntoTheTrail) {
  const auto render = [](double offsetHz) {
    SkyEvent e;
    e.kind = SkyClass::kUnderdense;
    e.amplitude = 20.0;
    e.toneHz = 900.0;
    e.riseS = 0.003;
    e.decayS = 0.3;
    e.headS = 0.25;
    e.headOffsetHz = offsetHz;
    e.headAmplitude = 10.0;
    e.lengthSamples = std::llround(e.headS * kSkyRateHz) + std::llround(7 * e.decayS * kSkyRateHz);
    std::vector<double> sound(static_cast<std::size_t>(e.lengthSamples), 0.0);
    AddEvent(e, 0, sound);
    return sound;
  };
  constexpr std::int64_t kHead = 2048;  // 0.25 s
  // The strongest frequency of `size` samples from `first` (size/8192 Hz
  // resolution) and the share of their power within the chart.
  const auto measure = [](const std::vector<double>& sound, std::int64_t first, int size) {
    orvake::TFastFourier fft;
    fft.SetSpectrumSize(size);
    const auto data = fft.Data();
    for (int i = 0; i < size; ++i) {
      data[2 * static_cast<std::size_t>(i)] = sound[static_cast<std::size_t>(first + i)];
    }
    fft.WindowAndTransform();
    const double binHz = static_cast<double>(kSkyRateHz) / size;
    int best = 1;
    double all = 0.0;
    double chart = 0.0;
    for (int k = 1; k <= size / 2; ++k) {
      const double p = fft.PowerAt(k);
      best = p > fft.PowerAt(best) ? k : best;
      all += p;
      chart += k * binHz >= 560 && k * binHz <= 1200 ? p : 0.0;
    }
    return std::pair{best * binHz, all > 0 ? chart / all : 0.0};
  };
  // +2000 Hz: 2900 Hz down to 900 Hz in a quarter of a second.
  const auto up = render(2000.0);
  const auto [firstHz, firstShare] = measure(up, 0, 1024);
  EXPECT_GE(firstHz, 900 + 2000 * 0.5 - 32);
  EXPECT_LE(firstHz, 2900 + 32);
  EXPECT_LT(firstShare, 0.05);
  const auto [wholeHz, wholeShare] = measure(up, 0, 2048);
  EXPECT_GT(wholeHz, 1200);
  EXPECT_LT(wholeShare, 0.4) << "most of the sweep lies outside the chart";
  // Its last 256 samples sweep 1150 -> 900 Hz: the head ends on the tone.
  EXPECT_NEAR(measure(up, kHead - 256, 256).first, 1025, 130);
  EXPECT_NEAR(measure(up, kHead, 1024).first, 900.0, 8.0);
  // -3000 Hz: below 0 Hz for most of the sweep, where the receiver passes
  // nothing.
  const auto down = render(-3000.0);
  double early = 0.0;
  for (std::int64_t n = 0; n < 1024; ++n) {
    early = std::max(early, std::abs(down[static_cast<std::size_t>(n)]));
  }
  EXPECT_EQ(early, 0.0);
  EXPECT_GT(std::abs(down[kHead - 100]), 0.0);
}

// One hour of a sky without receiver noise that holds every class (seed 6):
// each class's first event, or its strongest, is checked on the spectrum of
// the sound the sky gives.
TEST(SkyTest, EveryClassSoundsWithItsShape) {
  SkyOptions options;
  options.seed = 6;
  options.noiseDb.reset();
  options.lengthSamples = kHourSamples;
  Sky sky(options);
  const auto sound = Render(sky, 0, kHourSamples);
  const auto events = sky.EventsStartingIn(0, kHourSamples);
  // Whether anything but `e` sounds within [from, to) samples.
  const auto alone = [&](const SkyEvent& e, std::int64_t from, std::int64_t to) {
    return std::none_of(events.begin(), events.end(), [&](const SkyEvent& o) {
      return &o != &e && o.startSample < to && o.EndSample() > from;
    });
  };
  const auto at = [](const SkyEvent& e, double seconds) {
    return e.startSample + static_cast<std::int64_t>(seconds * kSkyRateHz);
  };

  struct Shape {
    SkyClass kind;
    std::function<bool(const SkyEvent&)> pick;
    std::function<void(const SkyEvent&)> check;
  };
  const std::vector<Shape> shapes = {
      {SkyClass::kUnderdense,
       [&](const SkyEvent& e) {
         return e.headS == 0.0 && e.amplitude > ToneAmplitude(25.0) &&
                alone(e, e.startSample - kSecond, e.EndSample() + kSecond);
       },
       [&](const SkyEvent& e) {
         // Silence before, the tone within 5 Hz of the carrier's at once
         // (within a bin), a fast rise and a decay with a time constant of at
         // most 0.5 s.
         const auto before = Spectrum(sound, e.startSample - 1024);
         const auto first = Spectrum(sound, e.startSample);
         const auto later = Spectrum(sound, at(e, 0.6));
         const auto [hz, power] = Peak(first, 560, 1200);
         EXPECT_NEAR(hz, sky.CarrierHzAt(static_cast<double>(e.startSample) / kSkyRateHz),
                     5 + kBinHz);
         EXPECT_LT(Peak(before, 560, 1200).second, power * 1e-4);
         EXPECT_LT(Peak(later, 560, 1200).second, power * 0.1);
         int early = 0;
         int all = 0;
         for (std::int64_t n = e.startSample; n < at(e, 0.2); ++n) {
           const int d = std::abs(sound[static_cast<std::size_t>(n)] - 128);
           all = std::max(all, d);
           early = n < at(e, 0.02) ? std::max(early, d) : early;
         }
         EXPECT_GE(2 * early, all) << "the rise takes more than 20 ms";
       }},
      {SkyClass::kOverdense, [&](const SkyEvent&) { return true; },
       [&](const SkyEvent& e) {
         // About a second or more, still strong at half its length, near
         // the carrier's tone apart from its drift.
         const double lengthS = static_cast<double>(e.lengthSamples) / kSkyRateHz;
         EXPECT_GE(lengthS, 0.8 * kOverdenseLengthS);
         EXPECT_LE(lengthS, 1.25 * kOverdenseMaxS);
         double strongest = 0.0;
         for (double t = 0; t + 0.125 < lengthS; t += 0.125) {
           strongest = std::max(strongest, Peak(Spectrum(sound, at(e, t)), 560, 1200).second);
         }
         const auto [hz, power] = Peak(Spectrum(sound, at(e, lengthS / 2)), 850, 950);
         EXPECT_GT(power, strongest / 20);
         EXPECT_NEAR(hz, ToneAt(e, lengthS / 2), kBinHz);
         EXPECT_NEAR(hz, sky.CarrierHzAt(static_cast<double>(e.startSample) / kSkyRateHz),
                     5 + 8 + kBinHz);
       }},
      {SkyClass::kAircraft, [&](const SkyEvent&) { return true; },
       [&](const SkyEvent& e) {
         // One minute to five, a Doppler within 250 Hz of the carrier.
         const double lengthS = static_cast<double>(e.lengthSamples) / kSkyRateHz;
         EXPECT_GE(lengthS, 60.0);
         EXPECT_LE(lengthS, 300.0);
         for (const double share : {0.25, 0.5, 0.75}) {
           const double expected = ToneAt(e, share * lengthS);
           const auto p = Spectrum(sound, at(e, share * lengthS));
           const auto [hz, power] = Peak(p, expected - 40, expected + 40);
           EXPECT_NEAR(hz, expected, kBinHz) << share;
           EXPECT_NEAR(hz, kEchoToneHz, 250 + kCarrierDriftMaxHz + kBinHz);
           EXPECT_GT(power, 100 * Median(p, 560, 1200));
         }
       }},
      {SkyClass::kImpulse,
       [&](const SkyEvent& e) {
         return e.impulse == ImpulseKind::kClick && e.lengthSamples > 200 &&
                alone(e, e.startSample - kSecond, e.EndSample() + kSecond);
       },
       [&](const SkyEvent& e) {
         // Broadband, and gone within the block.
         EXPECT_LT(e.lengthSamples, 4096);
         const auto p = Spectrum(sound, e.startSample);
         EXPECT_LT(Peak(p, 560, 1200).second, 100 * Median(p, 560, 1200));
         EXPECT_GT(Median(p, 560, 1200), 0.0);
         const auto after = Spectrum(sound, e.startSample + 4096);
         EXPECT_LT(Peak(after, 560, 1200).second, 1e-3 * Peak(p, 560, 1200).second);
       }},
      {SkyClass::kCarrier, [&](const SkyEvent&) { return true; },
       [&](const SkyEvent& e) {
         // Minutes long, at its tone from start to end.
         const double lengthS = static_cast<double>(e.lengthSamples) / kSkyRateHz;
         EXPECT_GE(lengthS, 120.0);
         EXPECT_LE(std::abs(e.slopeHzPerS), 0.05);
         for (const double t : {10.0, lengthS / 2, lengthS - 10.0}) {
           const auto p = Spectrum(sound, at(e, t));
           const auto [hz, power] = Peak(p, ToneAt(e, t) - 40, ToneAt(e, t) + 40);
           EXPECT_NEAR(hz, ToneAt(e, t), kBinHz) << t;
           EXPECT_GT(power, 100 * Median(p, 560, 1200));
         }
       }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(std::string(ClassName(shape.kind)));
    const auto found = std::find_if(events.begin(), events.end(), [&](const SkyEvent& e) {
      return e.kind == shape.kind && shape.pick(e);
    });
    ASSERT_NE(found, events.end());
    shape.check(*found);
  }
}

}  // namespace
