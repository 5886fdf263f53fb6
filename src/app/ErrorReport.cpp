#include "app/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cctype>
#include <cstdio>
#include <exception>
#include <new>

#include "app/StandardError.h"

namespace orvake {

namespace {

bool boxOpen = false;

std::string CurrentExceptionMessage() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

void ShowErrorBox(QWidget* parent, const std::string& message) {
  const std::string text = WithFullStop(message);
  if (boxOpen) {
    ReportToStandardError(text);
    return;
  }
  boxOpen = true;
  // A hidden owner (start-up, shut-down) would place the box off-centre.
  QWidget* owner = parent != nullptr && parent->isVisible() ? parent : nullptr;
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                  QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())),
                  QMessageBox::Ok, owner);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  boxOpen = false;
}

}  // namespace

std::string ApplicationTitle(std::string_view programPath) {
#ifdef _WIN32
  const std::size_t slash = programPath.find_last_of("/\\");
#else
  const std::size_t slash = programPath.find_last_of('/');
#endif
  std::string_view name =
      slash == std::string_view::npos ? programPath : programPath.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  std::string title(name);
  // Program files on Linux are named in lower case; the title shows the name
  // as a word, with a capital first letter, as the user knows the program.
  if (!title.empty()) {
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  }
  for (std::size_t i = 1; i < title.size(); ++i) {
    title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
  }
  return title;
}

std::string WithFullStop(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') {
    text += '.';
  }
  return text;
}

bool RunHandler(QWidget* parent, const std::function<void()>& handler) {
  std::string message;
  try {
    handler();
    return true;
  } catch (...) {
    message = CurrentExceptionMessage();
  }
  // The handler has unwound completely before the box opens, so a handler
  // that runs inside the box's event loop finds the state it left.
  ShowErrorBox(parent, message);
  return false;
}

bool RunReported(const std::function<void()>& handler, std::string* lastMessage) {
  std::string message;
  try {
    handler();
    if (lastMessage != nullptr) {
      lastMessage->clear();
    }
    return true;
  } catch (...) {
    message = CurrentExceptionMessage();
  }
  if (lastMessage != nullptr) {
    if (*lastMessage == message) {
      return false;
    }
    *lastMessage = message;
  }
  ReportToStandardError(WithFullStop(message));
  return false;
}

bool ErrorBoxOpen() {
  return boxOpen;
}

}  // namespace orvake
