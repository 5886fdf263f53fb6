#pragma once

#include <chrono>
#include <string>
#include <utility>

#include <QEvent>

namespace orvake {

// How the sound input fares, as the capture thread reports it to the owner
// of the device (the window, or the headless station).
//
// The capture thread writes `message` through the capture line writer (the
// program puts its prefix before it) and
// posts an InputStatusEvent with the same text to the device's notify
// target, handled on the target's thread like kBlockReadyEvent. The lines:
//
//   kLost       "sound input lost (<reason>); retrying"
//               or, when the input could not be opened in the first place,
//               "no sound input device could be opened (<reason>); retrying"
//               once per loss
//   kStillLost  "sound input still lost after <H:MM:SS>; retrying"
//               every 10 minutes while it stays lost, nothing more
//   kBack       "sound input back after <H:MM:SS>"
//               when samples flow again (H:MM:SS counts from the last block
//               received before the loss, or from the kLost line when none
//               ever came)
//   kEnded      "sound input ended (<reason>)"
//               an input that cannot be started again has ended (the end of
//               standard input): the station shuts down as on a signal
//
// Events still waiting when the device closes are withdrawn, as kBlockReadyEvent.
struct InputStatus {
  enum class State { kLost, kStillLost, kBack, kEnded };

  State state = State::kLost;
  // The whole line, without its newline.
  std::string message;
  // Wall-clock time of the kLost report that began this loss: what a page
  // shows as "input lost since".
  std::chrono::system_clock::time_point lostSince;
  // Wall-clock time of this report.
  std::chrono::system_clock::time_point at;
};

// The event that carries an InputStatus to the notify target.
inline constexpr QEvent::Type kInputStatusEvent = static_cast<QEvent::Type>(QEvent::User + 0x3C1);

class InputStatusEvent final : public QEvent {
 public:
  explicit InputStatusEvent(InputStatus status)
      : QEvent(kInputStatusEvent), status_(std::move(status)) {}
  const InputStatus& Status() const { return status_; }

 private:
  InputStatus status_;
};

}  // namespace orvake
