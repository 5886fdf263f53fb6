#include "app/MainWindow.h"

#include "settings/StationSettings.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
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
constexpr int kStatusHeight = 24;

}  // namespace

MainWindow::MainWindow(const Clock& clock, QWidget* parent)
    : MainWindow(clock, InputSpec{}, {}, parent) {}

MainWindow::MainWindow(const Clock& clock, const InputSpec& input, std::filesystem::path folder,
                       QWidget* parent)
    : QWidget(parent),
      station_(canvas_, StationSettings(*gainBox, *upperEdgeBox, *lowerEdgeBox), barLevel_,
               textLevel_, clock, this, *this, input, std::move(folder)) {
  LayOutControls();
  // chartView repaints only what each handler drew.
  canvas_.TrackChanges(true);

  connect(startButton, &QPushButton::clicked, this, [this] { Run(&MainWindow::StartRecording); });
  connect(stopButton, &QPushButton::clicked, this, [this] { Run(&MainWindow::StopRecording); });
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

  // Tab order: levelBar, startButton, stopButton, levelText, gainBox, upperEdgeBox,
  // lowerEdgeBox (the bar itself takes no focus).
  setTabOrder(levelBar, startButton);
  setTabOrder(startButton, stopButton);
  setTabOrder(stopButton, levelText);
  setTabOrder(levelText, gainBox);
  setTabOrder(gainBox, upperEdgeBox);
  setTabOrder(upperEdgeBox, lowerEdgeBox);
}

bool MainWindow::Run(void (MainWindow::*handler)()) {
  return RunStep([this, handler] { (this->*handler)(); });
}

bool MainWindow::RunStep(const std::function<void()>& step) {
  const bool done = closeRequested_ ? RunReported(step) : RunHandler(this, step);
  // Whatever the handler drew before it ended is shown: only the columns
  // and texts it changed are repainted.
  const QRegion changed = canvas_.TakeChanged();
  if (!changed.isEmpty()) {
    chartView->update(changed);
  }
  station_.PublishState();
  return done;
}

void MainWindow::SetStatusBoard(web::StatusBoard& board) {
  station_.PublishTo(board);
}

void MainWindow::Open() {
  Run(&MainWindow::SetUpStation);
}

bool MainWindow::ShutDown() {
  if (destroyed_) {
    return true;
  }
  destroyed_ = true;
  RunStep([this] { station_.CloseWaveInput(); });
  const bool chartSaved = RunStep([this] { station_.SavePartialChart(); });
  const bool settingsSaved = RunStep([this] { station_.SaveSettings(); });
  return chartSaved && settingsSaved;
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

void MainWindow::SetUpStation() {
  resize(kWindowOuterWidth - kFrameWidth, kWindowOuterHeight - kFrameHeight);
  chartView->setGeometry(kChartViewLeft, kChartViewTop, Canvas::kWidth, Canvas::kHeight);
  station_.LoadAndDraw();
  OpenWaveInput();
  StartRecording();
}

void MainWindow::OpenWaveInput() {
  station_.OpenWaveInput();
}

void MainWindow::StartRecording() {
  station_.Start();
}

void MainWindow::StopRecording() {
  station_.Stop();
}

void MainWindow::OnBlock() {
  station_.OnBlock();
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

bool MainWindow::event(QEvent* event) {
  if (event->type() == kBlockReadyEvent) {
    Run(&MainWindow::OnBlock);
    return true;
  }
  if (event->type() == kInputStatusEvent) {
    const auto& status = static_cast<const InputStatusEvent*>(event)->Status();
    station_.InputStatus(status);
    station_.PublishState();
    // The end of standard input ends the station as closing the window does.
    if (status.state == InputStatus::State::kEnded) {
      CloseOnRequest();
    }
    return true;
  }
  return QWidget::event(event);
}

}  // namespace orvake
