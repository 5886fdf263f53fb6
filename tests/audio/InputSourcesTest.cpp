// Raw inputs (a command's standard output, the program's standard input)
// and the list of inputs, with real commands, a real sound server of the
// test's own and the real orvake.

#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "ProbeSupport.h"

namespace orvake {
namespace {

using test::OwnServer;
using test::Probe;
using test::Sleep;
using test::Station;

using test::NoServer;

const QString kSoxTone = "sox -n -t raw -r 48000 -e signed -b 16 -c 1 - synth 20 sine 1000 vol 0.5";

// Twenty seconds of a 1000 Hz tone from sox, read as fast as it comes: 40
// blocks (two per second of sound), every one peaking at 1000 Hz. The
// command's end is a lost input like any other.
TEST(AudioRawInput, CommandToneGivesTwoBlocksPerSecondAtItsBin) {
  Probe probe(NoServer(), "pipe:" + kSoxTone, 6000, {"--input-format", "s16le:48000", "--peaks"});
  ASSERT_TRUE(probe.WaitFor("status lost", 0, 20000)) << probe.Lines().join('\n').toStdString();
  ASSERT_TRUE(probe.Finish(30000));
  const QStringList& lines = probe.Lines();
  int blocksBeforeEnd = 0;
  for (const QString& line : lines) {
    if (line.startsWith("status lost")) {
      break;
    }
    blocksBeforeEnd += line.startsWith("block ") ? 1 : 0;
  }
  EXPECT_EQ(blocksBeforeEnd, 40);
  const auto peaks = probe.Values("peak");
  ASSERT_GE(peaks.size(), 40u);
  for (std::size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(peaks[i], 1000) << "block " << i;
  }
  // The command is started again after each end, so a quick machine may see
  // it end twice before the probe stops.
  EXPECT_GE(probe.ErrLines("orvake: sound input lost (the input command exited with status 0)"), 1)
      << probe.Err().toStdString();
}

// I/Q from a command, as rtl_sdr writes it (cu8 at 240 kS/s): the
// station's own receiver puts the upper-sideband tone at 1150 Hz baseband,
// shifted by 150 Hz, at 1000 Hz in every block, though a lower-sideband
// tone four times as strong (at 150 - 700 Hz, which would be heard at 700
// Hz) comes with it.
TEST(AudioRawInput, IqCommandGivesTheUpperSidebandToneShiftedAtItsBin) {
  const QString command =
      "python3 -c 'import sys, math\n"
      "r = 240000\n"
      "b = bytearray()\n"
      "for i in range(r):\n"
      "    u = 2 * math.pi * 1150 * i / r\n"
      "    l = 2 * math.pi * -550 * i / r\n"
      "    b += bytes((round(127.5 + 20 * math.cos(u) + 80 * math.cos(l)),\n"
      "                round(127.5 + 20 * math.sin(u) + 80 * math.sin(l))))\n"
      "for _ in range(10): sys.stdout.buffer.write(b)\n'";
  Probe probe(NoServer(), "pipe:" + command, 6000,
              {"--input-format", "cu8:240000", "--iq-shift", "150", "--peaks"});
  ASSERT_TRUE(probe.WaitFor("status lost", 0, 40000))
      << probe.Lines().join('\n').toStdString() << probe.Err().toStdString();
  ASSERT_TRUE(probe.Finish(30000));
  const auto peaks = probe.Values("peak");
  ASSERT_GE(peaks.size(), 19u) << probe.Lines().join('\n').toStdString();
  for (std::size_t i = 0; i < 19; ++i) {
    EXPECT_EQ(peaks[i], 1000) << "block " << i;
  }
}

// A command killed mid-way: one lost line saying so, started again, one back
// line, blocks again.
TEST(AudioRawInput, KilledCommandIsLostRestartedAndBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pidFile = dir.filePath("pid");
  // About real time: half a second of tone, then a rest.
  const QString command = "echo $$ > '" + pidFile +
                          "'; while :; do sox -n -t raw -r 8192 -e unsigned -b 8 -c 1 - synth "
                          "0.5 sine 1000 vol 0.5; sleep 0.45; done";
  Probe probe(NoServer(), "pipe:" + command, 14000, {"--input-format", "u8:8192"});
  ASSERT_TRUE(probe.WaitFor("block", 3, 10000));
  QFile file(pidFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const pid_t shell = QString::fromLatin1(file.readAll()).trimmed().toInt();
  ASSERT_GT(shell, 0);
  file.close();
  QFile::remove(pidFile);
  ASSERT_EQ(::kill(shell, SIGKILL), 0);
  EXPECT_TRUE(probe.WaitFor("status lost", 0, 5000));
  const int blocksAtLoss = probe.Count("block");
  EXPECT_TRUE(probe.WaitFor("status back", 0, 8000));
  EXPECT_TRUE(probe.WaitFor("block", blocksAtLoss + 1, 4000));
  EXPECT_TRUE(QFile::exists(pidFile)) << "not started again";
  ASSERT_TRUE(probe.Finish(30000));
  EXPECT_EQ(probe.ErrLines("orvake: sound input lost (the input command was killed by signal 9 "
                           "(SIGKILL)); retrying"),
            1)
      << probe.Err().toStdString();
  EXPECT_EQ(probe.ErrLines("orvake: sound input back after 0:00:0"), 1)
      << probe.Err().toStdString();
  EXPECT_EQ(probe.ErrLines("orvake:"), 2) << probe.Err().toStdString();
}

// A command that does not exist: the shell's reason in the lost line, tried
// again and again, its complaint passed on, and at most ten lines a minute of
// a chatty command.
TEST(AudioRawInput, CommandStandardErrorIsPassedOnAndRateLimited) {
  {
    SCOPED_TRACE("no such command");
    Probe probe(NoServer(), "pipe:orvake-no-such-command", 5500);
    ASSERT_TRUE(probe.Finish(30000));
    EXPECT_EQ(probe.ErrLines(QRegularExpression(
                  "^orvake: sound input lost \\(the input command exited with status 127: "
                  "sh: .*orvake-no-such-command: not found\\); retrying$")),
              1)
        << probe.Err().toStdString();
    // Started at 0, 2 and 4 s.
    EXPECT_GE(probe.ErrLines(
                  QRegularExpression("^orvake: input: sh: .*orvake-no-such-command: not found$")),
              3)
        << probe.Err().toStdString();
  }
  {
    SCOPED_TRACE("chatter");
    Probe probe(NoServer(), "pipe:for i in $(seq 1 50); do echo chatter $i >&2; done; sleep 10",
                3000);
    ASSERT_TRUE(probe.Finish(30000));
    EXPECT_EQ(probe.ErrLines(QRegularExpression("^orvake: input: chatter [0-9]+$")), 10)
        << probe.Err().toStdString();
    EXPECT_EQ(probe.ErrLines("orvake: input: chatter 10"), 1);  // the first ten, in order
    EXPECT_EQ(probe.ErrLines("orvake: input: chatter 11"), 0);
  }
}

// The echo log's and the hourly log's rows without their times (the live
// station takes its times from the clock, the replay from --start).
QStringList Untimed(const QString& path, const QList<int>& columns) {
  QFile file(path);
  QStringList rows;
  if (!file.open(QIODevice::ReadOnly)) {
    return {"cannot read " + path};
  }
  for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList fields = line.trimmed().split(',');
    QStringList kept;
    for (const int c : columns) {
      kept << fields.value(c);
    }
    rows << kept.join(',');
  }
  return rows;
}

// Standard input piped from a file: the same echoes and recorded seconds as
// orvake-replay gives for the same recording, and at its end a clean
// shut-down (the chart and the logs saved, exit 0), headless and with the
// window.
TEST(AudioRawInput, StandardInputGivesWhatTheReplayGivesAndEndsCleanly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString raw = dir.filePath("tone.raw");
  const QString wav = dir.filePath("tone.wav");
  // Twice 12 s of tone and 10 s of silence: two echoes.
  for (const QString& out : {raw, wav}) {
    QProcess sox;
    const QStringList args =
        QStringList{"-n"} + (out == raw ? QStringList{"-t", "raw"} : QStringList{}) +
        QStringList{"-r",    "48000", "-e",   "signed", "-b",  "16", "-c", "1",      out,
                    "synth", "12",    "sine", "1000",   "pad", "0",  "10", "repeat", "1"};
    sox.start("sox", args);
    ASSERT_TRUE(sox.waitForFinished(30000) && sox.exitCode() == 0)
        << sox.readAllStandardError().toStdString();
  }

  const QString replayDir = dir.filePath("replay");
  QDir().mkpath(replayDir);
  Station::WriteText(replayDir + "/Create.txt", "20\r\n1000\r\n800\r\n");
  Station::WriteText(replayDir + "/Header.txt",
                     "E2E\r\nTest station\r\nReceiver\r\nAntenna\r\nTransmitter\r\nRemarks\r\n");
  QProcess replay;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TZ", "UTC");
  replay.setProcessEnvironment(env);
  replay.start(ORVAKE_REPLAY, {"--dir", replayDir, "--echo-log", replayDir + "/echoes.csv",
                               "--hourly", replayDir + "/hourly.csv", wav});
  ASSERT_TRUE(replay.waitForFinished(60000) && replay.exitCode() == 0)
      << replay.readAllStandardError().toStdString();

  for (const bool headless : {true, false}) {
    SCOPED_TRACE(headless ? "headless" : "window");
    Station station(NoServer());
    station.Process().setStandardInputFile(raw);
    station.Start({"--input", "stdin", "--input-format", "s16le:48000"}, headless);
    ASSERT_TRUE(station.Process().waitForFinished(60000)) << station.Err().toStdString();
    EXPECT_EQ(station.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.Process().exitCode(), 0) << station.Err().toStdString();
    EXPECT_TRUE(station.Err().contains("orvake: sound input ended (end of standard input)"))
        << station.Err().toStdString();
    EXPECT_FALSE(station.Err().contains("lost")) << station.Err().toStdString();
    const QStringList charts = QDir(station.Folder()).entryList({"*.png"}, QDir::Files);
    EXPECT_EQ(charts.size(), 1) << station.Err().toStdString();

    const QStringList echoLogs = QDir(station.Folder()).entryList({"echoes-*.csv"}, QDir::Files);
    const QStringList hourlyLogs = QDir(station.Folder()).entryList({"hourly-*.csv"}, QDir::Files);
    ASSERT_EQ(echoLogs.size(), 1);
    ASSERT_EQ(hourlyLogs.size(), 1);
    const QStringList echoes = Untimed(station.Folder() + "/" + echoLogs.front(), {1, 2, 3});
    EXPECT_EQ(echoes, Untimed(replayDir + "/echoes.csv", {1, 2, 3}));
    EXPECT_EQ(echoes.size(), 3) << echoes.join('\n').toStdString();  // the header, two echoes
    EXPECT_EQ(Untimed(station.Folder() + "/" + hourlyLogs.front(), {2, 3}),
              Untimed(replayDir + "/hourly.csv", {2, 3}));
  }
}

// A relative --dir is taken from where the program starts, and the program
// never leaves that folder: everything it writes lands in the station
// folder, and an input command runs there too, so its own relative names
// point into the station folder as well.
TEST(AudioRawInput, RelativeStationFolderHoldsEverythingAndTheCommandRunsThere) {
  Station station(NoServer());
  station.Process().setWorkingDirectory(station.Parent());
  station.Process().start(
      ORVAKE_BINARY,
      {"--headless", "--dir", "station", "--input-format", "s16le:48000", "--input",
       "pipe:pwd > ran-here.txt; exec " + kSoxTone.left(kSoxTone.indexOf("synth")) +
           "synth 3 sine 1000"});
  ASSERT_TRUE(station.WaitForErr("the input command exited with status 0", 30000))
      << station.Err().toStdString();
  ASSERT_GE(station.Terminate(10000), 0) << station.Err().toStdString();
  EXPECT_EQ(station.Process().exitCode(), 0) << station.Err().toStdString();

  QFile where(station.Folder() + "/ran-here.txt");
  ASSERT_TRUE(where.open(QIODevice::ReadOnly));
  EXPECT_EQ(QDir(QString::fromUtf8(where.readAll().trimmed())).canonicalPath(),
            QDir(station.Folder()).canonicalPath());
  const QDir folder(station.Folder());
  EXPECT_EQ(folder.entryList({"*.png"}, QDir::Files).size(), 1);
  EXPECT_EQ(folder.entryList({"echoes-*.csv"}, QDir::Files).size(), 1);
  EXPECT_EQ(folder.entryList({"hourly-*.csv"}, QDir::Files).size(), 1);
  // Nothing beside the two folders the test made.
  EXPECT_EQ(QDir(station.Parent()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            (QStringList{"home", "station"}));
}

// A sound server that answers but has no source at all (only its protocol
// module loaded): the lost line says so, not that it did not answer.
TEST(AudioInputReason, ServerWithoutSourcesIsNotCalledSilent) {
  QTemporaryDir dir(QDir::tempPath() + "/orvake-nosrc.XXXXXX");
  ASSERT_TRUE(dir.isValid());
  QDir().mkpath(dir.filePath("home"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("PULSE_COOKIE");
  env.insert("HOME", dir.filePath("home"));
  env.insert("XDG_RUNTIME_DIR", dir.path());
  env.insert("PULSE_SERVER", "unix:" + dir.filePath("native"));
  QProcess server;
  server.setProcessEnvironment(env);
  server.start(
      "pulseaudio",
      {"-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--disable-shm=yes",
       "--realtime=no", "--log-target=file:" + dir.filePath("log"), "-L",
       "module-native-protocol-unix auth-anonymous=1 socket=" + dir.filePath("native")});
  ASSERT_TRUE(server.waitForStarted(10000));
  ASSERT_TRUE(test::WaitForFile(dir.filePath("native"), 10000));
  Probe probe(env, "pulse", 3000);
  ASSERT_TRUE(probe.Finish(30000));
  server.terminate();
  server.waitForFinished(5000);
  EXPECT_EQ(probe.ErrLines("orvake: no sound input device could be opened (pulse: the sound "
                           "server answered but has no default source); retrying"),
            1)
      << probe.Err().toStdString();
  EXPECT_EQ(probe.ErrLines("did not answer"), 0);
}

// The program's own answers: the version, the usage, a wrong command line in
// one line with exit status 2.
TEST(StationProgram, AnswersVersionHelpAndWrongCommandLines) {
  const struct {
    QStringList args;
    int status;
    const char* out;  // start of standard output
    const char* err;  // standard error, whole
  } cases[] = {
      {{"--version"}, 0, "orvake 1.", ""},
      {{"--help"}, 0, "usage: orvake ", ""},
      {{"--input-format", "u8:8192"},
       2,
       "",
       "orvake: --input-format is for --input pipe:COMMAND or stdin; usage: orvake "},
      {{"--input", "stdin", "--input-format", "s24le:48000"},
       2,
       "",
       "orvake: --input-format \"s24le:48000\": the encoding is not u8, s16le, s32le, f32le, cu8, "
       "cs8, cs16le or cf32le; "},
      {{"--frobnicate"}, 2, "", "orvake: unknown option \"--frobnicate\"; usage: orvake "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess program;
    program.start(ORVAKE_BINARY, c.args);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), c.status);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    if (*c.out == '\0') {
      EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    } else {
      EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
    }
    if (*c.err == '\0') {
      EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    } else {
      EXPECT_TRUE(err.startsWith(c.err)) << err.toStdString();
      EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    }
  }
}

// --list-inputs names the test server's sources as --input takes them, the
// default marked, and then ALSA's devices that can capture; with no server,
// one line says so and the ALSA part still follows.
TEST(AudioInputList, ListsServerSourcesThenAlsaDevices) {
  OwnServer server;
  ASSERT_TRUE(server.Started());
  for (const bool withServer : {true, false}) {
    SCOPED_TRACE(withServer ? "server" : "no server");
    QProcess list;
    list.setProcessEnvironment(withServer ? server.Environment() : NoServer());
    QElapsedTimer t;
    t.start();
    list.start(ORVAKE_BINARY, {"--list-inputs"});
    ASSERT_TRUE(list.waitForFinished(20000));
    EXPECT_EQ(list.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    if (withServer) {
      EXPECT_EQ(lines.filter(QRegularExpression("^pulse:orvake_sink\\.monitor +\\S")).size(), 1)
          << lines.join('\n').toStdString();
      EXPECT_EQ(
          lines.filter(QRegularExpression("^pulse:orvake_in +orvake_in \\(default\\)$")).size(), 1)
          << lines.join('\n').toStdString();
      EXPECT_EQ(lines.filter("(default)").size(), 1);
    } else {
      EXPECT_TRUE(lines.front().startsWith("no sound server sources (pulse: "))
          << lines.join('\n').toStdString();
      EXPECT_TRUE(lines.filter(QRegularExpression("^pulse:")).isEmpty());
    }
    // Only devices that can capture: no plugin that plays only, needs a
    // slave device of its own or gives nothing but silence, and ALSA's
    // sound-server plugin only while the server answers.
    for (const char* useless : {"null", "upmix", "vdownmix", "lavrate", "samplerate",
                                "speexrate", "speex", "jack", "oss"}) {
      EXPECT_TRUE(lines.filter(QRegularExpression(QString("^alsa:") + useless + " ")).isEmpty())
          << useless << "\n" << lines.join('\n').toStdString();
    }
    EXPECT_EQ(lines.filter(QRegularExpression("^alsa:pulse ")).size(), withServer ? 1 : 0)
        << lines.join('\n').toStdString();
    if (!withServer && lines.filter(QRegularExpression("^alsa:")).isEmpty()) {
      EXPECT_EQ(lines.back(), "no ALSA capture devices");  // a machine without sound cards
      continue;
    }
    // The ALSA part follows the server's, in --input's own form.
    int firstAlsa = -1;
    int lastPulse = -1;
    for (int i = 0; i < lines.size(); ++i) {
      if (firstAlsa < 0 && lines[i].contains(QRegularExpression("^alsa:\\S+ +\\S"))) {
        firstAlsa = i;
      }
      lastPulse = lines[i].startsWith("pulse:") ? i : lastPulse;
    }
    EXPECT_GE(firstAlsa, 1) << lines.join('\n').toStdString();
    EXPECT_LT(lastPulse, firstAlsa) << lines.join('\n').toStdString();
  }
}

}  // namespace
}  // namespace orvake
