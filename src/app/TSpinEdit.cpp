#include "app/TSpinEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <algorithm>
#include <limits>

#include "settings/SettingCell.h"

namespace orvake {

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  // Enter does nothing in the box, so there is nothing for Qt to interpret.
  setKeyboardTracking(true);
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

int TSpinEdit::Clamped(int v) const {
  return static_cast<int>(ClampToBox(v, minValue_, maxValue_));
}

int TSpinEdit::Value() const {
  const QByteArray bytes = lineEdit()->text().toLocal8Bit();
  return ReadBoxText(std::string_view(bytes.constData(), bytes.size()), minValue_);
}

void TSpinEdit::SetValue(int v) {
  lineEdit()->setText(QString::number(Clamped(v)));
}

QValidator::State TSpinEdit::validate(QString&, int&) const {
  return QValidator::Acceptable;
}

void TSpinEdit::stepBy(int steps) {
  // Value() + steps in 64 bits: a typed value near the 32-bit limits must not
  // wrap before it is clamped.
  const long long next = static_cast<long long>(Value()) + steps;
  const long long limited =
      std::clamp<long long>(next, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  SetValue(static_cast<int>(limited));
  lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
  return StepUpEnabled | StepDownEnabled;
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    QApplication::beep();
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

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  const int v = Value();
  if (Clamped(v) != v) {
    SetValue(v);
  }
  QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace orvake
