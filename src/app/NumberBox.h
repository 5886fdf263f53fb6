#pragma once

#include <QAbstractSpinBox>

#include "settings/SettingBox.h"

namespace orvake {

// A spin box whose value is its text. Reading converts the text as it stands
// (a typed number is read unclamped; a text that is no number reads as the
// minimum); writing clamps to MinValue..MaxValue and shows plain decimal. Only
// the arrow buttons and Up/Down step, by 1, through the clamped write: the
// mouse wheel and PageUp/PageDown change nothing, so a stray scroll cannot
// alter a setting, and the context menu is the text's own, without Qt's
// step entries. Moving the focus to another control of the window clamps
// what was typed; the focus leaving with the window (another application
// activated, an error box or a popup opening) leaves the text as it is.
// Typing admits digits, "+", "-", the locale's decimal separator and control
// keys except Enter; anything else is refused with a beep.
class NumberBox : public QAbstractSpinBox, public SettingBox {
  Q_OBJECT

 public:
  explicit NumberBox(QWidget* parent = nullptr);

  int Value() const override;
  void SetValue(int v) override;

  int MinValue() const { return minValue_; }
  int MaxValue() const { return maxValue_; }
  // Changing a limit does not touch the shown value; set the limits before
  // the value, maximum first.
  void SetMinValue(int v) { minValue_ = v; }
  void SetMaxValue(int v) { maxValue_ = v; }

  // The value rule, not Qt's validator, decides what the text means.
  QValidator::State validate(QString& input, int& pos) const override;
  void stepBy(int steps) override;

 protected:
  StepEnabled stepEnabled() const override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int Clamped(int v) const;

  int minValue_ = 0;
  int maxValue_ = 0;
};

}  // namespace orvake
