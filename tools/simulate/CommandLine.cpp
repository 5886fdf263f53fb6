/*
 * Defines the simulator's command line and turns its arguments into SimulationOptions. The option
 * table, exit statuses and examples feed one constant Program, which ParseCommandLine hands to
 * cli::Parse before it converts the values one by one. An option that is not given leaves the
 * initial value in SimulationOptions as it is. Numbers are checked for range here, but the two
 * local times pass through as text and are checked by PlanSky, which throws the same UsageError.
 */
#include "simulate/CommandLine.h"

#include <cmath>
#include <optional>

#include "files/OutputFile.h"

namespace orvake::simulate {

namespace {

using cli::Completion;

// The default texts repeat initial values set in SimulationOptions (1 hour, seed 1, -3 dB, width
// 24), which ParseCommandLine relies on; change both together. The ranges in the texts likewise
// repeat the bounds passed to NumberIn. A shower width of 6 means half the activity 3 hours before
// and 3 hours after the peak.
constexpr cli::Option kOptions[] = {
    {.name = "hours",
     .argument = "H",
     .description = "How long the recording lasts.",
     .allowed = "H is a number of hours above 0, up to 144 (a WAV file's 4 GiB).",
     .defaultValue = "1",
     .group = "Input"},
    {.name = "start",
     .argument = "\"YYYY-MM-DD HH:MM:SS\"",
     .description = "The local time of the first sample; the sky's meteor rate follows the "
                    "local hour, and orvake-replay --start takes the same time.",
     .defaultValue = "2026-12-14 00:00:00",
     .group = "Input"},
    {.name = "seed",
     .argument = "N",
     .description = "The sky's seed: the same seed gives the same bytes.",
     .allowed = "N is a whole number from 0 to 18446744073709551615.",
     .defaultValue = "1",
     .group = "Input"},
    {.name = "noise",
     .argument = "DB|off",
     .description = "The receiver noise's level, as the band level it gives at gain 15; off "
                    "for none.",
     .allowed = "DB is a number from -40 to 10.",
     .defaultValue = "-3",
     .group = "Input"},
    {.name = "shower",
     .argument = "RATE",
     .description = "A meteor shower adding to the sporadic meteors RATE an hour at its peak "
                    "with its radiant overhead; the rate follows the sine of the radiant's "
                    "elevation (a Geminid-like radiant, declination +33 degrees, seen from 50 "
                    "degrees north: highest at 02 h local, set around noon) and the activity "
                    "of --shower-peak and --shower-width.",
     .allowed = "RATE is a number from 0 to 10000.",
     .defaultValue = "0",
     .group = "Input"},
    {.name = "shower-peak",
     .argument = "\"YYYY-MM-DD HH:MM\"",
     .description = "The local time of the shower's peak, within the recording or not; the "
                    "activity falls away from it exponentially, to half at half "
                    "--shower-width either side. Without it the shower keeps its peak "
                    "activity throughout.",
     .group = "Input"},
    {.name = "shower-width",
     .argument = "HOURS",
     .description = "The shower's activity profile: its full width at half maximum around "
                    "--shower-peak.",
     .allowed = "HOURS is a number above 0, up to 720.",
     .defaultValue = "24",
     .group = "Input"},
    {.name = "carrier-hz",
     .argument = "HZ",
     .description = "The audio tone of the transmitter's carrier, where the meteors sound; "
                    "it drifts by a few Hz over hours.",
     .allowed = "HZ is a number from 300 to 2700.",
     .defaultValue = "900",
     .group = "Input"},
    cli::kHelpOption,
    cli::kVersionOption,
};

// A start time is refused only in PlanSky, after parsing, yet counts as a usage error because it
// throws UsageError too.
constexpr cli::ExitStatus kExitStatuses[] = {
    {cli::kExitOk, "the recording and the truth table were written"},
    {cli::kExitFailure, "a file could not be written (neither is left half-written)"},
    {cli::kExitUsage, "a wrong command line or start time"},
    cli::kFaultStatus,
};

constexpr std::string_view kExamples[] = {
    "orvake-simulate --hours 12 --start \"2026-12-13 18:00:00\" night.wav truth.csv",
    "orvake-simulate --seed 7 --noise 0 --shower 120 hour.wav hour.csv",
    "orvake-simulate --shower 150 --shower-peak \"2026-12-14 07:00\" a.wav a.csv",
    "orvake-simulate --carrier-hz 1000 --shower-width 6 b.wav b.csv",
};

// Exactly two file names are required; ParseCommandLine takes the first as the recording and the
// second as the truth table.
constexpr cli::Program kProgram{
    .name = "orvake-simulate",
    .summary = "write a simulated forward-scatter sky and its truth",
    .description =
        "Writes what a forward-scatter receiver would hear (unsigned 8-bit mono, "
        "8192 samples/s, WAV) and a truth table with one row per event: "
        "start_utc, end_utc, class (underdense, overdense, aircraft, impulse, "
        "carrier), peak_hz and peak_db, the band level the event alone would "
        "reach at gain 15, and kind (click, fence or buzz for an impulse, head "
        "for a meteor with a head echo, else empty). Replay the recording with orvake-replay to "
        "measure the "
        "detector against the truth.",
    .options = kOptions,
    .positional = {.name = "OUT.wav TRUTH.csv",
                   .noun = "file",
                   .description = "The recording and the truth table to write.",
                   .min = 2,
                   .max = 2,
                   .completion = Completion::kFile},
    .exitStatuses = kExitStatuses,
    .examples = kExamples,
};

// Reads a numeric option that the caller knows was given: the result is dereferenced without a
// check, so test Has or Value first. `range` ends the error message and must say in words what
// `low` and `high` say in numbers.
double NumberIn(const cli::Parsed& parsed, std::string_view name, double low, double high,
                std::string_view range) {
  return *cli::NumberOption(parsed, name, low, high, ": " + std::string(range));
}

}  // namespace

const cli::Program& SimulateProgram() {
  return kProgram;
}

CommandLine ParseCommandLine(std::span<const std::string> args) {
  const cli::Parsed parsed = cli::Parse(kProgram, args);
  CommandLine cl;
  cl.help = parsed.Has("help");
  cl.version = parsed.Has("version");
  // Returns before the file names are read, since a call for help need not name any and
  // files.at(0) would then throw.
  if (cl.help || cl.version) {
    return cl;
  }
  SimulationOptions& o = cl.options;
  if (parsed.Has("hours")) {
    o.hours = NumberIn(parsed, "hours", 0.0, kMaxHours, "hours from more than 0 to 144");
    // The lower bound handed to NumberIn is 0 itself, but a recording needs some length, so 0 is
    // turned away here with the same wording.
    if (o.hours <= 0.0) {
      throw UsageError("--hours " + cli::Quoted(*parsed.Value("hours")) +
                       ": hours from more than 0 to 144");
    }
  }
  // Kept as text: PlanSky reads it in the process's time zone, before RunSimulation opens an
  // output file.
  if (const auto v = parsed.Value("start")) {
    o.start = *v;
  }
  if (const auto v = parsed.Value("seed")) {
    // Parsed as a 64-bit unsigned integer and not through NumberIn, whose doubles cannot hold
    // every whole number above 2^53 exactly.
    const auto n = cli::ParseNumber<std::uint64_t>(*v);
    if (!n) {
      throw UsageError("--seed " + cli::Quoted(*v) +
                       ": a whole number from 0 to 18446744073709551615");
    }
    o.seed = *n;
  }
  if (const auto v = parsed.Value("noise")) {
    // The word is tested before the number is read. It unsets the level, which means no noise at
    // all, whereas leaving the option out keeps -3 dB.
    if (*v == "off") {
      o.noiseDb.reset();
    } else {
      o.noiseDb = NumberIn(parsed, "noise", -40.0, 10.0, "a level in dB from -40 to 10, or off");
    }
  }
  if (parsed.Has("shower")) {
    o.showerPerHour = NumberIn(parsed, "shower", 0.0, 10000.0, "meteors per hour from 0 to 10000");
  }
  // Left unset when not given, which PlanSky passes on as a shower without a peak time.
  if (const auto v = parsed.Value("shower-peak")) {
    o.showerPeak = *v;
  }
  if (parsed.Has("shower-width")) {
    o.showerWidthHours =
        NumberIn(parsed, "shower-width", 0.0, 720.0, "a width in hours from more than 0 to 720");
    // As with the hours, 0 lies on the bound given to NumberIn and has to be refused separately.
    if (o.showerWidthHours <= 0.0) {
      throw UsageError("--shower-width " + cli::Quoted(*parsed.Value("shower-width")) +
                       ": a width in hours from more than 0 to 720");
    }
  }
  if (parsed.Has("carrier-hz")) {
    o.carrierHz = NumberIn(parsed, "carrier-hz", kCarrierLowHz, kCarrierHighHz,
                           "a tone in Hz from 300 to 2700");
  }
  const std::vector<std::string>& files = parsed.Arguments();
  o.wavPath = files.at(0);
  o.truthPath = files.at(1);
  // RunSimulation holds both outputs open together and commits them one after the other, so a
  // single file cannot serve for both.
  if (SameOutput(o.wavPath, o.truthPath)) {
    throw UsageError(cli::Quoted(o.wavPath) + " and " + cli::Quoted(o.truthPath) +
                     " are the same file; the recording and the truth table need two");
  }
  return cl;
}

}  // namespace orvake::simulate
