#pragma once

#include <string>
#include <string_view>

namespace orvake::network {

// Text from the network or from a log file as orvake-network prints it:
// control characters (C0, DEL, and C1 written as UTF-8) become \xNN, so a
// message key cannot colour the terminal, move the cursor or start a line of
// its own that looks like the program's. Everything else, valid UTF-8 or
// not, is kept as it is; the text printable already comes back unchanged.
std::string Printable(std::string_view text);

}  // namespace orvake::network
