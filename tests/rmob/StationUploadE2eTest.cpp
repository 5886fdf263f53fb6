// The running station's hourly upload: the real orvake, headless, its wall
// clock moved by libfaketime across the end of a month's first hour, a real
// sound server and a real FTP server.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>
#include <algorithm>
#include <string>

#include "support/StationE2e.h"

namespace {

using orvake::e2e::PulseServer;
using orvake::e2e::ReadFile;
using orvake::e2e::WaitFor;
using orvake::e2e::WriteFile;

constexpr const char* kPassword = "st4tion-Secret";

class StationUpload : public orvake::e2e::StationProgramTest {
 protected:
  void TearDown() override {
    StationProgramTest::TearDown();
    if (ftp_.state() != QProcess::NotRunning) {
      ftp_.kill();
      ftp_.waitForFinished(5000);
    }
  }

  // pyftpdlib serving `root` on a free port; its url.
  QString StartFtp(const QString& root) {
    QDir().mkpath(root + QStringLiteral("/rmob"));
    const QString portFile = runtime_.path() + QStringLiteral("/ftp-port");
    ftp_.start(QStringLiteral("/usr/bin/python3"),
               {QString::fromLatin1(ORVAKE_FTP_SERVER), root, QStringLiteral("station"),
                QString::fromLatin1(kPassword), portFile, Log(),
                runtime_.path() + QStringLiteral("/ftp-control")});
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(portFile); }, 10000))
        << ftp_.readAllStandardError().toStdString();
    return QStringLiteral("ftp://127.0.0.1:") + QString::fromStdString(ReadFile(portFile)) +
           QStringLiteral("/rmob/");
  }
  QString Log() const { return runtime_.path() + QStringLiteral("/ftp-commands.log"); }

  // A station folder whose Observer.ini uploads to `url` with the test's
  // password in a file of mode 0600.
  void WriteUploadingStation(const QString& url) {
    WriteFile(Station(QStringLiteral("Create.txt")), "20\r\n1000\r\n800\r\n");
    WriteFile(Station(QStringLiteral("Header.txt")), "E2E\r\nTest station\r\n");
    WriteFile(Station(QStringLiteral("Observer.ini")),
              "observer=TESTER\nlatitude=50\nlongitude=5\n[upload]\nurl=" + url.toStdString() +
                  "\nuser=station\npassword_file=rmob-password\n");
    const QString password = Station(QStringLiteral("rmob-password"));
    WriteFile(password, std::string(kPassword) + "\n");
    ::chmod(password.toLocal8Bit().constData(), 0600);
  }

  QProcess ftp_;
};

TEST_F(StationUpload, AfterAMonthsFirstHourBothMonthsAreSent) {
  PulseServer pulse(runtime_.path() + QStringLiteral("/pulse-run"));
  ASSERT_TRUE(pulse.Started()) << pulse.Error();
  const QString root = runtime_.path() + QStringLiteral("/ftp-root");
  const QString url = StartFtp(root);

  WriteUploadingStation(url);
  // November's last hours, from an earlier run.
  WriteFile(Station(QStringLiteral("hourly-2026-11.csv")),
            "hour_start_local,hour_start_utc,echoes,seconds_recorded\n"
            "2026-11-30 22:00:00,2026-11-30 22:00:00,17,3600\n"
            "2026-11-30 23:00:00,2026-11-30 23:00:00,21,3600\n");

  PlayTone(pulse.Socket(), 40);
  StartProgram(QStringLiteral("2026-12-01 00:59:52"), pulse.Socket(),
               {QStringLiteral("--headless")});

  const QString december = root + QStringLiteral("/rmob/TESTER_122026.jpg");
  const QString november = root + QStringLiteral("/rmob/TESTER_112026.jpg");
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(december) && QFile::exists(november); }, 60000))
      << Stderr();
  // A file appears on the server as its transfer begins: wait until each one
  // holds the whole of the station's.
  const QStringList names{"TESTER_122026rmob.TXT", "TESTER_122026.jpg", "TESTER_112026rmob.TXT",
                          "TESTER_112026.jpg"};
  const auto sent = [&](const QString& name) { return ReadFile(root + "/rmob/" + name); };
  WaitFor(
      [&] {
        return std::all_of(names.begin(), names.end(), [&](const QString& name) {
          return sent(name) == ReadFile(Station(name));
        });
      },
      30000);
  for (const QString& name : names) {
    EXPECT_EQ(sent(name), ReadFile(Station(name))) << name.toStdString();
  }
  // November's file holds its last hour.
  EXPECT_NE(ReadFile(root + QStringLiteral("/rmob/TESTER_112026rmob.TXT"))
                .find(" 30|??? |??? |??? |??? |??? |??? |??? |??? |??? |??? |??? |??? |??? |??? "
                      "|??? |??? |??? |??? |??? |??? |??? |??? | 17 | 21 |"),
            std::string::npos);

  Terminate();
  EXPECT_EQ(Stderr().find("RMOB upload failed"), std::string::npos) << Stderr();
  EXPECT_EQ(Stderr().find(kPassword), std::string::npos);
  EXPECT_EQ(ReadFile(Log()).find(kPassword), std::string::npos);
}

// SIGTERM while the hour's upload sits on a server that stalls mid-file, or
// that never answers the closing QUIT: the station still ends within 5 s,
// with status 0.
TEST_F(StationUpload, SigtermDuringAStalledUploadKeepsTheFiveSecondBudget) {
  for (const char* how : {"stall", "noquit"}) {
    SCOPED_TRACE(how);
    const QString root = runtime_.path() + QStringLiteral("/ftp-root-") + QString::fromLatin1(how);
    const QString url = StartFtp(root);
    WriteFile(runtime_.path() + QStringLiteral("/ftp-control"), how);
    WriteUploadingStation(url);
    WriteFile(Station(QStringLiteral("hourly-2026-12.csv")),
              "hour_start_local,hour_start_utc,echoes,seconds_recorded\n"
              "2026-12-16 10:00:00,2026-12-16 10:00:00,17,3600\n");

    StartProgram(QStringLiteral("2026-12-16 10:59:57"), QString(),
                 {QStringLiteral("--headless"), QStringLiteral("--input"),
                  QStringLiteral("pipe:while :; do head -c 8192 /dev/zero; sleep 1; done"),
                  QStringLiteral("--input-format"), QStringLiteral("u8:8192")});
    // The server sits on the file, or on the QUIT after it; the signal
    // comes while the upload waits for its answer.
    const std::string waitingAt = std::string(how) == "stall" ? "STOR " : "QUIT";
    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(Log()).find(waitingAt) != std::string::npos; }, 30000))
        << Stderr();
    QThread::msleep(500);
    Terminate();
    EXPECT_EQ(Stderr().find(kPassword), std::string::npos);
    QFile::remove(Log());
    QFile::remove(runtime_.path() + QStringLiteral("/ftp-port"));
    stderr_.clear();
    ftp_.kill();
    ftp_.waitForFinished(5000);
  }
}

}  // namespace
