#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/CaptureBackend.h"
#include "audio/InputSpec.h"

namespace orvake {

// What a kind's back-end is opened with on the capture thread.
struct InputOpening {
  CaptureFormat format;                             // for sound cards and servers
  CaptureBackend::Sink sink;                        // where the samples go
  const std::atomic<bool>& stop;                    // set when the program ends
  std::function<void(const std::string&)> chatter;  // an input command's standard error
};

// One --list-inputs group: the inputs a kind finds, or the one line that
// says why there are none.
struct ListedInput {
  std::string spec;         // exactly what --input takes: "pulse:NAME", "alsa:hw:1,0" ...
  std::string description;  // one line
  bool isDefault = false;   // the sound server's default source
};
struct ListedGroup {
  std::vector<ListedInput> inputs;
  std::string none;  // printed in the group's place when `inputs` is empty
};
// What the listers of earlier rows found, for the later ones (ALSA leaves
// out its `pulse` device when the sound server did not answer).
struct InputListing {
  bool soundServerAnswers = false;
};

// A kind of input: one row of the input-kind table. The table drives
// --input (parse), the messages (describe, forms), the capture thread
// (open), --list-inputs (list), --help, the man page and the completion
// (help, choices). A new kind is its back-end file, which defines its row,
// and one line in InputKinds.cpp.
struct InputKind {
  std::string_view name;     // the word before the colon, lower case: "pulse"
  std::string_view forms;    // the forms --input takes, as errors name them: "pulse pulse:SOURCE"
  std::string_view help;     // --help's words: "pulse: ...; pulse:SOURCE: ..."
  std::string_view choices;  // what the shell completes: "pulse pulse:"
  // Raw samples laid out as --input-format says (and IQ); they may be read
  // faster than real time.
  bool raw = false;
  // A file read at any speed: the samples wait for the next buffer instead
  // of being dropped while none is queued.
  bool waitsForBuffer = false;
  // Reads what follows the name into `spec` (kind already set); `rest` is
  // nullopt when there is no colon. False: not a form of this kind.
  bool (*parse)(std::optional<std::string_view> rest, InputSpec& spec) = nullptr;
  // The input as messages name it ("alsa:default").
  std::string (*describe)(const InputSpec& spec) = nullptr;
  std::unique_ptr<CaptureBackend> (*open)(const InputSpec& spec,
                                          const InputOpening& with) = nullptr;
  // The inputs of this kind there are; null: none are listed.
  ListedGroup (*list)(InputListing& listing) = nullptr;
};

// Every kind, in the order help and errors name them.
std::span<const InputKind* const> InputKinds();
// The kind named `name`; null when there is none.
const InputKind* FindInputKind(std::string_view name);

// The table's words, joined for the command line's texts.
// "pulse, pulse:SOURCE, alsa, ... demo or demo:SEED"
std::string InputFormsText();
// "pipe:COMMAND or stdin": the forms of the raw kinds.
std::string RawInputFormsText();
// "pulse: ...; ...; demo[:SEED]: ...": every kind's help, joined.
std::string InputHelpText();
// "pulse pulse: alsa alsa: ...": every kind's completion words.
std::string InputChoicesText();

// Shared by kinds that take a device or source name after the colon: one
// printable line, not empty.
bool ParseDeviceName(std::optional<std::string_view> rest, InputSpec& spec);

}  // namespace orvake
