// orvake-replay: a recording through the live block road, headless.

#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/ToolMain.h"
#include "error/Error.h"
#include "files/ProcessDefaults.h"
#include "replay/CommandLine.h"
#include "replay/Replay.h"
#include "replay/ReplayError.h"

namespace {

using namespace orvake::replay;

constexpr std::chrono::milliseconds kProgressInterval{250};

// Set by SIGINT, SIGTERM or SIGHUP: the replay stops between two blocks and
// cleans up its temporary files.
std::atomic<bool> gStop{false};
volatile std::sig_atomic_t gStopSignal = 0;

void OnStopSignal(int signal) {
  gStopSignal = signal;
  gStop.store(true);
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
  // A file size limit then fails the write (EFBIG) like a full disk, which
  // the replay survives, instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

void Error(const std::string& message) {
  orvake::cli::Reporter::Current()->Line(message);
}

// Standard output gets the result lines and nothing else; warnings, errors and
// (on a terminal) the progress line go to standard error.
class ConsoleEvents final : public ReplayEvents {
 public:
  explicit ConsoleEvents(bool showProgress) : showProgress_(showProgress) {}
  ~ConsoleEvents() override { ClearProgress(); }

  void OnWarning(const std::string& message) override {
    ClearProgress();
    Error("warning: " + message);
  }
  void OnSettings(const ReplaySettings& settings) override { Out(SettingsLine(settings)); }
  void OnChart(const ChartWritten& chart) override { Out(ChartLine(chart)); }
  void OnSaveError(const std::string& message) override {
    ClearProgress();
    Error(message);
  }
  void OnSaveRecovered(const std::string& message) override {
    ClearProgress();
    Error(message);
  }
  void OnProgress(const ReplayProgress& p) override {
    if (!showProgress_)
      return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - lastShown_ < kProgressInterval)
      return;
    lastShown_ = now;
    const double total = static_cast<double>(p.blocksExpected > 0 ? p.blocksExpected : 1);
    const double percent = std::min(100.0, 100.0 * static_cast<double>(p.blocksDone) / total);
    const double sound = static_cast<double>(p.blocksDone) * 0.5;
    const double speed = p.elapsedSeconds > 0 ? sound / p.elapsedSeconds : 0.0;
    std::fprintf(stderr, "\r%5.1f %%  %.1f s elapsed  %.0fx real time ", percent, p.elapsedSeconds,
                 speed);
    std::fflush(stderr);
    shown_ = true;
  }

  void ClearProgress() {
    if (!shown_)
      return;
    std::fprintf(stderr, "\r%50s\r", "");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  void Out(const std::string& line) {
    ClearProgress();  // both may go to the same terminal
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  bool showProgress_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point lastShown_{};
};

// The replay of a command line read: its lines and its exit status.
int RunParsed(CommandLine cl, char* programName, const orvake::cli::Reporter& reporter) {
  // The chart draws its text through Qt; without a display the offscreen
  // platform serves. Qt gets no user arguments to interpret.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  char* qtArgv[] = {programName, nullptr};
  QGuiApplication app(qtArgc, qtArgv);

  ConsoleEvents events(::isatty(STDERR_FILENO) == 1);
  cl.options.cancel = &gStop;
  try {
    const ReplayResult result = RunReplay(cl.options, events);
    events.ClearProgress();
    std::printf("%s\n%s\n", TotalLine(result).c_str(), NoiseFloorLine(result).c_str());
    std::fflush(stdout);
    if (const std::string warning = NoiseWarningLine(result); !warning.empty())
      Error(warning);
    Error(ExactLine(result));
    if (!result.shortfall.empty())
      Error(result.shortfall);
    return result.saveFailures > 0 || !result.shortfall.empty() ? orvake::cli::kExitFailure : 0;
  } catch (const UsageError& e) {
    events.ClearProgress();
    Error(e.what());
    return orvake::cli::kExitUsage;
  } catch (const Interrupted& e) {
    events.ClearProgress();
    Error(e.what());
    return 128 + static_cast<int>(gStopSignal);
  } catch (const orvake::Error& e) {
    events.ClearProgress();
    Error(e.what());
    return orvake::cli::kExitFailure;
  } catch (const std::exception& e) {
    events.ClearProgress();
    reporter.Fault(e.what());
    return orvake::cli::kExitFault;
  }
}

}  // namespace

int main(int argc, char** argv) {
  static_assert(std::atomic<bool>::is_always_lock_free);
  orvake::SetProcessDefaults();
  InstallStopHandlers();
  return orvake::cli::RunTool<CommandLine>(
      ReplayProgram(), ORVAKE_VERSION, argc, argv, ParseCommandLine,
      [&](const CommandLine& cl, const orvake::cli::Reporter& reporter) {
        return RunParsed(cl, argv[0], reporter);
      });
}
