#include "app/NumberBox.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

#include "settings/SettingCell.h"

namespace orvake {

NumberBox::NumberBox(QWidget* parent) : QAbstractSpinBox(parent) {
  // Enter does nothing in the box, so there is nothing for Qt to interpret.
  setKeyboardTracking(true);
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  // The wheel neither steps the box nor gives it the focus.
  setFocusPolicy(Qt::StrongFocus);
}

int NumberBox::Clamped(int v) const {
  return static_cast<int>(ClampToBox(v, minValue_, maxValue_));
}

int NumberBox::Value() const {
  const QByteArray bytes = lineEdit()->text().toLocal8Bit();
  return ReadBoxText(std::string_view(bytes.constData(), bytes.size()), minValue_);
}

void NumberBox::SetValue(int v) {
  lineEdit()->setText(QString::number(Clamped(v)));
}

QValidator::State NumberBox::validate(QString&, int&) const {
  return QValidator::Acceptable;
}

void NumberBox::stepBy(int steps) {
  // Value() + steps in 64 bits: a typed value near the 32-bit limits must not
  // wrap before it is clamped.
  const long long next = static_cast<long long>(Value()) + steps;
  const long long limited =
      std::clamp<long long>(next, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  SetValue(static_cast<int>(limited));
  lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled NumberBox::stepEnabled() const {
  return StepUpEnabled | StepDownEnabled;
}

void NumberBox::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    QApplication::beep();
    event->accept();
    return;
  }
  // Qt's spin box would step by 10 here.
  if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
    event->accept();
    return;
  }
  const QString text = event->text();
  // Keys without a character (arrows, Home, Delete, ...) and the editing
  // shortcuts (Ctrl+C/V/X/Z/A give control characters) keep their usual meaning.
  if (text.isEmpty() || (event->modifiers() & Qt::ControlModifier)) {
    QAbstractSpinBox::keyPressEvent(event);
    return;
  }
  bool allowed = true;
  for (const QChar c : text) {
    const bool control = c.unicode() < 0x20 || c.unicode() == 0x7F;
    const bool sign = c == u'+' || c == u'-';
    const bool digit = c >= u'0' && c <= u'9';
    const bool separator = QString(c) == QLocale().decimalPoint();
    if (!(control || sign || digit || separator)) {
      allowed = false;
    }
  }
  if (!allowed) {
    QApplication::beep();
    event->accept();
    return;
  }
  QAbstractSpinBox::keyPressEvent(event);
}

void NumberBox::wheelEvent(QWheelEvent* event) {
  // Left to the window, which does nothing with it.
  event->ignore();
}

void NumberBox::contextMenuEvent(QContextMenuEvent* event) {
  const QPointer<QMenu> menu = lineEdit()->createStandardContextMenu();
  if (menu == nullptr) {
    return;
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setObjectName(QStringLiteral("qt_spinbox_menu"));
  menu->popup(event->globalPos());
  event->accept();
}

void NumberBox::focusOutEvent(QFocusEvent* event) {
  // Only a move to another control of this window clamps. When the window
  // itself loses the focus (another application, an error box) or a popup
  // opens, the typing is not finished and the text stays as it is.
  const Qt::FocusReason reason = event->reason();
  const QWidget* next = QApplication::focusWidget();
  const bool toControlOfWindow = reason != Qt::ActiveWindowFocusReason &&
                                 reason != Qt::PopupFocusReason && next != nullptr &&
                                 next != this && next->window() == window();
  if (toControlOfWindow) {
    const int v = Value();
    if (Clamped(v) != v) {
      SetValue(v);
    }
  }
  QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace orvake
