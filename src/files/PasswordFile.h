#pragma once

#include <filesystem>
#include <string>

#include "error/Error.h"

namespace orvake {

// The one rule of every password file a station reads (Observer.ini's
// [upload] and [network] groups, orvake-network's --password-file): the
// password lies on the first line of a regular file that only its owner (the
// running user) may read, and the file's contents never reach a message.

// A password file or a password_file key refused; the message names the file
// or the key and the reason.
class PasswordFileError : public Error {
 public:
  using Error::Error;
};

// The rule of every password_file key of Observer.ini: `value` names a file
// inside the station folder (Observer.ini's), by a relative name without
// "..". Returns that file; throws PasswordFileError naming `observerIni` and
// `key` ("upload/password_file") when it leaves the folder. ReadPassword with
// the folder then refuses a link on the way.
std::filesystem::path PasswordFileInFolder(const std::filesystem::path& observerIni,
                                           const std::string& key, const std::string& value);
// The folder that PasswordFileInFolder's files lie beneath.
std::filesystem::path StationFolderOf(const std::filesystem::path& observerIni);

// The password from `file`. Throws PasswordFileError naming the file when it
// is not a regular file, when anyone but its owner may read or write it, when
// it belongs to another user, when its first line holds a control character,
// or when it cannot be read; the message never holds the file's contents.
// With `folder` set, `file` must lie beneath it and no part of its path may
// be a link.
std::string ReadPassword(const std::filesystem::path& file,
                         const std::filesystem::path& folder = {});

}  // namespace orvake
