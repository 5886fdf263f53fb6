#include "rmob/Upload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <thread>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "files/RegularFile.h"

#include "formats/IniFile.h"
#include "rmob/AsRmobError.h"
#include "rmob/RmobError.h"

namespace orvake::rmob {

namespace {

namespace fs = std::filesystem;

constexpr const char* kTemporarySuffix = ".part";
// The month file is a few KB and the colorgramme at most 100 KB.
constexpr std::uint64_t kMaxUploadBytes = 4 * 1024 * 1024;
// How long a server may take to answer one command, the closing QUIT
// included: a server that never answers cannot hold the upload past its
// limits.
constexpr long kServerResponseSeconds = 5;
// Removing a temporary file left by a failed rename.
constexpr long kCleanUpSeconds = 5;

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

// The sockets of one transfer, made close-on-exec (a child of the station
// never holds the server's connection) and tracked so that a cancelled
// transfer can shut them down: curl's own clean-up then finds them closed
// instead of waiting for the server to answer its QUIT.
class Sockets {
 public:
  static curl_socket_t Open(void* user, curlsocktype, curl_sockaddr* address) {
    auto* self = static_cast<Sockets*>(user);
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0)
      return CURL_SOCKET_BAD;
    const std::lock_guard lock(self->mutex_);
    self->open_.push_back(fd);
    return fd;
  }
  static int Close(void* user, curl_socket_t fd) {
    auto* self = static_cast<Sockets*>(user);
    {
      const std::lock_guard lock(self->mutex_);
      self->open_.erase(std::remove(self->open_.begin(), self->open_.end(), fd), self->open_.end());
    }
    return ::close(fd);
  }
  void ShutDown() {
    const std::lock_guard lock(mutex_);
    for (const int fd : open_)
      ::shutdown(fd, SHUT_RDWR);
  }

 private:
  std::mutex mutex_;
  std::vector<int> open_;
};

struct Transfer {
  const std::atomic<bool>* cancel = nullptr;
  Sockets* sockets = nullptr;
  bool Cancelled() const { return cancel != nullptr && cancel->load(); }
};

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->Cancelled())
    return 0;
  transfer->sockets->ShutDown();
  return 1;
}

// What the host-key check found, for the one line that refuses the server.
struct KeyCheck {
  std::string knownHosts;
  int match = -1;  // a curl_khmatch once checked
};

int CheckKey(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match, void* user) {
  static_cast<KeyCheck*>(user)->match = match;
  return match == CURLKHMATCH_OK ? CURLKHSTAT_FINE : CURLKHSTAT_REJECT;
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

// A path as one quoted argument of an sftp command: a quote or a backslash
// in it is escaped, so it cannot end the argument.
std::string SftpQuoted(const std::string& path) {
  std::string out = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + '"';
}

bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The running user's ~/.ssh/known_hosts, from the password database: a
// service may run without $HOME.
fs::path DefaultKnownHosts() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0')
    return fs::path(found->pw_dir) / ".ssh" / "known_hosts";
  return "/nonexistent/.ssh/known_hosts";
}

// "host" or "-p PORT host", as ssh-keyscan takes it.
std::string KeyscanTarget(const std::string& url) {
  const QUrl u(QString::fromStdString(url));
  const std::string host = u.host().toStdString();
  return u.port() > 0 && u.port() != 22 ? "-p " + std::to_string(u.port()) + " " + host : host;
}

// The one line that refuses a server whose key could not be checked.
std::string HostKeyRefusal(const UploadSettings& settings, const KeyCheck& check) {
  const std::string scan = "ssh-keyscan " + KeyscanTarget(settings.url);
  if (!settings.hostKeySha256.empty()) {
    return "the server's host key does not have the fingerprint of host_key_sha256; refused "
           "(compare with the output of '" +
           scan + " | ssh-keygen -lf -')";
  }
  const std::string file = check.knownHosts;
  if (check.match == CURLKHMATCH_MISMATCH) {
    return "the server's host key differs from the one in " + file +
           "; refused: the server may be an impostor, or its key was changed (check its "
           "fingerprint with '" +
           scan +
           " | ssh-keygen -lf -' against the one its "
           "administrator gives, then replace the line in " +
           file + ")";
  }
  return "the server's host key is not in " + file + "; refused (check its fingerprint with '" +
         scan + " | ssh-keygen -lf -' against the one its administrator gives, then add it with '" +
         scan + " >> " + file + "', or set host_key_sha256)";
}

// Ends a transfer's handle. Its clean-up says QUIT and waits for the answer
// (kServerResponseSeconds at most), where curl sees no cancel: a cancel that
// comes meanwhile shuts the sockets down, so the wait ends at once.
void CleanUp(std::unique_ptr<CURL, CurlDeleter> curl, Sockets& sockets,
             const std::atomic<bool>* cancel) {
  if (cancel == nullptr) {
    curl.reset();
    return;
  }
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::thread watcher([&] {
    std::unique_lock lock(mutex);
    while (!done) {
      if (cancel->load()) {
        sockets.ShutDown();
        return;
      }
      wake.wait_for(lock, std::chrono::milliseconds(100));
    }
  });
  curl.reset();
  {
    const std::lock_guard lock(mutex);
    done = true;
  }
  wake.notify_one();
  watcher.join();
}

// Removes the temporary file that a failed rename left on the server, on a
// connection of its own; a failure here changes nothing of the report.
void RemoveTemporary(const UploadSettings& settings, const std::string& password,
                     const std::string& temporary, bool sftp,
                     const std::function<void(CURL*)>& secure) {
  // Declared before the handle: its clean-up closes the sockets through them.
  Sockets sockets;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl)
    return;
  CURL* c = curl.get();
  std::unique_ptr<curl_slist, SlistDeleter> commands(curl_slist_append(
      nullptr, sftp ? ("rm " + SftpQuoted(ServerFolder(settings.url) + temporary)).c_str()
                    : ("DELE " + temporary).c_str()));
  if (!commands)
    return;
  curl_easy_setopt(c, CURLOPT_URL, settings.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps,sftp");
  curl_easy_setopt(c, CURLOPT_USERNAME, settings.user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  // On FTP after the change into the url's folder, where the file is.
  curl_easy_setopt(c, sftp ? CURLOPT_QUOTE : CURLOPT_POSTQUOTE, commands.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kCleanUpSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kCleanUpSeconds);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kCleanUpSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, Sockets::Open);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &sockets);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, Sockets::Close);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &sockets);
  secure(c);
  curl_easy_perform(c);
}

void UploadOne(const UploadSettings& settings, const std::string& password, const fs::path& file,
               const UploadLimits& limits) {
  const std::string name = file.filename().string();
  const std::string where = "upload of " + name + " to " + settings.url;
  const RegularFileText read = ReadRegularFile(file.string(), kMaxUploadBytes);
  if (!read.Ok())
    throw RmobError(where + ": " + file.string() + " " + read.problem);
  const std::string& bytes = read.bytes;

  // Declared before the handle: its clean-up closes the sockets through them.
  Sockets sockets;
  KeyCheck keyCheck;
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
    add("*rm " + SftpQuoted(folder + name));
    add("rename " + SftpQuoted(folder + temporary) + " " + SftpQuoted(folder + name));
  } else {
    add("RNFR " + temporary);
    add("RNTO " + name);
  }

  // The server's identity is checked before the password is sent: the SSH
  // host key against known_hosts or the pinned fingerprint (never accepted
  // unchecked), the FTPS certificate against the system's or the given CA.
  const std::string knownHosts =
      (settings.knownHosts.empty() ? DefaultKnownHosts() : settings.knownHosts).string();
  keyCheck.knownHosts = knownHosts;
  const std::string caFile = settings.caFile.string();
  const auto secure = [&](CURL* handle) {
    if (sftp && !settings.hostKeySha256.empty()) {
      curl_easy_setopt(handle, CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256, settings.hostKeySha256.c_str());
    } else if (sftp) {
      curl_easy_setopt(handle, CURLOPT_SSH_KNOWNHOSTS, knownHosts.c_str());
      curl_easy_setopt(handle, CURLOPT_SSH_KEYFUNCTION, CheckKey);
      curl_easy_setopt(handle, CURLOPT_SSH_KEYDATA, &keyCheck);
    }
    if (!caFile.empty())
      curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
  };

  Source source{&bytes};
  Transfer transfer{limits.cancel, &sockets};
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
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                   std::min(kServerResponseSeconds, static_cast<long>(limits.transfer.count())));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, Sockets::Open);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &sockets);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, Sockets::Close);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &sockets);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  secure(c);
  const CURLcode result = curl_easy_perform(c);
  if (transfer.Cancelled()) {
    // Nothing more is said to the server: the clean-up finds the sockets
    // shut down and does not wait for an answer.
    sockets.ShutDown();
  }
  std::string reason = error[0] != '\0' ? error : curl_easy_strerror(result);
  CleanUp(std::move(curl), sockets, limits.cancel);
  if (result != CURLE_OK) {
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
      reason.pop_back();
    if (sftp && (result == CURLE_PEER_FAILED_VERIFICATION ||
                 (keyCheck.match >= 0 && keyCheck.match != CURLKHMATCH_OK)))
      reason = HostKeyRefusal(settings, keyCheck);
    // The file is on the server but could not be renamed: its temporary
    // copy is removed, so no half-named file stays behind.
    if (result == CURLE_QUOTE_ERROR && !transfer.Cancelled()) {
      RemoveTemporary(settings, password, temporary, sftp, secure);
    }
    throw RmobError(where + ": " + reason);
  }
}

}  // namespace

std::optional<UploadSettings> ReadUploadSettings(const fs::path& observerIni) {
  const std::string name = observerIni.string();
  const IniFile file = AsRmobError([&] { return IniFile(observerIni, ""); });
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
  // A line end in the name would reach the server as a command of its own.
  if (HasControl(s.user)) {
    throw RmobError(name +
                    ": the key 'upload/user' holds a control character, which a server "
                    "would read as the end of the command");
  }
  const std::string password = Key(ini, "password_file");
  if (password.empty())
    throw RmobError(name + ": the key 'upload/password_file' is missing");
  s.folder = StationFolderOf(observerIni);
  s.passwordFile = AsRmobError(
      [&] { return PasswordFileInFolder(observerIni, "upload/password_file", password); });
  const std::string known = Key(ini, "known_hosts");
  if (!known.empty())
    s.knownHosts = fs::path(known).is_relative() ? s.folder / known : fs::path(known);
  s.hostKeySha256 = Key(ini, "host_key_sha256");
  if (s.hostKeySha256.starts_with("SHA256:"))
    s.hostKeySha256.erase(0, 7);
  while (!s.hostKeySha256.empty() && s.hostKeySha256.back() == '=')
    s.hostKeySha256.pop_back();
  const std::string ca = Key(ini, "ca_file");
  if (!ca.empty())
    s.caFile = fs::path(ca).is_relative() ? s.folder / ca : fs::path(ca);
  return s;
}

std::string ReadPassword(const fs::path& file, const fs::path& folder) {
  return AsRmobError([&] { return orvake::ReadPassword(file, folder); });
}

void UploadFiles(const UploadSettings& settings, std::span<const fs::path> files,
                 const UploadLimits& limits) {
  InitialiseCurlOnce();
  const std::string password = ReadPassword(settings.passwordFile, settings.folder);
  for (const auto& file : files)
    UploadOne(settings, password, file, limits);
}

}  // namespace orvake::rmob
