#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "app/ChartView.h"
#include "app/LevelWidgets.h"
#include "app/Station.h"
#include "app/TSpinEdit.h"
#include "audio/InputSpec.h"
#include "audio/WaveInput.h"
#include "chart/BlockRoad.h"
#include "chart/Canvas.h"
#include "snapshot/Clock.h"

class QEvent;

namespace orvake {

inline constexpr const char* kFormCaption = "ORVAKE  Ver 1.0.0";

// Outer window size given by FormCreate, frame and caption included.
inline constexpr int kFormOuterWidth = 690;
inline constexpr int kFormOuterHeight = 515;
// The window manager's frame is not known before the window is shown, so the
// client area is the outer size less a typical frame: 8 px borders left and
// right, and 31 px for the caption bar and the bottom border together.
inline constexpr int kFrameWidth = 2 * 8;
inline constexpr int kFrameHeight = 31;
// Image1's top-left corner in the client area; its size is the chart's.
inline constexpr int kImageLeft = 30;
inline constexpr int kImageTop = 60;

// The main window. The constructor applies the stored description (controls,
// captions, ranges, stored values, tab order); FormCreate then sizes the
// window and the chart, loads the settings and the station header, draws the
// chart's furniture, opens the wave input and starts recording. Every handler
// (FormCreate, FormDestroy, Button1Click, Button2Click, WaveInData) runs under
// the error report: an error ends that handler and is shown in an error box.
// All files are looked up in the current working directory (the station
// folder). The recording itself (wave input, block road, live logs) is the
// Station's, shared with the headless mode.
class TForm1 : public QWidget, private StationView {
  Q_OBJECT

  // The chart surface; constructed before Image1, which shows it.
  Canvas canvas_;

 public:
  explicit TForm1(const Clock& clock, QWidget* parent = nullptr);
  TForm1(const Clock& clock, const InputSpec& input, QWidget* parent = nullptr);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // FormCreate under the error report; call once, before the window is shown.
  void Create();
  // FormDestroy under the error report; runs once, later calls do nothing.
  // Its steps (closing the input and the logs, saving the chart in progress,
  // saving the settings) run each on its own, so a failing one leaves the
  // next to run. Returns false when the chart or the settings could not be
  // saved. After CloseOnRequest the errors go to standard error, never into
  // a box: nobody may be there to answer it.
  bool Destroy();
  // Shows the window centred on its screen, with the size FormCreate gave it.
  void ShowCentred();
  // Closes the window as if the user had closed it; an open error box is
  // dismissed first (shut-down on a termination signal). From then on errors
  // are written to standard error instead of opening a box.
  void CloseOnRequest();

  // The handlers themselves; they throw. The error report runs them.
  void FormCreate();
  void FormDestroy();
  void Button1Click();
  void Button2Click();
  void WaveInData();

  // Publishes the station's state to `board` after every handler, for the
  // web page; call before Create. `board` must outlive the window.
  void SetStatusBoard(web::StatusBoard& board);

  BlockRoad& Road() { return station_.Road(); }
  WaveInput& Wave() { return station_.Wave(); }
  Station& Recorder() { return station_; }
  const Canvas& Chart() const { return canvas_; }

  // The controls (owned by the window as their Qt parent).
  QLabel* const Label1 = new QLabel(this);
  QProgressBar* const ProgressBar1 = new QProgressBar(this);
  QLineEdit* const Edit1 = new QLineEdit(this);
  QLabel* const Label4 = new QLabel(this);
  TSpinEdit* const SpinEdit3 = new TSpinEdit(this);
  QLabel* const Label5 = new QLabel(this);
  TSpinEdit* const SpinEdit4 = new TSpinEdit(this);
  QLabel* const Label7 = new QLabel(this);
  QLabel* const Label6 = new QLabel(this);
  TSpinEdit* const SpinEdit5 = new TSpinEdit(this);
  QLabel* const Label8 = new QLabel(this);
  QPushButton* const Button1 = new QPushButton(this);
  QPushButton* const Button2 = new QPushButton(this);
  ChartView* const Image1 = new ChartView(canvas_, this);
  // The status line: sound input lost or back, the logs' folder failing.
  // Not part of the stored description; it sits in the free space between
  // the level box and the band edges and never opens a box.
  QLabel* const StatusLine = new QLabel(this);

 public slots:
  // Shows a status line (such as "ORVAKE: sound input lost (...); retrying")
  // in the window, without a box. The capture thread writes the line to
  // standard error itself; connect its status to this slot.
  void ShowInputStatus(const QString& line);

 protected:
  bool event(QEvent* event) override;
  // Start-up step 8. Virtual so that a test can stand in for memory that
  // cannot be obtained.
  virtual void OpenWaveInput();

 private:
  void ApplyStoredDescription();
  bool Run(void (TForm1::*handler)());
  bool RunStep(const std::function<void()>& step);
  void SetButtons(bool startEnabled, bool stopEnabled) override;
  void ShowStatus(const std::string& line) override;

  ProgressBarLevel barLevel_{*ProgressBar1};
  LineEditLevel textLevel_{*Edit1};
  Station station_;
  bool destroyed_ = false;
  bool closeRequested_ = false;
};

}  // namespace orvake
