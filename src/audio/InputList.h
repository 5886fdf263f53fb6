#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace orvake {

// One input that --input accepts, as --list-inputs shows it.
struct ListedInput {
  std::string spec;         // exactly what --input takes: "pulse:NAME", "alsa:hw:1,0" ...
  std::string description;  // one line
  bool isDefault = false;   // the sound server's default source
};

// What --list-inputs finds: the sound server's sources, or the one line that
// says why there are none, then ALSA's capture devices.
struct InputList {
  std::vector<ListedInput> pulse;
  std::string pulseProblem;  // set when the server did not answer or failed
  std::vector<ListedInput> alsa;
};

// Asks the sound server (giving up after `pulseLimit`) and ALSA.
InputList ListInputs(std::chrono::milliseconds pulseLimit = std::chrono::seconds(2));

// The listing as printed: one line per input, "SPEC  DESCRIPTION", the
// default source marked, the server's problem as one line in its place.
std::string FormatInputList(const InputList& list);

}  // namespace orvake
