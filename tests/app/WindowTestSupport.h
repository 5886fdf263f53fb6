#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScopedGuards.h"

namespace orvake::test {

// Runs the test in a fresh temporary folder as the working directory, where
// the window looks for Create.txt and Header.txt.
class ScopedWorkFolder {
 public:
  std::filesystem::path Path() const { return dir_.Path(); }

 private:
  ScopedTempFolder dir_{"orvake-window"};
  ScopedCurrentPath here_{dir_.Path()};
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What an error box showed.
struct SeenBox {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  QString text;
  QList<QAbstractButton*>::size_type buttonCount = 0;
  bool hasOk = false;
};

// Watches for modal message boxes while a handler runs its nested event loop:
// records each one, lets `onBox` act while it is open, then presses OK.
class BoxWatcher {
 public:
  explicit BoxWatcher(std::function<void()> onBox = {}) : onBox_(std::move(onBox)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }

  const std::vector<SeenBox>& Boxes() const { return boxes_; }

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
      return;
    }
    SeenBox seen;
    seen.icon = box->icon();
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.buttonCount = box->buttons().size();
    seen.hasOk = box->button(QMessageBox::Ok) != nullptr;
    boxes_.push_back(seen);
    if (onBox_) {
      onBox_();
    }
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->reject();
    }
  }

  std::function<void()> onBox_;
  std::vector<SeenBox> boxes_;
  QTimer timer_;
};

}  // namespace orvake::test
