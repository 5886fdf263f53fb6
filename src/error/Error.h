#pragma once

#include <stdexcept>

namespace orvake {

// The base of every exception ORVAKE's libraries throw: each names what
// failed (FileCreateError, SettingsFileError, RmobError, ...) and carries a
// message that is whole as it stands, naming the file, folder or value
// concerned. A program catches orvake::Error to report it through its one
// channel with its own prefix; anything else that reaches it is a fault.
//
// The Fourier component keeps its own EFastFourierError: it is a component
// with a contract of its own.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orvake
