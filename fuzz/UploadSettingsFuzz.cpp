// Any Observer.ini (before the first NUL) through the reading of its [upload]
// group, and any password file (after it, mode 0600) through the password
// rule. What is accepted must be an upload the transfer can use.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "rmob/RmobError.h"
#include "rmob/Upload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvake::rmob;
  const auto [ini, password] = orvake::fuzz::SplitAtNul(orvake::fuzz::Text(data, size));
  const auto file = orvake::fuzz::Folder() / "Observer.ini";
  orvake::fuzz::WriteFile(file, ini);
  try {
    if (const auto settings = ReadUploadSettings(file)) {
      const std::string& url = settings->url;
      if (!url.ends_with('/') || settings->user.empty() || settings->passwordFile.empty() ||
          !(url.starts_with("ftp://") || url.starts_with("ftps://") ||
            url.starts_with("sftp://"))) {
        std::abort();  // accepted, yet not an upload the transfer can use
      }
    }
  } catch (const RmobError& e) {
    if (std::string_view(e.what()).empty()) {
      std::abort();
    }
  }

  const auto secret = orvake::fuzz::Folder() / "password";
  orvake::fuzz::WriteFile(secret, password);
  ::chmod(secret.c_str(), 0600);
  try {
    const std::string read = ReadPassword(secret);
    if (read.empty() || read.find_first_of("\r\n") != std::string::npos ||
        !password.starts_with(read)) {
      std::abort();  // the password is the file's first line, never empty
    }
  } catch (const RmobError&) {
  }
  return 0;
}
