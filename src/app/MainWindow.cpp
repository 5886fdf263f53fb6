#include "app/MainWindow.h"

#include "settings/StationSettings.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QRegion>
#include <QScreen>

#include "app/ErrorReport.h"

namespace orvake {

namespace {

// The window's first outer size and place, before SetUpStation enlarges it.
constexpr int kFirstOuterWidth = 680;
constexpr int kFirstOuterHeight = 435;
constexpr int kFirstLeft = 81;
constexpr int kFirstTop = 118;
// The chart view's first size, before SetUpStation gives it the chart's size.
constexpr int kFirstChartViewWidth = 137;
constexpr int kFirstChartViewHeight = 113;
// Stand-in for a Japanese proportional UI face: the same 12-pixel
// height in a face that every installation has, narrowed to 80 % so that the
// captions fit the label widths laid out for the original face (whose Latin
// letters are that much narrower).
constexpr const char* kWindowFace = "DejaVu Sans";
constexpr int kWindowFontPixels = 12;
constexpr int kWindowFontStretch = 80;
// The status line, in the free space right of levelText and below gainLabel.
constexpr int kStatusLeft = 165;
constexpr int kStatusTop = 30;
constexpr int kStatusWidth = 300;
// Two lines of the window's face: a long line wraps instead of being cut.
constexpr int kStatusHeight = 28;

}  // namespace

MainWindow::MainWindow(const Clock& clock, QWidget* parent)
    : MainWindow(clock, InputSpec{}, {}, parent) {}

MainWindow::MainWindow(const Clock& clock, const InputSpec& input, StationFolder folder,
                       QWidget* parent)
    : QWidget(parent),
      station_(canvas_, StationSettings(*gainBox, *upperEdgeBox, *lowerEdgeBox), barLevel_,
               textLevel_, clock, *this, input, std::move(folder)) {
  LayOutControls();
  // chartView repaints only what each handler drew.
  canvas_.TrackChanges(true);

  connect(startButton, &QPushButton::clicked, this,
          [this] { station_.Run([this] { station_.Start(); }); });
  connect(stopButton, &QPushButton::clicked, this,
          [this] { station_.Run([this] { station_.Stop(); }); });
}

MainWindow::~MainWindow() = default;

void MainWindow::LayOutControls() {
  setWindowTitle(QString::fromLatin1(kWindowCaption));
  QFont font(QString::fromLatin1(kWindowFace));
  font.setPixelSize(kWindowFontPixels);
  font.setStretch(kWindowFontStretch);
  setFont(font);
  move(kFirstLeft, kFirstTop);
  resize(kFirstOuterWidth - kFrameWidth, kFirstOuterHeight - kFrameHeight);

  levelLabel->setText(QStringLiteral("Signal"));
  levelLabel->setGeometry(16, 8, 31, 12);

  levelBar->setGeometry(16, 25, 110, 10);
  levelBar->setRange(0, 100);
  levelBar->setValue(0);
  levelBar->setTextVisible(false);

  levelText->setGeometry(128, 20, 30, 20);
  levelText->clear();

  gainLabel->setText(QStringLiteral("Signal Level"));
  gainLabel->setGeometry(200, 7, 62, 12);

  // Within each box the maximum is applied before the minimum before the
  // value, so the initial values land inside their ranges.
  gainBox->setGeometry(265, 3, 45, 21);
  gainBox->SetMaxValue(Spec(Setting::kGain).max);
  gainBox->SetMinValue(Spec(Setting::kGain).min);
  gainBox->SetValue(Spec(Setting::kGain).stored);

  upperEdgeLabel->setText(QStringLiteral("f1(high)"));
  upperEdgeLabel->setGeometry(472, 7, 39, 12);

  upperEdgeBox->setGeometry(520, 3, 50, 21);
  upperEdgeBox->SetMaxValue(Spec(Setting::kUpperEdge).max);
  upperEdgeBox->SetMinValue(Spec(Setting::kUpperEdge).min);
  upperEdgeBox->SetValue(Spec(Setting::kUpperEdge).stored);

  upperEdgeUnit->setText(QStringLiteral("Hz"));
  upperEdgeUnit->setGeometry(572, 14, 13, 12);

  lowerEdgeLabel->setText(QStringLiteral("f2(Low)"));
  lowerEdgeLabel->setGeometry(472, 32, 38, 12);

  lowerEdgeBox->setGeometry(520, 30, 50, 21);
  lowerEdgeBox->SetMaxValue(Spec(Setting::kLowerEdge).max);
  lowerEdgeBox->SetMinValue(Spec(Setting::kLowerEdge).min);
  lowerEdgeBox->SetValue(Spec(Setting::kLowerEdge).stored);

  lowerEdgeUnit->setText(QStringLiteral("Hz"));
  lowerEdgeUnit->setGeometry(572, 40, 13, 12);

  startButton->setText(QStringLiteral("Start"));
  startButton->setGeometry(600, 3, 49, 17);

  stopButton->setText(QStringLiteral("Stop"));
  stopButton->setGeometry(600, 30, 49, 17);

  chartView->setGeometry(kChartViewLeft, kChartViewTop, kFirstChartViewWidth,
                         kFirstChartViewHeight);

  statusLine->setGeometry(kStatusLeft, kStatusTop, kStatusWidth, kStatusHeight);
  statusLine->setTextFormat(Qt::PlainText);
  statusLine->setWordWrap(true);
  statusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // Tab order: levelBar, startButton, stopButton, levelText, gainBox, upperEdgeBox,
  // lowerEdgeBox (the bar itself takes no focus).
  setTabOrder(levelBar, startButton);
  setTabOrder(startButton, stopButton);
  setTabOrder(stopButton, levelText);
  setTabOrder(levelText, gainBox);
  setTabOrder(gainBox, upperEdgeBox);
  setTabOrder(upperEdgeBox, lowerEdgeBox);
}

bool MainWindow::RunHandler(const std::function<void()>& handler, bool /*repeated*/) {
  const bool done = closeRequested_ ? RunReported(handler) : orvake::RunHandler(this, handler);
  // Whatever the handler drew before it ended is shown: only the columns
  // and texts it changed are repainted.
  const QRegion changed = canvas_.TakeChanged();
  if (!changed.isEmpty()) {
    chartView->update(changed);
  }
  return done;
}

void MainWindow::SetStatusBoard(web::StatusBoard& board) {
  station_.PublishTo(board);
}

void MainWindow::Open() {
  resize(kWindowOuterWidth - kFrameWidth, kWindowOuterHeight - kFrameHeight);
  chartView->setGeometry(kChartViewLeft, kChartViewTop, Canvas::kWidth, Canvas::kHeight);
  station_.StartUp(Station::MissingSettings::kError);
}

void MainWindow::ShowCentred() {
  const QRect screenArea = screen()->geometry();
  move(screenArea.x() + (screenArea.width() - kWindowOuterWidth) / 2,
       screenArea.y() + (screenArea.height() - kWindowOuterHeight) / 2);
  show();
}

void MainWindow::CloseOnRequest() {
  closeRequested_ = true;
  if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
    box->reject();
  }
  close();
}

void MainWindow::SetButtons(bool startEnabled, bool stopEnabled) {
  // Start first, then Stop, in both directions.
  startButton->setEnabled(startEnabled);
  stopButton->setEnabled(stopEnabled);
}

void MainWindow::ShowStatus(const std::string& line) {
  ShowInputStatus(QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size())));
}

void MainWindow::ShowInputStatus(const QString& line) {
  statusLine->setText(line);
  statusLine->setToolTip(line);
}

}  // namespace orvake
