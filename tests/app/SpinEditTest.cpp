#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "app/TForm1.h"
#include "app/TSpinEdit.h"
#include "snapshot/Clock.h"

namespace orvake {
namespace {

// The spin boxes as the window holds them before start-up: stored ranges and
// values, real key events, real focus changes.
class WindowSpinEdit : public testing::Test {
 protected:
  void SetUp() override {
    form_.show();
    QApplication::setActiveWindow(&form_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  }

  static QString Text(TSpinEdit* box) { return box->findChild<QLineEdit*>()->text(); }
  // Replaces the box's text by typing, as a user would.
  static void Type(TSpinEdit* box, const QString& keys) {
    box->setFocus();
    box->findChild<QLineEdit*>()->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, keys);
  }

  ManualClock clock_;
  TForm1 form_{clock_};
};

TEST_F(WindowSpinEdit, StoredRangesAndValues) {
  struct Row {
    TSpinEdit* box;
    int min, max, value;
  };
  for (const Row& r : {Row{form_.SpinEdit3, 1, 100, 15}, Row{form_.SpinEdit4, 565, 1200, 1000},
                       Row{form_.SpinEdit5, 565, 1200, 800}}) {
    EXPECT_EQ(r.box->MinValue(), r.min);
    EXPECT_EQ(r.box->MaxValue(), r.max);
    EXPECT_EQ(r.box->Value(), r.value);
    EXPECT_EQ(Text(r.box), QString::number(r.value));
  }
}

TEST_F(WindowSpinEdit, WritingClampsAndShowsPlainDecimal) {
  struct Row {
    TSpinEdit* box;
    int written, stored;
  };
  for (const Row& r :
       {Row{form_.SpinEdit3, 0, 1}, Row{form_.SpinEdit3, -5, 1}, Row{form_.SpinEdit3, 5000, 100},
        Row{form_.SpinEdit3, 42, 42}, Row{form_.SpinEdit4, 300, 565},
        Row{form_.SpinEdit4, 1500, 1200}, Row{form_.SpinEdit5, 565, 565}}) {
    r.box->SetValue(r.written);
    EXPECT_EQ(r.box->Value(), r.stored) << r.written;
    EXPECT_EQ(Text(r.box), QString::number(r.stored)) << r.written;
  }
}

TEST_F(WindowSpinEdit, ReadingConvertsTheTextAsItStands) {
  struct Row {
    const char* text;
    int gain;  // SpinEdit3, minimum 1
    int edge;  // SpinEdit4, minimum 565
  };
  for (const Row& r :
       {Row{"", 1, 565}, Row{"-", 1, 565}, Row{"12x", 1, 565}, Row{" ", 1, 565}, Row{" 20", 20, 20},
        Row{"20 ", 1, 565}, Row{"$32", 50, 50}, Row{"150", 150, 150}, Row{"-7", -7, -7}}) {
    form_.SpinEdit3->findChild<QLineEdit*>()->setText(QString::fromLatin1(r.text));
    form_.SpinEdit4->findChild<QLineEdit*>()->setText(QString::fromLatin1(r.text));
    EXPECT_EQ(form_.SpinEdit3->Value(), r.gain) << '"' << r.text << '"';
    EXPECT_EQ(form_.SpinEdit4->Value(), r.edge) << '"' << r.text << '"';
  }
}

TEST_F(WindowSpinEdit, TypedValueReadsUnclampedUntilTheFocusLeaves) {
  Type(form_.SpinEdit3, QStringLiteral("150"));
  EXPECT_EQ(Text(form_.SpinEdit3), QStringLiteral("150"));
  EXPECT_EQ(form_.SpinEdit3->Value(), 150);

  form_.SpinEdit4->setFocus();
  ASSERT_FALSE(form_.SpinEdit3->hasFocus());
  EXPECT_EQ(form_.SpinEdit3->Value(), 100);
  EXPECT_EQ(Text(form_.SpinEdit3), QStringLiteral("100"));
}

TEST_F(WindowSpinEdit, LeavingKeepsTextWhoseClampedValueIsTheSame) {
  // An empty box and a lone sign read as the minimum, which clamping does not
  // change: the text stays as typed.
  for (const QString& typed : {QString(), QStringLiteral("-"), QStringLiteral("0050")}) {
    Type(form_.SpinEdit3, typed);
    form_.Edit1->setFocus();
    EXPECT_EQ(Text(form_.SpinEdit3), typed);
  }
  Type(form_.SpinEdit5, QStringLiteral("-3"));
  form_.Edit1->setFocus();
  EXPECT_EQ(Text(form_.SpinEdit5), QStringLiteral("565"));
}

TEST_F(WindowSpinEdit, TypingAdmitsOnlyNumberCharacters) {
  Type(form_.SpinEdit4, QStringLiteral("9a0 b0x!"));
  EXPECT_EQ(Text(form_.SpinEdit4), QStringLiteral("900"));

  const QString separator = QLocale().decimalPoint();
  Type(form_.SpinEdit4, QStringLiteral("+1") + separator + QStringLiteral("5-"));
  EXPECT_EQ(Text(form_.SpinEdit4), QStringLiteral("+1") + separator + QStringLiteral("5-"));
  EXPECT_EQ(form_.SpinEdit4->Value(), 565);  // no number: the minimum

  // Backspace is a control key and edits as usual; Enter is refused.
  Type(form_.SpinEdit3, QStringLiteral("77"));
  QTest::keyClick(form_.SpinEdit3, Qt::Key_Backspace);
  QTest::keyClick(form_.SpinEdit3, Qt::Key_Return);
  QTest::keyClick(form_.SpinEdit3, Qt::Key_Enter);
  EXPECT_EQ(Text(form_.SpinEdit3), QStringLiteral("7"));
  EXPECT_TRUE(form_.SpinEdit3->hasFocus());
}

TEST_F(WindowSpinEdit, ArrowsStepThroughTheClampedWrite) {
  TSpinEdit* gain = form_.SpinEdit3;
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
  Type(form_.SpinEdit4, QString());
  QTest::keyClick(form_.SpinEdit4, Qt::Key_Up);
  EXPECT_EQ(Text(form_.SpinEdit4), QStringLiteral("566"));
  // Values near the 32-bit limits step without wrapping around.
  Type(gain, QStringLiteral("-2147483648"));
  QTest::keyClick(gain, Qt::Key_Down);
  EXPECT_EQ(Text(gain), QStringLiteral("1"));
}

}  // namespace
}  // namespace orvake
