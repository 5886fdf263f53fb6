// The upload over SFTP to a real OpenSSH server and over FTPS to a real
// vsftpd, each started by the test on 127.0.0.1 with a host key or a
// certificate of its own, and an account made for the test: the password
// goes only to a server whose key is known or pinned, or whose certificate
// the given authority signed.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestRecording.h"
#include "rmob/RmobError.h"
#include "rmob/Upload.h"

namespace orvake::rmob {
namespace {

namespace fs = std::filesystem;
using replay::test::Process;
using replay::test::ReadFile;
using replay::test::TempDir;
using replay::test::WriteFile;

constexpr const char* kUser = "orvake-sftp-test";
constexpr const char* kPassword = "sftp-Pa55word-x";

int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(s);
  return ntohs(a.sin_port);
}

// Whether something accepts connections on 127.0.0.1:port.
bool LoopbackListening(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Gives a server just started up to 5 s to listen on `port`.
void AwaitListening(int port) {
  for (int i = 0; i < 100 && !LoopbackListening(port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Ends a server the test started, if it runs.
void Terminate(std::optional<Process>& process) {
  if (process) {
    ::kill(process->Pid(), SIGTERM);
    process->Wait();
  }
}

int Shell(const std::string& command) {
  return std::system(command.c_str());
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.pop_back();
  return s;
}

// sshd on a free port of 127.0.0.1 with host keys of its own, password
// logins for kUser only, SFTP only, and its log in a file.
class SshServer {
 public:
  explicit SshServer(const fs::path& work) : work_(work), port_(FreePort()) {
    fs::create_directories(work);
    for (const char* key : {"host", "other"}) {
      Shell("ssh-keygen -q -t ed25519 -N '' -C '' -f " + (work / key).string());
    }
    fs::create_directories("/run/sshd");
    WriteFile(work / "sshd_config",
              "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " +
                  (work / "host").string() + "\nPidFile " + (work / "sshd.pid").string() +
                  "\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                  "PubkeyAuthentication no\nPermitRootLogin no\nAllowUsers " +
                  kUser +
                  "\nStrictModes no\nSubsystem sftp internal-sftp\nForceCommand internal-sftp\n"
                  "LogLevel VERBOSE\n");
    process_.emplace(
        "/usr/sbin/sshd",
        std::vector<std::string>{"-D", "-f", (work / "sshd_config").string(), "-E", Log().string()},
        work);
    AwaitListening(port_);
  }
  ~SshServer() {
    Terminate(process_);
  }

  bool Listening() const { return LoopbackListening(port_); }
  int Port() const { return port_; }
  fs::path Log() const { return work_ / "sshd.log"; }
  // A known_hosts line for this server with the key `key` ("host" or "other").
  std::string KnownHostsLine(const char* key) const {
    const std::string pub = Trimmed(ReadFile(work_ / (std::string(key) + ".pub")));
    return "[127.0.0.1]:" + std::to_string(port_) + " " + pub + "\n";
  }
  // The key's SHA256 fingerprint in base64, as ssh-keygen -lf prints it.
  std::string Fingerprint(const char* key) const {
    Process p("/usr/bin/ssh-keygen", {"-lf", (work_ / (std::string(key) + ".pub")).string()},
              work_);
    p.Wait();
    const std::string out = p.Out();
    const auto at = out.find("SHA256:");
    return at == std::string::npos ? "" : out.substr(at + 7, out.find(' ', at) - at - 7);
  }

 private:
  fs::path work_;
  int port_;
  std::optional<Process> process_;
};

class SecureUpload : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root: the test makes an account for the server logins (useradd)";
    if (!fs::exists("/usr/sbin/sshd"))
      GTEST_SKIP() << "sshd is not installed (openssh-server, scripts/setup)";
    if (::getpwnam(kUser) == nullptr) {
      ASSERT_EQ(Shell(std::string("useradd -M -d / -s /bin/sh ") + kUser), 0);
    }
    ASSERT_EQ(Shell(std::string("echo '") + kUser + ":" + kPassword + "' | chpasswd"), 0);
    ::chmod(tmp_.Path().c_str(), 0755);
    fs::create_directories(tmp_ / "upload");
    ASSERT_EQ(Shell("chown " + std::string(kUser) + " " + (tmp_ / "upload").string()), 0);
    fs::create_directories(tmp_ / "station");
    ::chmod((tmp_ / "station").c_str(), 0700);
    WriteFile(tmp_ / "station" / "pw", std::string(kPassword) + "\n");
    ::chmod((tmp_ / "station" / "pw").c_str(), 0600);
    server_.emplace(tmp_ / "sshd-run");
    ASSERT_TRUE(server_->Listening()) << ReadFile(server_->Log());
  }
  void TearDown() override {
    server_.reset();
    if (::geteuid() == 0 && ::getpwnam(kUser) != nullptr)
      Shell(std::string("userdel ") + kUser);
  }

  UploadSettings Settings() const {
    UploadSettings s;
    s.url =
        "sftp://127.0.0.1:" + std::to_string(server_->Port()) + (tmp_ / "upload").string() + "/";
    s.user = kUser;
    s.folder = tmp_ / "station";
    s.passwordFile = s.folder / "pw";
    s.knownHosts = tmp_ / "known_hosts";
    return s;
  }

  std::vector<fs::path> Pair(const std::string& observer) const {
    const fs::path text = tmp_ / "station" / (observer + "_122026rmob.TXT");
    const fs::path jpeg = tmp_ / "station" / (observer + "_122026.jpg");
    WriteFile(text, "dec| 00h|\r\n 1| 7 |\r\n");
    WriteFile(jpeg, "\xFF\xD8 not really a picture");
    return {text, jpeg};
  }

  // Whether the server's log shows any password tried.
  bool PasswordTried() const {
    const std::string log = ReadFile(server_->Log());
    return log.find("password for") != std::string::npos;
  }

  TempDir tmp_;
  std::optional<SshServer> server_;
};

TEST_F(SecureUpload, AKnownOrPinnedKeyUploadsAndQuotesAreCarried) {
  fs::create_directories(tmp_.Path());
  WriteFile(tmp_ / "known_hosts", server_->KnownHostsLine("host"));
  // A quote in the observer's name goes into the rename quoted.
  const auto pair = Pair("TE\"ST");
  UploadFiles(Settings(), pair);
  for (const auto& file : pair)
    EXPECT_EQ(ReadFile(tmp_ / "upload" / file.filename()), ReadFile(file)) << file;

  UploadSettings pinned = Settings();
  pinned.knownHosts = tmp_ / "none";
  pinned.hostKeySha256 = server_->Fingerprint("host");
  ASSERT_FALSE(pinned.hostKeySha256.empty());
  fs::remove_all(tmp_ / "upload" / pair[0].filename());
  UploadFiles(pinned, pair);
  EXPECT_TRUE(fs::exists(tmp_ / "upload" / pair[0].filename()));
  // Only the pair is there: no temporary file stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_ / "upload"), fs::directory_iterator()), 2);
}

// An unknown key, a changed one or a wrong fingerprint: refused with one
// line that says how to check and add the key, before any password.
TEST_F(SecureUpload, AnUnknownOrChangedKeyIsRefusedBeforeAnyPassword) {
  const std::string port = std::to_string(server_->Port());
  const struct {
    const char* what;
    std::string knownHosts;  // "" leaves the file missing
    std::string pin;
    const char* expected;
  } cases[] = {
      {"no known_hosts file", "", "", "is not in"},
      {"not in known_hosts",
       "[127.0.0.1]:1 " + Trimmed(ReadFile(tmp_ / "sshd-run" / "host.pub")) + "\n", "",
       "is not in"},
      {"changed key", server_->KnownHostsLine("other"), "", "differs from the one in"},
      {"wrong fingerprint", "", server_->Fingerprint("other"), "does not have the fingerprint"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(tmp_ / "known_hosts");
    if (!c.knownHosts.empty())
      WriteFile(tmp_ / "known_hosts", c.knownHosts);
    UploadSettings s = Settings();
    s.hostKeySha256 = c.pin;
    const auto pair = Pair("TESTER");
    try {
      UploadFiles(s, pair);
      ADD_FAILURE() << "uploaded";
    } catch (const RmobError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
      EXPECT_NE(message.find("ssh-keyscan -p " + port + " 127.0.0.1"), std::string::npos)
          << message;
      EXPECT_NE(message.find("ssh-keygen -lf"), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      EXPECT_EQ(message.find(kPassword), std::string::npos);
    }
    EXPECT_FALSE(PasswordTried()) << ReadFile(server_->Log());
    EXPECT_TRUE(fs::is_empty(tmp_ / "upload"));
  }
}

// vsftpd with implicit TLS on a free port of 127.0.0.1, its certificate
// signed by a certificate authority the test makes (ca.pem).
class FtpsServer {
 public:
  explicit FtpsServer(const fs::path& work) : work_(work), port_(FreePort()) {
    fs::create_directories(work);
    const std::string w = work.string();
    Shell("cd " + w +
          " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=orvake-test-ca "
          "-keyout ca.key -out ca.pem 2>/dev/null"
          " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key "
          "-out server.csr 2>/dev/null"
          " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext"
          " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
          "-extfile san.ext -out server.pem 2>/dev/null");
    fs::create_directories("/var/run/vsftpd/empty");
    const int pasv = FreePort();
    WriteFile(work / "vsftpd.conf",
              "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
                  "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
                  "local_umask=022\nssl_enable=YES\nimplicit_ssl=YES\nrsa_cert_file=" +
                  w + "/server.pem\nrsa_private_key_file=" + w +
                  "/server.key\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
                  "require_ssl_reuse=NO\nseccomp_sandbox=NO\npasv_enable=YES\npasv_address="
                  "127.0.0.1\npasv_min_port=" +
                  std::to_string(pasv) + "\npasv_max_port=" + std::to_string(pasv) +
                  "\nlog_ftp_protocol=YES\nvsftpd_log_file=" + w +
                  "/vsftpd.log\nxferlog_enable=YES\nxferlog_std_format=NO\n"
                  "pam_service_name=vsftpd\nsecure_chroot_dir=/var/run/vsftpd/empty\n");
    process_.emplace("/usr/sbin/vsftpd", std::vector<std::string>{(work / "vsftpd.conf").string()},
                     work);
    AwaitListening(port_);
  }
  ~FtpsServer() {
    Terminate(process_);
  }
  bool Listening() const { return LoopbackListening(port_); }
  int Port() const { return port_; }
  fs::path Ca() const { return work_ / "ca.pem"; }
  std::string Log() const {
    return fs::exists(work_ / "vsftpd.log") ? ReadFile(work_ / "vsftpd.log") : "";
  }
  std::string Err() const { return process_ ? process_->Err() : ""; }

 private:
  fs::path work_;
  int port_;
  std::optional<Process> process_;
};

// A certificate signed by an authority the system does not know is refused
// before the login; with that authority named in ca_file, the pair goes up.
TEST_F(SecureUpload, FtpsTakesAPrivateAuthorityOnlyWhenNamed) {
  if (!fs::exists("/usr/sbin/vsftpd"))
    GTEST_SKIP() << "vsftpd is not installed (scripts/setup)";
  FtpsServer ftps(tmp_ / "vsftpd-run");
  ASSERT_TRUE(ftps.Listening()) << ftps.Err();
  UploadSettings s = Settings();
  s.url = "ftps://127.0.0.1:" + std::to_string(ftps.Port()) + (tmp_ / "upload").string() + "/";
  const auto pair = Pair("TESTER");
  try {
    UploadFiles(s, pair);
    ADD_FAILURE() << "uploaded to a server signed by an unknown authority";
  } catch (const RmobError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("certificate"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
  EXPECT_EQ(ftps.Log().find("LOGIN"), std::string::npos) << ftps.Log();
  EXPECT_TRUE(fs::is_empty(tmp_ / "upload"));

  s.caFile = ftps.Ca();
  UploadFiles(s, pair);
  for (const auto& file : pair)
    EXPECT_EQ(ReadFile(tmp_ / "upload" / file.filename()), ReadFile(file)) << file;
  EXPECT_NE(ftps.Log().find("OK LOGIN"), std::string::npos) << ftps.Log();
}

}  // namespace
}  // namespace orvake::rmob
