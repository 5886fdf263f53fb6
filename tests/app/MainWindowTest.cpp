#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "WindowTestSupport.h"
#include "app/MainWindow.h"
#include "chart/Canvas.h"
#include "clock/Clock.h"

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
class MainWindowTest : public testing::Test {
 protected:
  MainWindowTest() { clock_.SetLocal({2026, 12, 16, 12, 19, 50}); }

  ColorWord Px(int x, int y) const { return window_.Chart().Pixel(x, y); }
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
  std::vector<test::SeenBox> Open() {
    BoxWatcher watcher;
    window_.Open();
    return watcher.Boxes();
  }

  test::ScopedWorkFolder folder_;
  ManualClock clock_;
  MainWindow window_{clock_};
};

// The window's client area once the station is set up.
QSize SetUpClientSize() {
  return {kWindowOuterWidth - kFrameWidth, kWindowOuterHeight - kFrameHeight};
}

// Every control with its caption (the window's own texts; nullptr: none).
struct Control {
  QWidget* widget;
  const char* caption;
};

std::vector<Control> Controls(MainWindow& w) {
  return {{w.levelLabel, "Signal"},      {w.levelBar, nullptr},   {w.levelText, ""},
          {w.gainLabel, "Signal Level"}, {w.gainBox, nullptr},    {w.upperEdgeLabel, "f1(high)"},
          {w.upperEdgeBox, nullptr},     {w.upperEdgeUnit, "Hz"}, {w.lowerEdgeLabel, "f2(Low)"},
          {w.lowerEdgeBox, nullptr},     {w.lowerEdgeUnit, "Hz"}, {w.startButton, "Start"},
          {w.stopButton, "Stop"},        {w.statusLine, ""},      {w.chartView, nullptr}};
}

QString Caption(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    return label->text();
  }
  if (const auto* button = qobject_cast<const QPushButton*>(control)) {
    return button->text();
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
    return edit->text();
  }
  return {};
}

// Every control is the window's, in its font, inside its client area, and
// overlaps no other; each caption is the window's text and fits its control.
// Checked on the first layout and again once the station is set up, when the
// window and the chart view have their full sizes.
TEST_F(MainWindowTest, ControlsLieInsideTheWindowWithoutOverlapAndShowTheirCaptions) {
  WriteFile("Create.txt", kStoredSettings);
  WriteFile("Header.txt", kHeader);
  for (const bool setUp : {false, true}) {
    SCOPED_TRACE(setUp ? "set up" : "first layout");
    if (setUp) {
      ASSERT_TRUE(Open().empty());
      EXPECT_EQ(window_.size(), SetUpClientSize());
      // The chart is shown one to one at its place: 629 x 400 pixels.
      EXPECT_EQ(window_.chartView->geometry(), QRect(kChartViewLeft, kChartViewTop, 629, 400));
    }
    const std::vector<Control> controls = Controls(window_);
    const QRect client = window_.rect();
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const QWidget* c = controls[i].widget;
      SCOPED_TRACE(c->metaObject()->className() + std::string(" ") +
                   (controls[i].caption != nullptr ? controls[i].caption : ""));
      EXPECT_EQ(c->parentWidget(), &window_);
      EXPECT_EQ(c->font(), window_.font());
      EXPECT_FALSE(c->geometry().isEmpty());
      EXPECT_TRUE(client.contains(c->geometry()))
          << "outside " << client.width() << "x" << client.height();
      for (std::size_t j = i + 1; j < controls.size(); ++j) {
        EXPECT_FALSE(c->geometry().intersects(controls[j].widget->geometry()))
            << "overlaps " << controls[j].widget->metaObject()->className() << " "
            << (controls[j].caption != nullptr ? controls[j].caption : "");
      }
      if (controls[i].caption != nullptr && *controls[i].caption != '\0') {
        EXPECT_EQ(Caption(c), QString::fromLatin1(controls[i].caption));
        EXPECT_LE(c->fontMetrics().horizontalAdvance(Caption(c)), c->width());
      }
    }
  }
}

// Where `a` lies beside `b` on the same line: a's right edge at most `gap`
// pixels before b's left edge, and their rows shared.
::testing::AssertionResult LeftOf(const QWidget* a, const QWidget* b, int gap) {
  const QRect ra = a->geometry(), rb = b->geometry();
  const int space = rb.left() - (ra.right() + 1);
  if (space < 0 || space > gap) {
    return ::testing::AssertionFailure() << "horizontal space " << space;
  }
  if (ra.bottom() < rb.top() || rb.bottom() < ra.top()) {
    return ::testing::AssertionFailure() << "not on the same line";
  }
  return ::testing::AssertionSuccess();
}

// Each caption sits next to what it names: the labels left of their boxes,
// the units right of them, "Signal" above its bar, the level number right of
// the bar; f1 (high) above f2 (low) and Start above Stop, each pair in one
// column.
TEST_F(MainWindowTest, CaptionsSitNextToTheirBoxesInTwoRows) {
  constexpr int kNear = 12;  // pixels between a caption and its control at most
  EXPECT_TRUE(LeftOf(window_.gainLabel, window_.gainBox, kNear));
  EXPECT_TRUE(LeftOf(window_.upperEdgeLabel, window_.upperEdgeBox, kNear));
  EXPECT_TRUE(LeftOf(window_.upperEdgeBox, window_.upperEdgeUnit, kNear));
  EXPECT_TRUE(LeftOf(window_.lowerEdgeLabel, window_.lowerEdgeBox, kNear));
  EXPECT_TRUE(LeftOf(window_.lowerEdgeBox, window_.lowerEdgeUnit, kNear));
  EXPECT_TRUE(LeftOf(window_.levelBar, window_.levelText, kNear));

  const QRect signal = window_.levelLabel->geometry(), bar = window_.levelBar->geometry();
  EXPECT_EQ(signal.left(), bar.left());
  EXPECT_GE(bar.top(), signal.bottom() + 1);
  EXPECT_LE(bar.top() - (signal.bottom() + 1), kNear);

  for (const auto& [above, below] :
       {std::pair<QWidget*, QWidget*>{window_.upperEdgeBox, window_.lowerEdgeBox},
        {window_.upperEdgeLabel, window_.lowerEdgeLabel},
        {window_.startButton, window_.stopButton}}) {
    SCOPED_TRACE(Caption(above).toStdString());
    EXPECT_EQ(above->x(), below->x());
    EXPECT_LT(above->geometry().bottom(), below->geometry().top());
  }
}

// The window's own caption, the level bar's range and the buttons before the
// station is set up.
TEST_F(MainWindowTest, CaptionAndFirstStateOfTheControls) {
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("ORVAKE  Ver 1.0.0"));
  EXPECT_EQ(window_.levelBar->minimum(), 0);
  EXPECT_EQ(window_.levelBar->maximum(), 100);
  EXPECT_EQ(window_.levelBar->value(), 0);
  EXPECT_TRUE(window_.startButton->isEnabled());
  EXPECT_TRUE(window_.stopButton->isEnabled());
}

TEST_F(MainWindowTest, TabOrderRunsFromStartToTheBandEdges) {
  window_.show();
  QApplication::setActiveWindow(&window_);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  window_.startButton->setFocus();
  const QWidget* expected[] = {window_.stopButton,   window_.levelText,    window_.gainBox,
                               window_.upperEdgeBox, window_.lowerEdgeBox, window_.startButton};
  for (const QWidget* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == next || next->isAncestorOf(focus))
        << "expected " << next->metaObject()->className() << ", focus on "
        << (focus ? focus->metaObject()->className() : "nothing");
  }
}

TEST_F(MainWindowTest, LevelSinksDriveTheBarAndTheBox) {
  struct Row {
    int level;
    int shown;
    int maximum;  // the bar's range grows to the highest level seen
  };
  ProgressBarLevel bar(*window_.levelBar);
  for (const Row& r : {Row{42, 42, 100}, Row{100, 100, 100}, Row{250, 250, 300}, Row{120, 120, 300},
                       Row{1600, 1600, 1600}, Row{1700, 1600, 1600}, Row{-3, 0, 1600}}) {
    bar.SetPosition(r.level);
    EXPECT_EQ(window_.levelBar->value(), r.shown) << r.level;
    EXPECT_EQ(window_.levelBar->maximum(), r.maximum) << r.level;
  }
  LineEditLevel text(*window_.levelText);
  text.SetText("250");
  EXPECT_EQ(window_.levelText->text(), QStringLiteral("250"));
}

TEST_F(MainWindowTest, NormalStartDrawsTheChartAndStartsRecording) {
  WriteFile("Create.txt", "20\r\n900\r\n700\r\n");
  WriteFile("Header.txt", kHeader);
  EXPECT_TRUE(Open().empty());

  EXPECT_EQ(window_.size(), SetUpClientSize());
  EXPECT_EQ(window_.chartView->geometry(), QRect(kChartViewLeft, kChartViewTop, 629, 400));
  EXPECT_EQ(window_.gainBox->Value(), 20);
  EXPECT_EQ(window_.upperEdgeBox->Value(), 900);
  EXPECT_EQ(window_.lowerEdgeBox->Value(), 700);
  EXPECT_EQ(window_.Road().FilePrefix(), "ST");
  EXPECT_EQ(window_.Road().CurrentChartName(), "ST2612161219.png");
  EXPECT_EQ(window_.Road().ColumnX(), 20);
  EXPECT_FALSE(window_.startButton->isEnabled());
  EXPECT_TRUE(window_.stopButton->isEnabled());

  EXPECT_EQ(Px(17, 380), kYellow);               // the scale
  EXPECT_TRUE(AnyOf(180, 5, 400, 65, kYellow));  // header lines
  EXPECT_TRUE(AnyOf(10, 20, 170, 32, kYellow));  // chart name
  EXPECT_TRUE(AnyOf(10, 40, 120, 52, kYellow));  // start label
  EXPECT_TRUE(AllOf(20, 80, 620, 400, kBlack));  // no block yet

  window_.ShowCentred();
  const QRect screen = window_.screen()->geometry();
  EXPECT_EQ(window_.pos(), QPoint(screen.x() + (screen.width() - kWindowOuterWidth) / 2,
                                  screen.y() + (screen.height() - kWindowOuterHeight) / 2));
  // chartView shows the canvas one to one.
  const QImage shown = window_.chartView->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown, window_.Chart().Image().convertToFormat(QImage::Format_RGB32));
}

TEST_F(MainWindowTest, StopAndStartSwitchTheButtonsAndRenameTheChart) {
  WriteFile("Create.txt", kStoredSettings);
  WriteFile("Header.txt", kHeader);
  ASSERT_TRUE(Open().empty());
  window_.show();

  QTest::mouseClick(window_.stopButton, Qt::LeftButton);
  EXPECT_TRUE(window_.startButton->isEnabled());
  EXPECT_FALSE(window_.stopButton->isEnabled());

  // Only the enabled button takes a click.
  clock_.Advance(60s);
  QTest::mouseClick(window_.stopButton, Qt::LeftButton);
  EXPECT_TRUE(window_.startButton->isEnabled());

  while (window_.Road().ColumnX() < 77) {  // blocks on a clock that stands still
    window_.Road().HandleSpectrum(BlockSpectrum{});
  }
  QTest::mouseClick(window_.startButton, Qt::LeftButton);
  EXPECT_FALSE(window_.startButton->isEnabled());
  EXPECT_TRUE(window_.stopButton->isEnabled());
  EXPECT_EQ(window_.Road().CurrentChartName(), "ST2612161220.png");
  EXPECT_EQ(window_.Road().ColumnX(), 77);  // the chart goes on where it was

  QTest::mouseClick(window_.startButton, Qt::LeftButton);  // disabled: nothing happens
  EXPECT_FALSE(window_.startButton->isEnabled());
}

TEST_F(MainWindowTest, MissingCreateTxtShowsOneBoxAndLeavesAnEmptyChart) {
  WriteFile("Header.txt", kHeader);
  const std::vector<test::SeenBox> boxes = Open();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes[0].title, QApplication::applicationName());
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Create.txt"))) << boxes[0].text.toStdString();
  EXPECT_TRUE(boxes[0].text.endsWith(u'.'));

  EXPECT_EQ(window_.size(), SetUpClientSize());
  EXPECT_EQ(window_.chartView->size(), QSize(629, 400));
  EXPECT_TRUE(AllOf(0, 0, Canvas::kWidth, Canvas::kHeight, kWhite));
  EXPECT_EQ(window_.gainBox->Value(), 15);
  EXPECT_EQ(window_.upperEdgeBox->Value(), 1000);
  EXPECT_EQ(window_.lowerEdgeBox->Value(), 800);
  EXPECT_TRUE(window_.startButton->isEnabled());
  EXPECT_TRUE(window_.stopButton->isEnabled());
  EXPECT_EQ(window_.Road().FilePrefix(), "");
  EXPECT_EQ(window_.Road().CurrentChartName(), "");
  EXPECT_FALSE(window_.Wave().IsOpen());

  // Closing writes the boxes' values, so the next start finds the file.
  BoxWatcher watcher;
  window_.ShutDown();
  EXPECT_TRUE(watcher.Boxes().empty());
  EXPECT_EQ(ReadFile("Create.txt"), kStoredSettings);
}

// Until anything is drawn there is no chart: chartView shows the form's own
// colour, not a white surface. Start then draws the name on a fresh, white
// canvas, which is shown.
TEST_F(MainWindowTest, FailedStartUpShowsTheFormColourUntilAChartIsDrawn) {
  WriteFile("Header.txt", kHeader);
  ASSERT_EQ(Open().size(), 1u);
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  const QRgb formColour = window_.palette().color(QPalette::Window).rgb();
  ASSERT_NE(formColour, qRgb(255, 255, 255));
  const QImage empty = window_.grab(window_.chartView->geometry()).toImage();
  ASSERT_EQ(empty.size(), QSize(629, 400));
  for (int y = 0; y < empty.height(); ++y) {
    for (int x = 0; x < empty.width(); ++x) {
      ASSERT_EQ(empty.pixel(x, y), formColour) << x << "," << y;
    }
  }

  QTest::mouseClick(window_.startButton, Qt::LeftButton);
  EXPECT_EQ(window_.Road().CurrentChartName(), "2612161219.png");
  const QImage shown = window_.chartView->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown, window_.Chart().Image().convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(Px(600, 300), kWhite);
  EXPECT_TRUE(AnyOf(10, 20, 170, 32, kBlack));  // the name, in the default colours
}

TEST_F(MainWindowTest, AfterAStartUpErrorBoxTheWindowOpensAndRuns) {
  WriteFile("Header.txt", kHeader);
  ASSERT_EQ(Open().size(), 1u);
  // Dismissing the box before the message loop runs must not end the
  // program: the window is shown and its loop runs until it is closed.
  window_.ShowCentred();
  bool ranInTheLoop = false;
  QTimer::singleShot(200, &window_, [&] {
    ranInTheLoop = window_.isVisible();
    window_.close();
  });
  QApplication::exec();
  EXPECT_TRUE(ranInTheLoop);
}

TEST_F(MainWindowTest, MissingHeaderTxtKeepsTheFrameButStartsNothing) {
  WriteFile("Create.txt", "20\r\n900\r\n700\r\n");
  const std::vector<test::SeenBox> boxes = Open();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Header.txt"))) << boxes[0].text.toStdString();

  EXPECT_EQ(window_.gainBox->Value(), 20);
  EXPECT_EQ(window_.upperEdgeBox->Value(), 900);
  EXPECT_EQ(Px(17, 380), kYellow);
  EXPECT_EQ(Px(10, 2) == kBlack && Px(627, 130) == kYellow, true);
  EXPECT_TRUE(AllOf(180, 0, 629, 80, kBlack));  // no header lines
  EXPECT_TRUE(AllOf(10, 18, 170, 55, kBlack));  // no name, no start label
  EXPECT_EQ(window_.Road().CurrentChartName(), "");
  EXPECT_TRUE(window_.startButton->isEnabled());
  EXPECT_TRUE(window_.stopButton->isEnabled());
  EXPECT_FALSE(window_.Wave().IsOpen());

  // Start still names a chart and switches the buttons; no block comes,
  // and the status line says that nothing is recorded.
  window_.show();
  QTest::mouseClick(window_.startButton, Qt::LeftButton);
  EXPECT_EQ(window_.Road().CurrentChartName(), "2612161219.png");
  EXPECT_FALSE(window_.startButton->isEnabled());
  EXPECT_TRUE(window_.statusLine->text().startsWith(
      QStringLiteral("orvake: not recording: the station did not start")))
      << window_.statusLine->text().toStdString();
}

TEST_F(MainWindowTest, BothFilesMissingAreNamedInTheOneBox) {
  const std::vector<test::SeenBox> boxes = Open();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Create.txt"))) << boxes[0].text.toStdString();
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Header.txt"))) << boxes[0].text.toStdString();
  EXPECT_FALSE(window_.Wave().IsOpen());
}

// A long line (the clock's, the disk's) wraps onto the status line's second
// line instead of being cut off.
TEST_F(MainWindowTest, ALongStatusLineWrapsWithinItsPlace) {
  WriteFile("Create.txt", kStoredSettings);
  WriteFile("Header.txt", kHeader);
  ASSERT_TRUE(Open().empty());
  window_.show();
  const QString line =
      QStringLiteral("orvake: clock not synchronised: echo times and hours may be wrong");
  window_.ShowInputStatus(line);
  QLabel* status = window_.statusLine;
  ASSERT_GT(status->fontMetrics().horizontalAdvance(line),
            status->width());  // one line is too long
  EXPECT_TRUE(status->wordWrap());
  EXPECT_LE(status->heightForWidth(status->width()), status->height());
  EXPECT_EQ(status->text(), line);
}

// Memory for the wave buffers cannot be obtained: a real allocation failure
// cannot be provoked for two small buffers, so queuing them fails here.
class OutOfMemoryWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;

 protected:
  void OpenWaveInput(WaveInput& /*wave*/) override { throw std::bad_alloc(); }
};

TEST_F(MainWindowTest, NoMemoryForTheBuffersEndsStartUpBeforeStart) {
  WriteFile("Create.txt", kStoredSettings);
  WriteFile("Header.txt", kHeader);
  OutOfMemoryWindow window(clock_);
  BoxWatcher watcher;
  window.Open();
  ASSERT_EQ(watcher.Boxes().size(), 1u);
  EXPECT_EQ(watcher.Boxes()[0].text, QStringLiteral("Out of memory."));
  EXPECT_EQ(window.Road().FilePrefix(), "ST");
  EXPECT_EQ(window.Road().CurrentChartName(), "");
  EXPECT_TRUE(window.startButton->isEnabled());
  EXPECT_TRUE(window.stopButton->isEnabled());
}

TEST_F(MainWindowTest, ShutDownWritesWhatTheBoxesHold) {
  WriteFile("Create.txt", kStoredSettings);
  WriteFile("Header.txt", kHeader);
  ASSERT_TRUE(Open().empty());
  // Typed, not yet left: written as typed, clamped at the next start.
  window_.gainBox->findChild<QLineEdit*>()->setText(QStringLiteral("150"));
  window_.upperEdgeBox->SetValue(1100);
  window_.lowerEdgeBox->findChild<QLineEdit*>()->setText(QStringLiteral("-"));

  BoxWatcher watcher;
  window_.ShutDown();
  window_.ShutDown();  // runs once
  EXPECT_TRUE(watcher.Boxes().empty());
  EXPECT_EQ(ReadFile("Create.txt"), "150\r\n1100\r\n565\r\n");
  EXPECT_FALSE(window_.Wave().IsOpen());
}

TEST_F(MainWindowTest, FailedSaveAtShutDownShowsOneBox) {
  WriteFile("Header.txt", kHeader);
  // A folder where Create.txt should be: start-up cannot read it and
  // shut-down cannot replace it.
  std::filesystem::create_directory("Create.txt");
  ASSERT_EQ(Open().size(), 1u);

  BoxWatcher watcher;
  window_.ShutDown();
  window_.ShutDown();
  ASSERT_EQ(watcher.Boxes().size(), 1u);
  EXPECT_EQ(watcher.Boxes()[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(std::filesystem::is_directory("Create.txt"));
}

// No sound server here: the device opens and keeps looking for an input in
// the background, no block arrives, and notifications that come after the
// device has closed are ignored.
TEST_F(MainWindowTest, NoInputMeansNoBlockAndNotificationsAfterCloseAreIgnored) {
  WriteFile("Create.txt", kStoredSettings);
  WriteFile("Header.txt", kHeader);
  ASSERT_TRUE(Open().empty());
  const QImage before = window_.Chart().Image().copy();

  BoxWatcher watcher;
  QCoreApplication::processEvents();
  window_.ShutDown();
  ASSERT_FALSE(window_.Wave().IsOpen());
  QCoreApplication::postEvent(&window_.Recorder(), new QEvent(kBlockReadyEvent));
  QCoreApplication::processEvents();

  EXPECT_TRUE(watcher.Boxes().empty());
  EXPECT_EQ(window_.Road().Painter().PairHalf(), 0);
  EXPECT_EQ(window_.Road().ColumnX(), 20);
  EXPECT_EQ(window_.Chart().Image(), before);
}

}  // namespace
}  // namespace orvake
