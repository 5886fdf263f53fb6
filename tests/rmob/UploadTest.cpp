// The upload of the month's pair to a real FTP server started by the test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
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

constexpr const char* kUser = "station";
// A string distinctive enough that a plain find() in an error message, in the server's command log
// or in a program's output shows whether the password got out; most tests below end with that
// search.
constexpr const char* kPassword = "s3cret-Pa55word";

// pyftpdlib serving `root` to kUser on a free port of 127.0.0.1.
class FtpServer {
 public:
  // The paths come first because Start() reads them while process_ is being initialised. The body
  // then waits up to 200 x 50 ms = 10 s for the port file, since the port is known only once the
  // server has written it there.
  explicit FtpServer(const fs::path& work)
      : root_(work / "server"),
        control_(work / "server-control"),
        log_(work / "server-commands.log"),
        process_(Start(work)) {
    const fs::path portFile = work / "server-port";
    for (int i = 0; i < 200 && !fs::exists(portFile); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A constructor cannot use ASSERT, which returns from the function, so a server that never
    // reports its port ends the test with an exception that carries the process's error output.
    if (!fs::exists(portFile))
      throw std::runtime_error("the FTP server did not start: " + process_.Err());
    port_ = std::stoi(ReadFile(portFile));
  }

  int Port() const { return port_; }
  const fs::path& Root() const { return root_; }
  std::string Url() const { return "ftp://127.0.0.1:" + std::to_string(port_) + "/rmob/"; }
  // "stall", "full" or "" for normal service.
  void Behave(const std::string& how) const { WriteFile(control_, how); }
  // Before the server has written its log this gives "", so a search in it simply finds nothing
  // instead of reading a missing file.
  std::string CommandLog() const { return fs::exists(log_) ? ReadFile(log_) : ""; }

 private:
  Process Start(const fs::path& work) {
    // Url() points into /rmob/, so the folder has to exist before the first upload changes into
    // it. Making it here also makes root_ itself, which the server is told to serve.
    fs::create_directories(root_ / "rmob");
    return Process("/usr/bin/python3",
                   {ORVAKE_FTP_SERVER, root_.string(), kUser, kPassword,
                    (work / "server-port").string(), log_.string(), control_.string()},
                   work);
  }

  // Members are initialised in this order, whatever the constructor's list says: Start() uses
  // root_, control_ and log_, so process_ must stay declared after them.
  fs::path root_;
  fs::path control_;
  fs::path log_;
  Process process_;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
  // The zeroed address leaves sin_port at 0, so bind() has the kernel choose a free port and
  // getsockname() tells which one. The socket never listens and is closed again, so a connection
  // to that port is refused at once.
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

// The month's pair, with bytes of every value.
std::vector<fs::path> WritePair(const fs::path& dir) {
  // 7 has no common factor with 256, so any 256 steps in a row give every byte value once: i = 36
  // gives 252, i = 37 gives 259 % 256 = 3. The 5000 bytes go round more than 19 times and include
  // NUL, CR and LF, so a transfer that converts line ends or stops at a NUL would not compare
  // equal.
  std::string text;
  for (int i = 0; i < 5000; ++i)
    text += static_cast<char>(i * 7 % 256);
  WriteFile(dir / "TESTER_122026rmob.TXT", "dec| 00h|\r\n" + text);
  WriteFile(dir / "TESTER_122026.jpg", "\xFF\xD8" + text + text);
  // The text file comes first, and the order matters: the failure tests expect the error to name
  // TESTER_122026rmob.TXT, the first file sent.
  return {dir / "TESTER_122026rmob.TXT", dir / "TESTER_122026.jpg"};
}

// The mode is set with chmod after writing, so the umask has no part in it. The line end added
// here is not part of the password: ReadPassword has to return the text without it. A second call
// for the same folder writes to the same file.
fs::path WritePasswordFile(const fs::path& dir, const std::string& password, mode_t mode = 0600) {
  const fs::path file = dir / "rmob-password";
  WriteFile(file, password + "\n");
  ::chmod(file.c_str(), mode);
  return file;
}

// Leaves the folder, the certificate authority and the host key settings at their defaults, as
// plain FTP tests need none of them. The rule about the station folder is tested with settings
// that come from ReadUploadSettings instead.
UploadSettings Account(const std::string& url, const std::string& user, const fs::path& password) {
  UploadSettings s;
  s.url = url;
  s.user = user;
  s.passwordFile = password;
  return s;
}

TEST(RmobUpload, PairArrivesByteIdenticalAndReplacesAnOldCopy) {
  TempDir tmp;
  FtpServer server(tmp.Path());
  const auto pair = WritePair(tmp.Path());
  // An earlier copy under the final name makes the second file's rename replace something, while
  // the text file's rename meets no old copy; one upload covers both.
  WriteFile(server.Root() / "rmob" / "TESTER_122026.jpg", "old");
  const UploadSettings s = Account(server.Url(), kUser, WritePasswordFile(tmp.Path(), kPassword));
  UploadFiles(s, pair);
  for (const auto& file : pair) {
    const fs::path arrived = server.Root() / "rmob" / file.filename();
    ASSERT_TRUE(fs::exists(arrived)) << arrived;
    EXPECT_EQ(ReadFile(arrived), ReadFile(file));
  }
  // Nothing but the pair is left on the server.
  EXPECT_EQ(std::distance(fs::directory_iterator(server.Root() / "rmob"), fs::directory_iterator()),
            2);
  // Sent under a temporary name, then renamed.
  const std::string log = server.CommandLog();
  // The two searches together show the order of work: the bytes go to the .part name, and the
  // final name appears only with the rename, so a reader on the server does not meet a
  // half-written file there.
  EXPECT_NE(log.find("STOR TESTER_122026rmob.TXT.part"), std::string::npos) << log;
  EXPECT_NE(log.find("RNTO TESTER_122026rmob.TXT"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

// Each failure is one line naming the server, leaves nothing under the final
// names, and the next try succeeds.
TEST(RmobUpload, FailuresAreOneLineAndTheNextTrySucceeds) {
  struct Case {
    const char* name;
    const char* behaviour;
    bool wrongPassword;
    bool closedPort;
    const char* expected;  // a part of the message
  };
  // The expected parts leave out a first letter where its case could vary: "ccess denied" matches
  // both "Access denied" and "access denied". "552" is the FTP reply code for exceeded storage.
  const Case cases[] = {
      {"wrong password", "", true, false, "ccess denied"},
      {"refused connection", "", false, true, "onnect"},
      {"stalled server", "stall", false, false, "timed out"},
      {"full server disk", "full", false, false, "552"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder and a new server for each case, so no file or log line of one case can satisfy
    // or spoil the checks of the next.
    TempDir tmp;
    FtpServer server(tmp.Path());
    const auto pair = WritePair(tmp.Path());
    server.Behave(c.behaviour);
    const std::string url =
        c.closedPort ? "ftp://127.0.0.1:" + std::to_string(ClosedPort()) + "/rmob/" : server.Url();
    const UploadSettings bad =
        Account(url, kUser, WritePasswordFile(tmp.Path(), c.wrongPassword ? "wrong" : kPassword));
    const auto started = std::chrono::steady_clock::now();
    try {
      UploadFiles(bad, pair, UploadLimits{std::chrono::seconds(10), std::chrono::seconds(2)});
      ADD_FAILURE() << "no error";
    } catch (const RmobError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      // The whole prefix is compared, with the url that was really used: in the refused case that
      // is the closed port's address, not the running server's.
      EXPECT_TRUE(message.starts_with("upload of TESTER_122026rmob.TXT to " + url + ": "))
          << message;
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
      EXPECT_EQ(message.find(kPassword), std::string::npos);
    }
    // The shortened limit holds: far below the server's 30 s stall.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    for (const auto& file : pair)
      EXPECT_FALSE(fs::exists(server.Root() / "rmob" / file.filename())) << file;

    server.Behave("");
    // Both accounts name the same password file, and this call overwrites what the "wrong
    // password" case put there. It must therefore come after the failing upload, or that upload
    // would log in.
    const UploadSettings good =
        Account(server.Url(), kUser, WritePasswordFile(tmp.Path(), kPassword));
    UploadFiles(good, pair);
    for (const auto& file : pair)
      EXPECT_EQ(ReadFile(server.Root() / "rmob" / file.filename()), ReadFile(file));
    EXPECT_EQ(server.CommandLog().find(kPassword), std::string::npos);
  }
}

TEST(RmobUpload, PasswordFileMustBeARegularFileOnlyItsOwnerReads) {
  TempDir tmp;
  struct Case {
    mode_t mode;
    bool accepted;
  };
  // The refused modes are more than those open to group or others: 0700 gives nobody else access
  // and is still refused, for its execute bit. 0400 passes, as reading is all the program needs.
  for (const Case c : {Case{0600, true}, Case{0400, true}, Case{0644, false}, Case{0640, false},
                       Case{0604, false}, Case{0700, false}, Case{0660, false}}) {
    // The trace shows the mode in decimal: 0644 appears as 420, 0600 as 384.
    SCOPED_TRACE(c.mode);
    const fs::path file = WritePasswordFile(tmp.Path(), kPassword, c.mode);
    if (c.accepted) {
      EXPECT_EQ(ReadPassword(file), kPassword);
      continue;
    }
    try {
      ReadPassword(file);
      ADD_FAILURE() << "accepted";
    } catch (const RmobError& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with(file.string() + ": the password file has mode 0")) << message;
      EXPECT_NE(message.find("chmod 600"), std::string::npos) << message;
      EXPECT_EQ(message.find(kPassword), std::string::npos);
    }
    fs::remove(file);
  }
  // A folder, a link and a missing file are refused too.
  fs::create_directories(tmp / "folder");
  ::chmod((tmp / "folder").c_str(), 0700);
  // The link's target is a password file that would be accepted under its own name, so the refusal
  // of tmp/link can come only from the link.
  const fs::path real = WritePasswordFile(tmp.Path(), kPassword);
  fs::create_symlink(real, tmp / "link");
  for (const auto& [path, text] :
       std::vector<std::pair<fs::path, std::string>>{{tmp / "folder", "must be a regular file"},
                                                     {tmp / "link", "not a link"},
                                                     {tmp / "none", "cannot open"}}) {
    try {
      ReadPassword(path);
      ADD_FAILURE() << path;
    } catch (const RmobError& e) {
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
  }
}

TEST(RmobUpload, SettingsFromObserverIni) {
  TempDir tmp;
  const fs::path ini = tmp / "Observer.ini";
  // Without an [upload] section the result is empty and nothing is thrown: a station that does not
  // upload is no error, unlike a section that is there but incomplete.
  WriteFile(ini, "observer=TESTER\n");
  EXPECT_FALSE(ReadUploadSettings(ini));

  WriteFile(ini,
            "observer=TESTER\n[upload]\nurl=ftp://example.org:2121/in\nuser=me\n"
            "password_file=secret\n");
  const auto s = ReadUploadSettings(ini);
  ASSERT_TRUE(s);
  // The url gains the closing slash that the ini leaves out, so a file name can be appended to it,
  // and the relative password file is taken from the ini's own folder, not from the working
  // folder.
  EXPECT_EQ(s->url, "ftp://example.org:2121/in/");
  EXPECT_EQ(s->user, "me");
  EXPECT_EQ(s->passwordFile, tmp / "secret");

  // The scheme in any case is the same scheme: an "SFTP://" url is sftp.
  WriteFile(ini, "[upload]\nurl=SFtp://example.org/in/\nuser=me\npassword_file=secret\n");
  const auto upper = ReadUploadSettings(ini);
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->url, "sftp://example.org/in/");

  const std::pair<const char*, const char*> bad[] = {
      {"url=http://example.org/\nuser=me\npassword_file=p\n", "'upload/url' is not an address"},
      {"url=ftp://me:pw@example.org/\nuser=me\npassword_file=p\n", "'upload/url' holds an account"},
      {"url=ftp:///folder/\nuser=me\npassword_file=p\n", "'upload/url' is not an address"},
      {"url=sftp://example.org/a%22b/\nuser=me\npassword_file=p\n", "a quote or a control"},
      {"url=ftp://example.org/a%0Ab/\nuser=me\npassword_file=p\n", "a quote or a control"},
      {"url=ftp://example.org/\npassword_file=p\n", "'upload/user' is missing"},
      {"url=ftp://example.org/\nuser=me\n", "'upload/password_file' is missing"},
  };
  for (const auto& [text, expected] : bad) {
    WriteFile(ini, std::string("observer=TESTER\n[upload]\n") + text);
    try {
      ReadUploadSettings(ini);
      ADD_FAILURE() << text;
    } catch (const RmobError& e) {
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
  }
}

// A server that answers every command but the closing QUIT, and one that
// stalls mid-file while the program shuts down: neither holds the upload
// past its limits (curl's own wait for a QUIT answer is two minutes).
TEST(RmobUpload, AServerThatNeverAnswersOrStallsCannotHoldTheUpload) {
  TempDir tmp;
  FtpServer server(tmp.Path());
  const auto pair = WritePair(tmp.Path());
  const UploadSettings s = Account(server.Url(), kUser, WritePasswordFile(tmp.Path(), kPassword));

  // Each file's QUIT waits 5 s for its answer, then the next file goes.
  server.Behave("noquit");
  auto started = std::chrono::steady_clock::now();
  // No try block here: the files have arrived when the QUIT goes unanswered, so this must count as
  // a success, and an RmobError would fail the test. Two files at 5 s each make about 10 s, well
  // below the 20 s allowed.
  UploadFiles(s, pair);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  for (const auto& file : pair)
    EXPECT_EQ(ReadFile(server.Root() / "rmob" / file.filename()), ReadFile(file));

  // Cancelled while the server sits on the file: the upload ends within the
  // second that the cancel promises, the QUIT included.
  for (const char* how : {"stall", "noquit"}) {
    SCOPED_TRACE(how);
    server.Behave(how);
    // The upload thread reads this through the pointer in UploadLimits, so it must outlive the
    // thread; the join below sees to that. It is atomic because the two threads use it at the same
    // time.
    std::atomic<bool> cancel{false};
    std::string failure;
    // The error is caught inside the thread, as an exception that leaves a std::thread's function
    // ends the whole program. The text goes to `failure`, which the test reads only after join(),
    // so it needs no lock.
    std::thread upload([&] {
      try {
        UploadFiles(s, pair,
                    UploadLimits{std::chrono::seconds(10), std::chrono::seconds(60), &cancel});
      } catch (const RmobError& e) {
        failure = e.what();
      }
    });
    // Time for the upload to reach the point where the server sits still. In the "noquit" round
    // 1.5 s is also well inside the first file's 5 s wait for the QUIT answer, so the cancel has a
    // wait to cut short.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The clock starts at the cancel, not at the upload: 2.5 s allows the promised second and 1.5
    // s for a slow machine. The limits of 10 s and 60 s are too long to end the upload in that
    // time themselves.
    started = std::chrono::steady_clock::now();
    cancel = true;
    upload.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    // A stalled file cannot have been sent, so an error naming it is required. With "noquit" the
    // file itself was already through, and the test leaves open whether the cancel is reported.
    if (std::string(how) == "stall") {
      EXPECT_NE(failure.find("upload of TESTER_122026rmob.TXT"), std::string::npos) << failure;
    }
  }
}

// While a transfer is connected, each of its connections is close-on-exec: a
// command the station starts meanwhile (the input's) never holds the
// server's connection.
TEST(RmobUpload, TheTransfersSocketsAreNotInherited) {
  TempDir tmp;
  FtpServer server(tmp.Path());
  const auto pair = WritePair(tmp.Path());
  const UploadSettings s = Account(server.Url(), kUser, WritePasswordFile(tmp.Path(), kPassword));
  // The stall keeps the transfer's connections open for as long as the test needs to look at them;
  // a normal upload could be over between two polls.
  server.Behave("stall");
  std::atomic<bool> cancel{false};
  std::thread upload([&] {
    try {
      UploadFiles(s, pair,
                  UploadLimits{std::chrono::seconds(10), std::chrono::seconds(60), &cancel});
    } catch (const RmobError&) {
    }
  });
  // The control connection and the data connection of the stalled STOR:
  // the network sockets of this process. (curl's own wake-up pair is
  // local; the input command's spawn closes everything above 2 anyway.)
  const auto networkSockets = [] {
    // Goes through this process's open descriptors, whose numbers are the entry names in
    // /proc/self/fd. getsockopt fails on those that are not sockets, such as files, pipes and the
    // directory being listed, and the domain check drops local sockets.
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      const int fd = std::stoi(entry.path().filename().string());
      int domain = 0;
      socklen_t length = sizeof domain;
      if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 &&
          (domain == AF_INET || domain == AF_INET6))
        found.push_back(fd);
    }
    return found;
  };
  std::vector<int> sockets;
  // Polls for up to 100 x 50 ms = 5 s, because the data connection opens only after the login on
  // the control connection.
  for (int i = 0; i < 100 && sockets.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sockets = networkSockets();
  }
  // EXPECT and not ASSERT from the thread's start to its join: an early return would destroy a
  // std::thread that is still joinable, which ends the program.
  EXPECT_GE(sockets.size(), 2u);
  for (const int fd : sockets)
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
  // The flags have been read by now. Cancelling earlier would let the upload close the
  // descriptors, and fcntl would then fail or look at another file under a reused number.
  cancel = true;
  upload.join();
}

// A rename the server refuses leaves no temporary file behind.
TEST(RmobUpload, AFailedRenameRemovesTheTemporaryFile) {
  TempDir tmp;
  FtpServer server(tmp.Path());
  const auto pair = WritePair(tmp.Path());
  server.Behave("norename");
  const UploadSettings s = Account(server.Url(), kUser, WritePasswordFile(tmp.Path(), kPassword));
  try {
    UploadFiles(s, pair);
    ADD_FAILURE() << "no error";
  } catch (const RmobError& e) {
    EXPECT_NE(std::string(e.what()).find("upload of TESTER_122026rmob.TXT"), std::string::npos)
        << e.what();
  }
  // The log shows that the upload itself asked for the deletion, so the empty folder checked next
  // is its doing and not the server's.
  EXPECT_NE(server.CommandLog().find("DELE TESTER_122026rmob.TXT.part"), std::string::npos)
      << server.CommandLog();
  // Any entry at all is a failure: the first file was never renamed, and the second must not have
  // been sent after that error.
  for (const auto& left : fs::directory_iterator(server.Root() / "rmob"))
    ADD_FAILURE() << left.path() << "\n" << server.CommandLog();
}

// Nothing in the settings can add a command to what the server is sent: a
// line end or another control character in the user or the password is
// refused before any connection.
TEST(RmobUpload, ControlCharactersInTheAccountAreRefused) {
  TempDir tmp;
  const fs::path ini = tmp / "Observer.ini";
  for (const char* user :
       {"alice\\r\\nDELE important.txt", "alice\\nDELE x", "a\\tb", "a\\x7f", "a\\x1b[2J"}) {
    SCOPED_TRACE(user);
    WriteFile(ini, std::string("[upload]\nurl=ftp://127.0.0.1/in/\nuser=") + user +
                       "\npassword_file=p\n");
    try {
      ReadUploadSettings(ini);
      ADD_FAILURE() << "accepted";
    } catch (const RmobError& e) {
      EXPECT_NE(std::string(e.what()).find("'upload/user' holds a control character"),
                std::string::npos)
          << e.what();
    }
  }
  // The password with a NUL is given its length of 5, since a std::string made from the bare
  // literal would stop at the NUL and hold just "pa", an acceptable password.
  for (const std::string& password : {std::string("pass\tword"), std::string("pa\x01ss"),
                                      std::string("pa\0ss", 5), std::string("pa\x7fss")}) {
    const fs::path file = WritePasswordFile(tmp.Path(), password);
    try {
      ReadPassword(file);
      ADD_FAILURE() << "accepted";
    } catch (const RmobError& e) {
      EXPECT_NE(std::string(e.what()).find("control character"), std::string::npos) << e.what();
      // The refusal must not quote what it refuses: even a malformed password stays out of the
      // message.
      EXPECT_EQ(std::string(e.what()).find(password), std::string::npos);
    }
  }
}

// The password is read only from inside the station folder, never through
// a link (here one an intruder could have made to a file of root's).
TEST(RmobUpload, ThePasswordFileLiesInTheStationFolderWithNoLinkOnTheWay) {
  TempDir tmp;
  const fs::path station = tmp / "station";
  fs::create_directories(station / "keys");
  // This file has the right mode and a valid content, so its place outside the station folder is
  // the one reason left to refuse it.
  WritePasswordFile(tmp.Path(), "outside");
  WritePasswordFile(station / "keys", kPassword);
  // Both links lead to the good file inside the station folder, so what is refused below is the
  // link itself and not where it ends.
  fs::create_directory_symlink(station / "keys", station / "linked");
  fs::create_symlink(station / "keys" / "rmob-password", station / "pw-link");
  const fs::path ini = station / "Observer.ini";
  auto settings = [&](const std::string& file) {
    WriteFile(ini, "[upload]\nurl=ftp://127.0.0.1/in/\nuser=me\npassword_file=" + file + "\n");
    return ReadUploadSettings(ini);
  };
  const auto good = settings("keys/rmob-password");
  ASSERT_TRUE(good);
  EXPECT_EQ(ReadPassword(good->passwordFile, good->folder), kPassword);

  // An absolute path, a plain step up, and a path that starts inside but leaves: keys/.. is the
  // station folder, and one more .. is its parent. All three lead to the "outside" file and are
  // refused when the settings are read, before any password file is opened.
  for (const std::string& file : {(tmp / "rmob-password").string(), std::string("../rmob-password"),
                                  std::string("keys/../../rmob-password")}) {
    SCOPED_TRACE(file);
    try {
      settings(file);
      ADD_FAILURE() << "accepted";
    } catch (const RmobError& e) {
      EXPECT_NE(std::string(e.what()).find("must name a file inside the station folder"),
                std::string::npos)
          << e.what();
    }
  }
  // These names look like paths inside the folder, so ReadUploadSettings accepts them. A link
  // shows only on the disk, so it is ReadPassword, given the folder to start from, that refuses
  // it: for the first a folder on the way, for the second the file itself.
  for (const char* file : {"linked/rmob-password", "pw-link"}) {
    SCOPED_TRACE(file);
    const auto linked = settings(file);
    ASSERT_TRUE(linked);
    try {
      ReadPassword(linked->passwordFile, linked->folder);
      ADD_FAILURE() << "accepted";
    } catch (const RmobError& e) {
      EXPECT_NE(std::string(e.what()).find("with no link on the way"), std::string::npos)
          << e.what();
    }
  }
}

// orvake-report rmob --upload: the files made and sent; a failure is one
// line and exit status 1; the password is in no output.
TEST(RmobUpload, ReportToolUploadsThePair) {
  TempDir tmp;
  FtpServer server(tmp.Path());
  const fs::path station = tmp / "station";
  fs::create_directories(station);
  WritePasswordFile(station, kPassword);
  WriteFile(station / "Observer.ini",
            "observer=TESTER\nlatitude=50\nlongitude=5\n[upload]\nurl=" + server.Url() +
                "\nuser=" + kUser + "\npassword_file=rmob-password\n");
  // One recorded hour in December 2026 is enough for the tool to make that month's pair, and it
  // gives the 122026 in the file names below.
  WriteFile(station / "hourly-2026-12.csv",
            "hour_start_local,hour_start_utc,echoes,seconds_recorded\n"
            "2026-12-03 05:00:00,2026-12-03 05:00:00,7,3600\n");

  Process ok(ORVAKE_REPORT_EXE, {"rmob", "--upload", "--dir", "station"}, tmp.Path());
  EXPECT_EQ(ok.Wait(), 0) << ok.Err();
  EXPECT_EQ(ok.Err(), "");
  EXPECT_NE(ok.Out().find("uploaded TESTER_122026rmob.TXT to " + server.Url() + "\n"),
            std::string::npos)
      << ok.Out();
  // The tool writes the pair into the station folder before sending it, so the local files are
  // what the server's copies are compared with.
  for (const char* name : {"TESTER_122026rmob.TXT", "TESTER_122026.jpg"})
    EXPECT_EQ(ReadFile(server.Root() / "rmob" / name), ReadFile(station / name)) << name;

  server.Behave("full");
  Process full(ORVAKE_REPORT_EXE, {"rmob", "--upload", "--upload-timeout", "2", "--dir", "station"},
               tmp.Path());
  EXPECT_EQ(full.Wait(), 1);
  EXPECT_TRUE(full.Err().starts_with("orvake-report: upload of TESTER_122026rmob.TXT to ftp://"))
      << full.Err();
  const std::string fullErr = full.Err();
  // Exactly one line end means the error is a single line and that it is complete.
  EXPECT_EQ(std::count(fullErr.begin(), fullErr.end(), '\n'), 1) << fullErr;

  for (const std::string& output :
       {ok.Out(), ok.Err(), full.Out(), full.Err(), server.CommandLog()})
    EXPECT_EQ(output.find(kPassword), std::string::npos) << output;
}

}  // namespace
}  // namespace orvake::rmob
