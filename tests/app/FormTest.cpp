#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <new>

#include "WindowTestSupport.h"
#include "app/TForm1.h"
#include "chart/Canvas.h"
#include "snapshot/Clock.h"

namespace orvake {
namespace {

using namespace std::chrono_literals;
using test::BoxWatcher;
using test::ReadFile;
using test::WriteFile;

constexpr const char* kStoredSettings = "15\r\n1000\r\n800\r\n";
constexpr const char* kHeader =
    "ST\r\nStation One\r\nReceiver 1\r\nAntenna 2\r\nTransmitter 3\r\nRemarks 4\r\n";

// A window started in its own temporary working folder, on a clock standing at
// 2026-12-16 12:19:50 UTC. No sound server is reachable in these tests, so the
// device never opens and no block arrives.
class WindowForm : public testing::Test {
 protected:
  WindowForm() { clock_.SetLocal({2026, 12, 16, 12, 19, 50}); }

  ColorWord Px(int x, int y) const { return form_.Chart().Pixel(x, y); }
  // True when every pixel of the rectangle [x0, x1) x [y0, y1) has colour c.
  bool AllOf(int x0, int y0, int x1, int y1, ColorWord c) const {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (Px(x, y) != c) {
          return false;
        }
      }
    }
    return true;
  }
  bool AnyOf(int x0, int y0, int x1, int y1, ColorWord c) const {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (Px(x, y) == c) {
          return true;
        }
      }
    }
    return false;
  }
  // Creates the window under the error report and returns the boxes it showed.
  std::vector<test::SeenBox> Create() {
    BoxWatcher watcher;
    form_.Create();
    return watcher.Boxes();
  }

  test::ScopedWorkFolder folder_;
  ManualClock clock_;
  TForm1 form_{clock_};
};

TEST_F(WindowForm, StoredDescriptionPlacesEveryControl) {
  struct Row {
    QWidget* control;
    QRect geometry;
    const char* caption;
  };
  const Row rows[] = {
      {form_.Label1, {16, 8, 31, 12}, "Signal"},
      {form_.ProgressBar1, {16, 25, 110, 10}, nullptr},
      {form_.Edit1, {128, 20, 30, 20}, ""},
      {form_.Label4, {200, 7, 62, 12}, "Signal Level"},
      {form_.SpinEdit3, {265, 3, 45, 21}, nullptr},
      {form_.Label5, {472, 7, 39, 12}, "f1(high)"},
      {form_.SpinEdit4, {520, 3, 50, 21}, nullptr},
      {form_.Label7, {572, 14, 13, 12}, "Hz"},
      {form_.Label6, {472, 32, 38, 12}, "f2(Low)"},
      {form_.SpinEdit5, {520, 30, 50, 21}, nullptr},
      {form_.Label8, {572, 40, 13, 12}, "Hz"},
      {form_.Button1, {600, 3, 49, 17}, "Start"},
      {form_.Button2, {600, 30, 49, 17}, "Stop"},
      {form_.Image1, {30, 60, 137, 113}, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.control->metaObject()->className());
    EXPECT_EQ(r.control->geometry(), r.geometry);
    EXPECT_EQ(r.control->parentWidget(), &form_);
    EXPECT_EQ(r.control->font().pixelSize(), 12);
    if (r.caption != nullptr) {
      QString shown;
      if (auto* label = qobject_cast<QLabel*>(r.control)) {
        shown = label->text();
      } else if (auto* button = qobject_cast<QPushButton*>(r.control)) {
        shown = button->text();
      } else if (auto* edit = qobject_cast<QLineEdit*>(r.control)) {
        shown = edit->text();
      }
      EXPECT_EQ(shown, QString::fromLatin1(r.caption));
      // The caption fits the stated width in the substitute face.
      EXPECT_LE(r.control->fontMetrics().horizontalAdvance(shown), r.geometry.width());
    }
  }
  EXPECT_EQ(form_.windowTitle(), QStringLiteral("ORVAKE  Ver 1.0.0"));
  EXPECT_EQ(form_.ProgressBar1->minimum(), 0);
  EXPECT_EQ(form_.ProgressBar1->maximum(), 100);
  EXPECT_EQ(form_.ProgressBar1->value(), 0);
  EXPECT_TRUE(form_.Button1->isEnabled());
  EXPECT_TRUE(form_.Button2->isEnabled());
}

TEST_F(WindowForm, TabOrderRunsFromStartToTheBandEdges) {
  form_.show();
  QApplication::setActiveWindow(&form_);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  form_.Button1->setFocus();
  const QWidget* expected[] = {form_.Button2,   form_.Edit1,     form_.SpinEdit3,
                               form_.SpinEdit4, form_.SpinEdit5, form_.Button1};
  for (const QWidget* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == next || next->isAncestorOf(focus))
        << "expected " << next->metaObject()->className() << ", focus on "
        << (focus ? focus->metaObject()->className() : "nothing");
  }
}

TEST_F(WindowForm, LevelSinksDriveTheBarAndTheBox) {
  struct Row {
    int level;
    int shown;
  };
  ProgressBarLevel bar(*form_.ProgressBar1);
  for (const Row& r : {Row{42, 42}, Row{100, 100}, Row{250, 100}, Row{1600, 100}, Row{-3, 0}}) {
    bar.SetPosition(r.level);
    EXPECT_EQ(form_.ProgressBar1->value(), r.shown) << r.level;
  }
  LineEditLevel text(*form_.Edit1);
  text.SetText("250");
  EXPECT_EQ(form_.Edit1->text(), QStringLiteral("250"));
}

TEST_F(WindowForm, NormalStartDrawsTheChartAndStartsRecording) {
  WriteFile("Create.txt", "20\r\n900\r\n700\r\n");
  WriteFile("Header.txt", kHeader);
  EXPECT_TRUE(Create().empty());

  EXPECT_EQ(form_.size(), QSize(674, 484));
  EXPECT_EQ(form_.Image1->geometry(), QRect(30, 60, 629, 400));
  EXPECT_EQ(form_.SpinEdit3->Value(), 20);
  EXPECT_EQ(form_.SpinEdit4->Value(), 900);
  EXPECT_EQ(form_.SpinEdit5->Value(), 700);
  EXPECT_EQ(form_.Road().FilePrefix, "ST");
  EXPECT_EQ(form_.Road().SnapshotName, "ST2612161219.png");
  EXPECT_EQ(form_.Road().ColumnX, 20);
  EXPECT_FALSE(form_.Button1->isEnabled());
  EXPECT_TRUE(form_.Button2->isEnabled());

  EXPECT_EQ(Px(17, 380), kYellow);               // the scale
  EXPECT_TRUE(AnyOf(180, 5, 400, 65, kYellow));  // header lines
  EXPECT_TRUE(AnyOf(10, 20, 170, 32, kYellow));  // snapshot name
  EXPECT_TRUE(AnyOf(10, 40, 120, 52, kYellow));  // start label
  EXPECT_TRUE(AllOf(20, 80, 620, 400, kBlack));  // no block yet

  form_.ShowCentred();
  const QRect screen = form_.screen()->geometry();
  EXPECT_EQ(form_.pos(), QPoint(screen.x() + (screen.width() - 690) / 2,
                                screen.y() + (screen.height() - 515) / 2));
  // Image1 shows the canvas one to one.
  const QImage shown = form_.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown, form_.Chart().Image().convertToFormat(QImage::Format_RGB32));
}

TEST_F(WindowForm, StopAndStartSwitchTheButtonsAndRenameTheChart) {
  WriteFile("Create.txt", kStoredSettings);
  WriteFile("Header.txt", kHeader);
  ASSERT_TRUE(Create().empty());
  form_.show();

  QTest::mouseClick(form_.Button2, Qt::LeftButton);
  EXPECT_TRUE(form_.Button1->isEnabled());
  EXPECT_FALSE(form_.Button2->isEnabled());

  // Only the enabled button takes a click.
  clock_.Advance(60s);
  QTest::mouseClick(form_.Button2, Qt::LeftButton);
  EXPECT_TRUE(form_.Button1->isEnabled());

  form_.Road().ColumnX = 77;
  QTest::mouseClick(form_.Button1, Qt::LeftButton);
  EXPECT_FALSE(form_.Button1->isEnabled());
  EXPECT_TRUE(form_.Button2->isEnabled());
  EXPECT_EQ(form_.Road().SnapshotName, "ST2612161220.png");
  EXPECT_EQ(form_.Road().ColumnX, 77);  // the chart goes on where it was

  QTest::mouseClick(form_.Button1, Qt::LeftButton);  // disabled: nothing happens
  EXPECT_FALSE(form_.Button1->isEnabled());
}

TEST_F(WindowForm, MissingCreateTxtShowsOneBoxAndLeavesAnEmptyChart) {
  WriteFile("Header.txt", kHeader);
  const std::vector<test::SeenBox> boxes = Create();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes[0].title, QApplication::applicationName());
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Create.txt"))) << boxes[0].text.toStdString();
  EXPECT_TRUE(boxes[0].text.endsWith(u'.'));

  EXPECT_EQ(form_.size(), QSize(674, 484));
  EXPECT_EQ(form_.Image1->size(), QSize(629, 400));
  EXPECT_TRUE(AllOf(0, 0, Canvas::kWidth, Canvas::kHeight, kWhite));
  EXPECT_EQ(form_.SpinEdit3->Value(), 15);
  EXPECT_EQ(form_.SpinEdit4->Value(), 1000);
  EXPECT_EQ(form_.SpinEdit5->Value(), 800);
  EXPECT_TRUE(form_.Button1->isEnabled());
  EXPECT_TRUE(form_.Button2->isEnabled());
  EXPECT_EQ(form_.Road().FilePrefix, "");
  EXPECT_EQ(form_.Road().SnapshotName, "");
  EXPECT_FALSE(form_.Wave().IsOpen());

  // Closing writes the boxes' values, so the next start finds the file.
  BoxWatcher watcher;
  form_.Destroy();
  EXPECT_TRUE(watcher.Boxes().empty());
  EXPECT_EQ(ReadFile("Create.txt"), kStoredSettings);
}

// Until anything is drawn there is no chart: Image1 shows the form's own
// colour, not a white surface. Start then draws the name on a fresh, white
// canvas, which is shown.
TEST_F(WindowForm, FailedStartUpShowsTheFormColourUntilAChartIsDrawn) {
  WriteFile("Header.txt", kHeader);
  ASSERT_EQ(Create().size(), 1u);
  form_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
  const QRgb formColour = form_.palette().color(QPalette::Window).rgb();
  ASSERT_NE(formColour, qRgb(255, 255, 255));
  const QImage empty = form_.grab(form_.Image1->geometry()).toImage();
  ASSERT_EQ(empty.size(), QSize(629, 400));
  for (int y = 0; y < empty.height(); ++y) {
    for (int x = 0; x < empty.width(); ++x) {
      ASSERT_EQ(empty.pixel(x, y), formColour) << x << "," << y;
    }
  }

  QTest::mouseClick(form_.Button1, Qt::LeftButton);
  EXPECT_EQ(form_.Road().SnapshotName, "2612161219.png");
  const QImage shown = form_.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown, form_.Chart().Image().convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(Px(600, 300), kWhite);
  EXPECT_TRUE(AnyOf(10, 20, 170, 32, kBlack));  // the name, in the default colours
}

TEST_F(WindowForm, AfterAStartUpErrorBoxTheWindowOpensAndRuns) {
  WriteFile("Header.txt", kHeader);
  ASSERT_EQ(Create().size(), 1u);
  // Dismissing the box before the message loop runs must not end the
  // program: the window is shown and its loop runs until it is closed.
  form_.ShowCentred();
  bool ranInTheLoop = false;
  QTimer::singleShot(200, &form_, [&] {
    ranInTheLoop = form_.isVisible();
    form_.close();
  });
  QApplication::exec();
  EXPECT_TRUE(ranInTheLoop);
}

TEST_F(WindowForm, MissingHeaderTxtKeepsTheFrameButStartsNothing) {
  WriteFile("Create.txt", "20\r\n900\r\n700\r\n");
  const std::vector<test::SeenBox> boxes = Create();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Header.txt"))) << boxes[0].text.toStdString();

  EXPECT_EQ(form_.SpinEdit3->Value(), 20);
  EXPECT_EQ(form_.SpinEdit4->Value(), 900);
  EXPECT_EQ(Px(17, 380), kYellow);
  EXPECT_EQ(Px(10, 2) == kBlack && Px(627, 130) == kYellow, true);
  EXPECT_TRUE(AllOf(180, 0, 629, 80, kBlack));  // no header lines
  EXPECT_TRUE(AllOf(10, 18, 170, 55, kBlack));  // no name, no start label
  EXPECT_EQ(form_.Road().SnapshotName, "");
  EXPECT_TRUE(form_.Button1->isEnabled());
  EXPECT_TRUE(form_.Button2->isEnabled());
  EXPECT_FALSE(form_.Wave().IsOpen());

  // Start still names a chart and switches the buttons; no block comes.
  form_.show();
  QTest::mouseClick(form_.Button1, Qt::LeftButton);
  EXPECT_EQ(form_.Road().SnapshotName, "2612161219.png");
  EXPECT_FALSE(form_.Button1->isEnabled());
}

// Memory for the wave buffers cannot be obtained: a real allocation failure
// cannot be provoked for two small buffers, so start-up step 8 fails here.
class OutOfMemoryForm : public TForm1 {
 public:
  using TForm1::TForm1;

 protected:
  void OpenWaveInput() override { throw std::bad_alloc(); }
};

TEST_F(WindowForm, NoMemoryForTheBuffersEndsStartUpBeforeStart) {
  WriteFile("Create.txt", kStoredSettings);
  WriteFile("Header.txt", kHeader);
  OutOfMemoryForm form(clock_);
  BoxWatcher watcher;
  form.Create();
  ASSERT_EQ(watcher.Boxes().size(), 1u);
  EXPECT_EQ(watcher.Boxes()[0].text, QStringLiteral("Out of memory."));
  EXPECT_EQ(form.Road().FilePrefix, "ST");
  EXPECT_EQ(form.Road().SnapshotName, "");
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_TRUE(form.Button2->isEnabled());
}

TEST_F(WindowForm, ShutDownWritesWhatTheBoxesHold) {
  WriteFile("Create.txt", kStoredSettings);
  WriteFile("Header.txt", kHeader);
  ASSERT_TRUE(Create().empty());
  // Typed, not yet left: written as typed, clamped at the next start.
  form_.SpinEdit3->findChild<QLineEdit*>()->setText(QStringLiteral("150"));
  form_.SpinEdit4->SetValue(1100);
  form_.SpinEdit5->findChild<QLineEdit*>()->setText(QStringLiteral("-"));

  BoxWatcher watcher;
  form_.Destroy();
  form_.Destroy();  // runs once
  EXPECT_TRUE(watcher.Boxes().empty());
  EXPECT_EQ(ReadFile("Create.txt"), "150\r\n1100\r\n565\r\n");
  EXPECT_FALSE(form_.Wave().IsOpen());
}

TEST_F(WindowForm, FailedSaveAtShutDownShowsOneBox) {
  WriteFile("Header.txt", kHeader);
  // A folder where Create.txt should be: start-up cannot read it and
  // shut-down cannot replace it.
  std::filesystem::create_directory("Create.txt");
  ASSERT_EQ(Create().size(), 1u);

  BoxWatcher watcher;
  form_.Destroy();
  form_.Destroy();
  ASSERT_EQ(watcher.Boxes().size(), 1u);
  EXPECT_EQ(watcher.Boxes()[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(std::filesystem::is_directory("Create.txt"));
}

// No sound server here: the device opens and keeps looking for an input in
// the background, no block arrives, and notifications that come after the
// device has closed are ignored.
TEST_F(WindowForm, NoInputMeansNoBlockAndNotificationsAfterCloseAreIgnored) {
  WriteFile("Create.txt", kStoredSettings);
  WriteFile("Header.txt", kHeader);
  ASSERT_TRUE(Create().empty());
  const QImage before = form_.Chart().Image().copy();

  BoxWatcher watcher;
  QCoreApplication::processEvents();
  form_.Destroy();
  ASSERT_FALSE(form_.Wave().IsOpen());
  QCoreApplication::postEvent(&form_, new QEvent(MM_WIM_DATA));
  QCoreApplication::processEvents();

  EXPECT_TRUE(watcher.Boxes().empty());
  EXPECT_EQ(form_.Road().BlockToggle, 0);
  EXPECT_EQ(form_.Road().ColumnX, 20);
  EXPECT_EQ(form_.Chart().Image(), before);
}

}  // namespace
}  // namespace orvake
