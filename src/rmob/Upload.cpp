#include "rmob/Upload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "rmob/IniFile.h"
#include "rmob/RmobError.h"

namespace orvake::rmob {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxPasswordBytes = 4096;
constexpr const char* kTemporarySuffix = ".part";

std::string Key(const QSettings& ini, const char* key) {
  return ini.value(QStringLiteral("upload/") + QLatin1String(key))
      .toString()
      .trimmed()
      .toStdString();
}

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Source {
  const std::string* bytes;
  std::size_t offset = 0;
};

std::size_t ReadSource(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* source = static_cast<Source*>(user);
  const std::size_t left = source->bytes->size() - source->offset;
  const std::size_t n = std::min(left, size * count);
  std::memcpy(buffer, source->bytes->data() + source->offset, n);
  source->offset += n;
  return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

std::string Escaped(CURL* curl, const std::string& name) {
  char* escaped = curl_easy_escape(curl, name.c_str(), static_cast<int>(name.size()));
  if (escaped == nullptr)
    throw RmobError("upload: out of memory");
  std::string out = escaped;
  curl_free(escaped);
  return out;
}

// The folder of an sftp:// url as a path on the server, for the rename.
std::string ServerFolder(const std::string& url) {
  return QUrl(QString::fromStdString(url)).path(QUrl::FullyDecoded).toStdString();
}

void UploadOne(const UploadSettings& settings, const std::string& password, const fs::path& file,
               const UploadLimits& limits) {
  const std::string name = file.filename().string();
  const std::string where = "upload of " + name + " to " + settings.url;
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw RmobError(where + ": cannot read " + file.string());
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad())
    throw RmobError(where + ": cannot read " + file.string());

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl)
    throw RmobError(where + ": cannot start the transfer");
  CURL* c = curl.get();
  const std::string temporary = name + kTemporarySuffix;
  const std::string target = settings.url + Escaped(c, temporary);
  const bool sftp = settings.url.starts_with("sftp://");

  // The rename once the whole file is there; an old file of the final name
  // is replaced.
  std::unique_ptr<curl_slist, SlistDeleter> after;
  auto add = [&](const std::string& command) {
    curl_slist* grown = curl_slist_append(after.get(), command.c_str());
    if (grown == nullptr)
      throw RmobError(where + ": out of memory");
    after.release();
    after.reset(grown);
  };
  if (sftp) {
    const std::string folder = ServerFolder(settings.url);
    add("*rm \"" + folder + name + "\"");
    add("rename \"" + folder + temporary + "\" \"" + folder + name + "\"");
  } else {
    add("RNFR " + temporary);
    add("RNTO " + name);
  }

  Source source{&bytes};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps,sftp");
  curl_easy_setopt(c, CURLOPT_USERNAME, settings.user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadSource);
  curl_easy_setopt(c, CURLOPT_READDATA, &source);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(c, CURLOPT_POSTQUOTE, after.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(limits.transfer.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(limits.cancel));
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    std::string reason = error[0] != '\0' ? error : curl_easy_strerror(result);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
      reason.pop_back();
    throw RmobError(where + ": " + reason);
  }
}

}  // namespace

std::optional<UploadSettings> ReadUploadSettings(const fs::path& observerIni) {
  const std::string name = observerIni.string();
  const IniFile file(observerIni, "");
  if (!file.Present())
    return std::nullopt;
  const QSettings& ini = file.Settings();
  UploadSettings s;
  s.url = Key(ini, "url");
  if (s.url.empty())
    return std::nullopt;
  const QUrl url(QString::fromStdString(s.url), QUrl::StrictMode);
  const QString scheme = url.scheme();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != u"ftp" && scheme != u"ftps" && scheme != u"sftp")) {
    throw RmobError(name +
                    ": the key 'upload/url' is not an address of the form "
                    "ftp://host[:port]/folder/ (or ftps://, sftp://)");
  }
  if (!url.userInfo().isEmpty()) {
    throw RmobError(name +
                    ": the key 'upload/url' holds an account; give it as 'upload/user' and "
                    "the password in 'upload/password_file'");
  }
  if (!url.query().isEmpty() || !url.fragment().isEmpty())
    throw RmobError(name + ": the key 'upload/url' must name a folder, without '?' or '#'");
  // The folder goes into quoted server commands (the sftp rename): a quote
  // or a control character in it could change what they do.
  for (const QChar ch : url.path(QUrl::FullyDecoded)) {
    if (ch == u'"' || ch.unicode() < 0x20 || ch.unicode() == 0x7f) {
      throw RmobError(name +
                      ": the key 'upload/url' names a folder with a quote or a control "
                      "character, which the server commands cannot carry");
    }
  }
  // The scheme as the transfer tests it: "SFTP://" is sftp, not ftp.
  s.url = scheme.toStdString() + s.url.substr(s.url.find(':'));
  if (!s.url.ends_with('/'))
    s.url += '/';
  s.user = Key(ini, "user");
  if (s.user.empty())
    throw RmobError(name + ": the key 'upload/user' is missing");
  const std::string password = Key(ini, "password_file");
  if (password.empty())
    throw RmobError(name + ": the key 'upload/password_file' is missing");
  s.passwordFile = fs::path(password);
  if (s.passwordFile.is_relative())
    s.passwordFile = observerIni.parent_path() / s.passwordFile;
  return s;
}

std::string ReadPassword(const fs::path& file) {
  const std::string name = file.string();
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP)
      throw RmobError(name + ": the password file must be a regular file, not a link");
    throw RmobError(name + ": cannot open the password file: " + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    throw RmobError(name + ": cannot read the password file: " + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    throw RmobError(name + ": the password file must be a regular file");
  const mode_t mode = st.st_mode & 07777;
  if (mode != 0600 && mode != 0400) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", unsigned(mode));
    throw RmobError(name + ": the password file has mode " + octal +
                    "; only its owner may read it (chmod 600)");
  }
  std::string text(kMaxPasswordBytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw RmobError(name + ": cannot read the password file: " + std::strerror(errno));
    if (n == 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxPasswordBytes)
    throw RmobError(name + ": the password file is too long to hold a password");
  text.resize(got);
  if (const auto end = text.find_first_of("\r\n"); end != std::string::npos)
    text.resize(end);
  if (text.empty())
    throw RmobError(name + ": the password file is empty");
  return text;
}

void UploadFiles(const UploadSettings& settings, std::span<const fs::path> files,
                 const UploadLimits& limits) {
  InitialiseCurlOnce();
  const std::string password = ReadPassword(settings.passwordFile);
  for (const auto& file : files)
    UploadOne(settings, password, file, limits);
}

}  // namespace orvake::rmob
