#pragma once

#include "files/PasswordFile.h"
#include "formats/IniFile.h"
#include "rmob/RmobError.h"

namespace orvake::rmob {

// `read()`, with Observer.ini or a password file refused (the INI reader's
// and the password rule's own errors) told as an RmobError with the same
// message, as the RMOB files and the upload tell every fault.
template <typename Read>
auto AsRmobError(Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const IniFileError& e) {
    throw RmobError(e.what());
  } catch (const PasswordFileError& e) {
    throw RmobError(e.what());
  }
}

}  // namespace orvake::rmob
