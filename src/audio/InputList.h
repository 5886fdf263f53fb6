#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "audio/InputKind.h"

namespace orvake {

// What --list-inputs finds: a group for each kind that lists its inputs,
// in the table's order (the sound server's sources, then ALSA's capture
// devices).
struct InputList {
  std::vector<ListedGroup> groups;
};

// Asks every kind that lists its inputs.
InputList ListInputs();

// The listing as printed: one line per input, "SPEC  DESCRIPTION", the
// default source marked, a group with none as its one line in its place.
std::string FormatInputList(const InputList& list);

// The listers of the sound server's sources (giving up after 2 s) and of
// ALSA's capture devices: the pulse and alsa rows' `list`.
ListedGroup ListPulseSources(InputListing& listing);
ListedGroup ListAlsaDevices(InputListing& listing);

}  // namespace orvake
