#pragma once

#include <filesystem>

#include "app/StationCare.h"
#include "audio/InputSpec.h"
#include "clock/Clock.h"
#include "files/StationFolder.h"
#include "web/StatusBoard.h"

namespace orvake {

// The station without a window, in the station folder `folder`: the
// station's start-up (Create.txt, scales, header, wave input, Start), the
// blocks, the ten-minute saves and the live logs, until SIGTERM, SIGINT or
// SIGHUP or the end of standard input; then the station's shut-down. Without
// Create.txt it records with the default settings, which the shut-down
// writes there. What the window would show in an error box is one line
// "orvake: <message>" on standard error, and the station carries on where the
// window would. Needs a QGuiApplication (the chart's text) and runs its event
// loop. Returns the exit status: 0, 1 when the chart in progress or the
// settings could not be saved, or kHeadlessStartFailed when the start-up
// failed (no Header.txt, a chart folder refused ...): the station ends then
// after its error line and one line saying so, as nobody can mend it and
// press Start. With a `board`, the station's state is
// published to it for the web page. `care` says how the station looks after
// its disk.
inline constexpr int kHeadlessStartFailed = 2;

int RunHeadless(const Clock& clock, const InputSpec& input, web::StatusBoard* board = nullptr,
                const StationFolder& folder = {}, const CareOptions& care = {});

}  // namespace orvake
