#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QWheelEvent>
#include <stdexcept>

#include "WindowTestSupport.h"
#include "app/ErrorReport.h"

#include "app/MainWindow.h"
#include "app/NumberBox.h"
#include "clock/Clock.h"

namespace orvake {
namespace {

// The spin boxes as the window holds them before start-up: stored ranges and
// values, real key events, real focus changes.
class WindowNumberBox : public testing::Test {
 protected:
  void SetUp() override {
    form_.show();
    QApplication::setActiveWindow(&form_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  }

  static QString Text(NumberBox* box) { return box->findChild<QLineEdit*>()->text(); }
  // Replaces the box's text by typing, as a user would.
  static void Type(NumberBox* box, const QString& keys) {
    box->setFocus();
    box->findChild<QLineEdit*>()->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, keys);
  }

  ManualClock clock_;
  MainWindow form_{clock_};
};

TEST_F(WindowNumberBox, StoredRangesAndValues) {
  struct Row {
    NumberBox* box;
    int min, max, value;
  };
  for (const Row& r : {Row{form_.gainBox, 1, 100, 15}, Row{form_.upperEdgeBox, 565, 1200, 1000},
                       Row{form_.lowerEdgeBox, 565, 1200, 800}}) {
    EXPECT_EQ(r.box->MinValue(), r.min);
    EXPECT_EQ(r.box->MaxValue(), r.max);
    EXPECT_EQ(r.box->Value(), r.value);
    EXPECT_EQ(Text(r.box), QString::number(r.value));
  }
}

TEST_F(WindowNumberBox, WritingClampsAndShowsPlainDecimal) {
  struct Row {
    NumberBox* box;
    int written, stored;
  };
  for (const Row& r :
       {Row{form_.gainBox, 0, 1}, Row{form_.gainBox, -5, 1}, Row{form_.gainBox, 5000, 100},
        Row{form_.gainBox, 42, 42}, Row{form_.upperEdgeBox, 300, 565},
        Row{form_.upperEdgeBox, 1500, 1200}, Row{form_.lowerEdgeBox, 565, 565}}) {
    r.box->SetValue(r.written);
    EXPECT_EQ(r.box->Value(), r.stored) << r.written;
    EXPECT_EQ(Text(r.box), QString::number(r.stored)) << r.written;
  }
}

TEST_F(WindowNumberBox, ReadingConvertsTheTextAsItStands) {
  struct Row {
    const char* text;
    int gain;  // gainBox, minimum 1
    int edge;  // upperEdgeBox, minimum 565
  };
  for (const Row& r :
       {Row{"", 1, 565}, Row{"-", 1, 565}, Row{"12x", 1, 565}, Row{" ", 1, 565}, Row{" 20", 20, 20},
        Row{"20 ", 1, 565}, Row{"$32", 50, 50}, Row{"150", 150, 150}, Row{"-7", -7, -7}}) {
    form_.gainBox->findChild<QLineEdit*>()->setText(QString::fromLatin1(r.text));
    form_.upperEdgeBox->findChild<QLineEdit*>()->setText(QString::fromLatin1(r.text));
    EXPECT_EQ(form_.gainBox->Value(), r.gain) << '"' << r.text << '"';
    EXPECT_EQ(form_.upperEdgeBox->Value(), r.edge) << '"' << r.text << '"';
  }
}

TEST_F(WindowNumberBox, TypedValueReadsUnclampedUntilTheFocusLeaves) {
  Type(form_.gainBox, QStringLiteral("150"));
  EXPECT_EQ(Text(form_.gainBox), QStringLiteral("150"));
  EXPECT_EQ(form_.gainBox->Value(), 150);

  form_.upperEdgeBox->setFocus();
  ASSERT_FALSE(form_.gainBox->hasFocus());
  EXPECT_EQ(form_.gainBox->Value(), 100);
  EXPECT_EQ(Text(form_.gainBox), QStringLiteral("100"));
}

TEST_F(WindowNumberBox, LeavingKeepsTextWhoseClampedValueIsTheSame) {
  // An empty box and a lone sign read as the minimum, which clamping does not
  // change: the text stays as typed.
  for (const QString& typed : {QString(), QStringLiteral("-"), QStringLiteral("0050")}) {
    Type(form_.gainBox, typed);
    form_.levelText->setFocus();
    EXPECT_EQ(Text(form_.gainBox), typed);
  }
  Type(form_.lowerEdgeBox, QStringLiteral("-3"));
  form_.levelText->setFocus();
  EXPECT_EQ(Text(form_.lowerEdgeBox), QStringLiteral("565"));
}

TEST_F(WindowNumberBox, TypingAdmitsOnlyNumberCharacters) {
  Type(form_.upperEdgeBox, QStringLiteral("9a0 b0x!"));
  EXPECT_EQ(Text(form_.upperEdgeBox), QStringLiteral("900"));

  const QString separator = QLocale().decimalPoint();
  Type(form_.upperEdgeBox, QStringLiteral("+1") + separator + QStringLiteral("5-"));
  EXPECT_EQ(Text(form_.upperEdgeBox), QStringLiteral("+1") + separator + QStringLiteral("5-"));
  EXPECT_EQ(form_.upperEdgeBox->Value(), 565);  // no number: the minimum

  // Backspace is a control key and edits as usual; Enter is refused.
  Type(form_.gainBox, QStringLiteral("77"));
  QTest::keyClick(form_.gainBox, Qt::Key_Backspace);
  QTest::keyClick(form_.gainBox, Qt::Key_Return);
  QTest::keyClick(form_.gainBox, Qt::Key_Enter);
  EXPECT_EQ(Text(form_.gainBox), QStringLiteral("7"));
  EXPECT_TRUE(form_.gainBox->hasFocus());
}

TEST_F(WindowNumberBox, ArrowsStepThroughTheClampedWrite) {
  NumberBox* gain = form_.gainBox;
  gain->setFocus();
  gain->SetValue(100);
  QTest::keyClick(gain, Qt::Key_Up);
  EXPECT_EQ(gain->Value(), 100);
  QTest::keyClick(gain, Qt::Key_Down);
  EXPECT_EQ(gain->Value(), 99);

  gain->SetValue(1);
  QTest::keyClick(gain, Qt::Key_Down);
  EXPECT_EQ(Text(gain), QStringLiteral("1"));

  // A typed value beyond the range steps from what it reads, then clamps.
  Type(gain, QStringLiteral("150"));
  QTest::keyClick(gain, Qt::Key_Down);
  EXPECT_EQ(Text(gain), QStringLiteral("100"));
  // An empty box reads as its minimum and steps from there.
  Type(form_.upperEdgeBox, QString());
  QTest::keyClick(form_.upperEdgeBox, Qt::Key_Up);
  EXPECT_EQ(Text(form_.upperEdgeBox), QStringLiteral("566"));
  // Values near the 32-bit limits step without wrapping around.
  Type(gain, QStringLiteral("-2147483648"));
  QTest::keyClick(gain, Qt::Key_Down);
  EXPECT_EQ(Text(gain), QStringLiteral("1"));
}

// Turns the mouse wheel over the middle of `box`.
void TurnWheelOver(QWidget* box, int notches) {
  const QPoint at = box->rect().center();
  QWheelEvent event(at, box->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(box, &event);
}

TEST_F(WindowNumberBox, WheelAndPageKeysLeaveTheValue) {
  NumberBox* f1 = form_.upperEdgeBox;
  form_.levelText->setFocus();
  for (const bool focused : {false, true}) {
    if (focused) {
      f1->setFocus();
    }
    TurnWheelOver(f1, 1);
    TurnWheelOver(f1, -3);
    EXPECT_EQ(Text(f1), QStringLiteral("1000")) << focused;
    // The wheel does not take the focus either.
    EXPECT_EQ(f1->hasFocus(), focused);
  }

  f1->setFocus();
  for (const Qt::Key key : {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_PageDown}) {
    QTest::keyClick(f1, key);
  }
  EXPECT_EQ(Text(f1), QStringLiteral("1000"));
  QTest::keyClick(f1, Qt::Key_Up);
  EXPECT_EQ(Text(f1), QStringLiteral("1001"));
}

TEST_F(WindowNumberBox, ArrowButtonsStepByOne) {
  NumberBox* gain = form_.gainBox;
  QStyleOptionSpinBox option;
  option.initFrom(gain);
  option.rect = gain->rect();
  option.subControls = QStyle::SC_All;
  option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
  option.frame = true;
  const QRect up =
      gain->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, gain);
  const QRect down =
      gain->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, gain);
  ASSERT_FALSE(up.isEmpty());
  QTest::mouseClick(gain, Qt::LeftButton, {}, up.center());
  EXPECT_EQ(Text(gain), QStringLiteral("16"));
  QTest::mouseClick(gain, Qt::LeftButton, {}, down.center());
  QTest::mouseClick(gain, Qt::LeftButton, {}, down.center());
  EXPECT_EQ(Text(gain), QStringLiteral("14"));
}

TEST_F(WindowNumberBox, ContextMenuHasNoStepEntries) {
  NumberBox* gain = form_.gainBox;
  gain->setFocus();
  const QPoint at = gain->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, gain->mapToGlobal(at));
  QApplication::sendEvent(gain, &event);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->actions().isEmpty());
  for (const QAction* action : menu->actions()) {
    EXPECT_FALSE(action->text().contains(QStringLiteral("Step"))) << action->text().toStdString();
  }
  menu->close();
  EXPECT_EQ(Text(gain), QStringLiteral("15"));
}

// Typing "150" in the gain box: the focus leaving with the window keeps the
// text; only a move to another control clamps it.
TEST_F(WindowNumberBox, OnlyAMoveToAnotherControlClamps) {
  NumberBox* gain = form_.gainBox;
  Type(gain, QStringLiteral("150"));

  // Another application's window is activated, then the user comes back.
  QWidget other;
  other.setGeometry(700, 500, 100, 50);
  other.show();
  QApplication::setActiveWindow(&other);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_FALSE(gain->hasFocus());
  EXPECT_EQ(Text(gain), QStringLiteral("150"));
  QApplication::setActiveWindow(&form_);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  ASSERT_TRUE(gain->hasFocus());

  // An error box opens over the window and is dismissed.
  // The box takes the focus once the window system has activated it.
  test::BoxWatcher watcher(
      [&] { EXPECT_TRUE(QTest::qWaitFor([&] { return !gain->hasFocus(); }, 2000)); });
  RunHandler(&form_, [] { throw std::runtime_error("Disk full"); });
  ASSERT_EQ(watcher.Boxes().size(), 1u);
  EXPECT_EQ(Text(gain), QStringLiteral("150"));

  // A popup (the box's own context menu) opens and closes.
  QApplication::setActiveWindow(&form_);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  gain->setFocus();
  const QPoint at = gain->rect().center();
  QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, at, gain->mapToGlobal(at));
  QApplication::sendEvent(gain, &menuEvent);
  ASSERT_NE(QApplication::activePopupWidget(), nullptr);
  QApplication::activePopupWidget()->close();
  EXPECT_EQ(Text(gain), QStringLiteral("150"));
  EXPECT_EQ(gain->Value(), 150);

  // Tab moves on to f1 and clamps.
  gain->setFocus();
  QTest::keyClick(gain, Qt::Key_Tab);
  EXPECT_TRUE(form_.upperEdgeBox->hasFocus());
  EXPECT_EQ(Text(gain), QStringLiteral("100"));
}

}  // namespace
}  // namespace orvake
