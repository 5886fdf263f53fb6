/*
 * Builds each message as one block of prefixed lines and hands it to stderr in a single fwrite
 * followed by a flush. Line, Usage and Fault all end in Write. Qt's handler is a plain function
 * that carries no object, so it finds the reporter through an atomic pointer. The constructor sets
 * that pointer before it installs the handler, and the destructor undoes the two in reverse.
 */
#include "cli/Reporter.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <utility>

namespace orvake::cli {

namespace {

std::atomic<const Reporter*> gCurrent{nullptr};

void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtCriticalMsg && type != QtFatalMsg) {
    return;
  }
  const QByteArray text = message.toLocal8Bit();
  if (const Reporter* reporter = gCurrent.load(); reporter != nullptr) {
    reporter->Line(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  }
}

}  // namespace

Reporter::Reporter(std::string prefix) : prefix_(std::move(prefix)) {
  gCurrent.store(this);
  qInstallMessageHandler(QtMessages);
}

Reporter::~Reporter() {
  qInstallMessageHandler(nullptr);
  gCurrent.store(nullptr);
}

const Reporter* Reporter::Current() {
  return gCurrent.load();
}

void Reporter::Line(std::string_view message) const {
  Write(prefix_, message);
}

void Reporter::Write(std::string_view prefix, std::string_view message) {
  std::string text;
  std::size_t start = 0;
  // The do-while gives an empty message its one prefixed line. For "a\nb" the passes end at 1 and
  // 3, and start = 4 stops the loop; a trailing newline adds no empty line.
  do {
    const std::size_t end = std::min(message.find('\n', start), message.size());
    text.append(prefix);
    text += ": ";
    text.append(message.substr(start, end - start));
    text += '\n';
    start = end + 1;
  } while (start < message.size());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void Reporter::Usage(std::string_view message, std::string_view usage) const {
  Line(std::string(message) + "; " + std::string(usage));
}

void Reporter::Fault(std::string_view message) const {
  Line("internal error (please report it): " + std::string(message));
}

}  // namespace orvake::cli
