#include "app/TForm1.h"

#include "settings/SettingCell.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QRegion>
#include <QScreen>

#include "app/ErrorReport.h"

namespace orvake {

namespace {

// The stored description's outer size, before FormCreate enlarges it.
constexpr int kStoredOuterWidth = 680;
constexpr int kStoredOuterHeight = 435;
constexpr int kStoredLeft = 81;
constexpr int kStoredTop = 118;
// Image1 as stored, before FormCreate gives it the chart's size.
constexpr int kStoredImageWidth = 137;
constexpr int kStoredImageHeight = 113;
// Stand-in for the stored Japanese proportional UI face: the same 12-pixel
// height in a face that every installation has, narrowed to 80 % so that the
// captions fit the label widths laid out for the original face (whose Latin
// letters are that much narrower).
constexpr const char* kFormFace = "DejaVu Sans";
constexpr int kFormFontPixels = 12;
constexpr int kFormFontStretch = 80;
// The status line, in the free space right of Edit1 and below Label4.
constexpr int kStatusLeft = 165;
constexpr int kStatusTop = 30;
constexpr int kStatusWidth = 300;
constexpr int kStatusHeight = 24;

}  // namespace

TForm1::TForm1(const Clock& clock, QWidget* parent) : TForm1(clock, InputSpec{}, parent) {}

TForm1::TForm1(const Clock& clock, const InputSpec& input, QWidget* parent)
    : QWidget(parent),
      station_(canvas_, *SpinEdit3, *SpinEdit4, *SpinEdit5, barLevel_, textLevel_, clock, this,
               *this, input) {
  ApplyStoredDescription();
  // Image1 repaints only what each handler drew.
  canvas_.TrackChanges(true);

  connect(Button1, &QPushButton::clicked, this, [this] { Run(&TForm1::Button1Click); });
  connect(Button2, &QPushButton::clicked, this, [this] { Run(&TForm1::Button2Click); });
}

TForm1::~TForm1() = default;

void TForm1::ApplyStoredDescription() {
  setWindowTitle(QString::fromLatin1(kFormCaption));
  QFont font(QString::fromLatin1(kFormFace));
  font.setPixelSize(kFormFontPixels);
  font.setStretch(kFormFontStretch);
  setFont(font);
  move(kStoredLeft, kStoredTop);
  resize(kStoredOuterWidth - kFrameWidth, kStoredOuterHeight - kFrameHeight);

  Label1->setText(QStringLiteral("Signal"));
  Label1->setGeometry(16, 8, 31, 12);

  ProgressBar1->setGeometry(16, 25, 110, 10);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  Edit1->setGeometry(128, 20, 30, 20);
  Edit1->clear();

  Label4->setText(QStringLiteral("Signal Level"));
  Label4->setGeometry(200, 7, 62, 12);

  // Within each box the maximum is applied before the minimum before the
  // value, so the stored values land inside their ranges.
  SpinEdit3->setGeometry(265, 3, 45, 21);
  SpinEdit3->SetMaxValue(kGainMax);
  SpinEdit3->SetMinValue(kGainMin);
  SpinEdit3->SetValue(kGainStored);

  Label5->setText(QStringLiteral("f1(high)"));
  Label5->setGeometry(472, 7, 39, 12);

  SpinEdit4->setGeometry(520, 3, 50, 21);
  SpinEdit4->SetMaxValue(kEdgeMax);
  SpinEdit4->SetMinValue(kEdgeMin);
  SpinEdit4->SetValue(kF1Stored);

  Label7->setText(QStringLiteral("Hz"));
  Label7->setGeometry(572, 14, 13, 12);

  Label6->setText(QStringLiteral("f2(Low)"));
  Label6->setGeometry(472, 32, 38, 12);

  SpinEdit5->setGeometry(520, 30, 50, 21);
  SpinEdit5->SetMaxValue(kEdgeMax);
  SpinEdit5->SetMinValue(kEdgeMin);
  SpinEdit5->SetValue(kF2Stored);

  Label8->setText(QStringLiteral("Hz"));
  Label8->setGeometry(572, 40, 13, 12);

  Button1->setText(QStringLiteral("Start"));
  Button1->setGeometry(600, 3, 49, 17);

  Button2->setText(QStringLiteral("Stop"));
  Button2->setGeometry(600, 30, 49, 17);

  Image1->setGeometry(kImageLeft, kImageTop, kStoredImageWidth, kStoredImageHeight);

  StatusLine->setGeometry(kStatusLeft, kStatusTop, kStatusWidth, kStatusHeight);
  StatusLine->setTextFormat(Qt::PlainText);

  // Tab order: ProgressBar1, Button1, Button2, Edit1, SpinEdit3, SpinEdit4,
  // SpinEdit5 (the bar itself takes no focus).
  setTabOrder(ProgressBar1, Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Edit1);
  setTabOrder(Edit1, SpinEdit3);
  setTabOrder(SpinEdit3, SpinEdit4);
  setTabOrder(SpinEdit4, SpinEdit5);
}

bool TForm1::Run(void (TForm1::*handler)()) {
  return RunStep([this, handler] { (this->*handler)(); });
}

bool TForm1::RunStep(const std::function<void()>& step) {
  const bool done = closeRequested_ ? RunReported(step) : RunHandler(this, step);
  // Whatever the handler drew before it ended is shown: only the columns
  // and texts it changed are repainted.
  const QRegion changed = canvas_.TakeChanged();
  if (!changed.isEmpty()) {
    Image1->update(changed);
  }
  station_.PublishState();
  return done;
}

void TForm1::SetStatusBoard(web::StatusBoard& board) {
  station_.PublishTo(board);
}

void TForm1::Create() {
  Run(&TForm1::FormCreate);
}

bool TForm1::Destroy() {
  if (destroyed_) {
    return true;
  }
  destroyed_ = true;
  RunStep([this] { station_.CloseWaveInput(); });
  const bool chartSaved = RunStep([this] { station_.SavePartialChart(); });
  const bool settingsSaved = RunStep([this] { station_.SaveSettings(); });
  return chartSaved && settingsSaved;
}

void TForm1::ShowCentred() {
  const QRect screenArea = screen()->geometry();
  move(screenArea.x() + (screenArea.width() - kFormOuterWidth) / 2,
       screenArea.y() + (screenArea.height() - kFormOuterHeight) / 2);
  show();
}

void TForm1::CloseOnRequest() {
  closeRequested_ = true;
  if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
    box->reject();
  }
  close();
}

void TForm1::FormCreate() {
  resize(kFormOuterWidth - kFrameWidth, kFormOuterHeight - kFrameHeight);
  Image1->setGeometry(kImageLeft, kImageTop, Canvas::kWidth, Canvas::kHeight);
  station_.LoadAndDraw();
  OpenWaveInput();
  Button1Click();
}

void TForm1::OpenWaveInput() {
  station_.OpenWaveInput();
}

void TForm1::FormDestroy() {
  station_.CloseWaveInput();
  station_.SavePartialChart();
  station_.SaveSettings();
}

void TForm1::Button1Click() {
  station_.Start();
}

void TForm1::Button2Click() {
  station_.Stop();
}

void TForm1::WaveInData() {
  station_.WaveInData();
}

void TForm1::SetButtons(bool startEnabled, bool stopEnabled) {
  // Start first, then Stop, in both directions.
  Button1->setEnabled(startEnabled);
  Button2->setEnabled(stopEnabled);
}

void TForm1::ShowStatus(const std::string& line) {
  ShowInputStatus(QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size())));
}

void TForm1::ShowInputStatus(const QString& line) {
  StatusLine->setText(line);
  StatusLine->setToolTip(line);
}

bool TForm1::event(QEvent* event) {
  if (event->type() == MM_WIM_DATA) {
    Run(&TForm1::WaveInData);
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
