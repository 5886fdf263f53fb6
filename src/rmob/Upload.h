#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace orvake::rmob {

// Where the month's files go: the [upload] group of Observer.ini.
//   url             ftp://host[:port]/folder/ (also ftps:// and sftp://)
//   user            the account's name
//   password_file   a file inside the station folder holding the password on
//                   its first line; a regular file that only its owner (the
//                   running user) may read (mode 0600 or 0400)
//   known_hosts     sftp: the server's key is looked up there (by default
//                   the running user's ~/.ssh/known_hosts)
//   host_key_sha256 sftp: the server's key fingerprint instead, as
//                   ssh-keygen -lf prints it (base64, with or without SHA256:)
//   ca_file         ftps: the certificate authority that signed the
//                   server's certificate, when it is not a public one
// The password itself is never in Observer.ini, on a command line or in a
// message, and it is sent only to a server whose key or certificate has been
// checked.
struct UploadSettings {
  std::string url;  // always ends with '/'
  std::string user;
  std::filesystem::path passwordFile;  // relative names from Observer.ini's folder
  // When set, passwordFile must lie beneath this folder with no link on the
  // way (the station folder).
  std::filesystem::path folder;
  std::filesystem::path knownHosts;  // empty: the running user's ~/.ssh/known_hosts
  std::string hostKeySha256;         // base64 without "SHA256:"; wins over knownHosts
  std::filesystem::path caFile;      // empty: the system's authorities
};

struct UploadLimits {
  std::chrono::seconds connect{10};
  std::chrono::seconds transfer{60};  // the whole of one file, connection included
  // When set and true, the transfer under way stops within about a second
  // (a program shutting down does not wait for the server).
  const std::atomic<bool>* cancel = nullptr;
};

// The [upload] group of `observerIni`, or nothing when it has no url.
// Throws RmobError naming the key when the url is not ftp://, ftps:// or
// sftp:// with a host, holds a name or password, when user or password_file
// is missing, when user holds a control character, or when password_file
// leaves the station folder.
std::optional<UploadSettings> ReadUploadSettings(const std::filesystem::path& observerIni);

// The password from `file` by the station's one rule of password files
// (files/PasswordFile.h), with a refused file told as an RmobError.
std::string ReadPassword(const std::filesystem::path& file,
                         const std::filesystem::path& folder = {});

// Uploads each file under a temporary name next to its final one and renames
// it on the server, so that a reader never sees half a file. Throws
// RmobError with one line (the file, the server's address and the reason)
// at the first file that fails; the files before it are in place. Safe to
// call from any thread.
void UploadFiles(const UploadSettings& settings, std::span<const std::filesystem::path> files,
                 const UploadLimits& limits = {});

}  // namespace orvake::rmob
