#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "version/Version.h"
#include "app/ChartView.h"
#include "app/LevelWidgets.h"
#include "app/NumberBox.h"
#include "app/Station.h"
#include "audio/InputSpec.h"
#include "audio/WaveInput.h"
#include "chart/BlockRoad.h"
#include "chart/Canvas.h"
#include "clock/Clock.h"

namespace orvake {

inline constexpr const char* kWindowCaption = "ORVAKE  Ver " ORVAKE_VERSION_TEXT;

// Outer window size once the station is set up, frame and caption included.
inline constexpr int kWindowOuterWidth = 690;
inline constexpr int kWindowOuterHeight = 515;
// The window manager's frame is not known before the window is shown, so the
// client area is the outer size less a typical frame: 8 px borders left and
// right, and 31 px for the caption bar and the bottom border together.
inline constexpr int kFrameWidth = 2 * 8;
inline constexpr int kFrameHeight = 31;
// The chart view's top-left corner in the client area; its size is the chart's.
inline constexpr int kChartViewLeft = 30;
inline constexpr int kChartViewTop = 60;

// The main window. The constructor lays out the controls (captions, ranges,
// initial values, tab order); Open then sizes the window and the chart and
// runs the station's start-up. Every handler of the station (start-up, Start,
// Stop, a block) runs under the error report: an error ends that handler and
// is shown in an error box. All files are in the station folder `folder`.
// The recording itself (wave input, block road, live logs, start-up and
// shut-down) is the Station's, shared with the headless mode.
class MainWindow : public QWidget, private StationView {
  Q_OBJECT

  // The chart surface; constructed before chartView, which shows it.
  Canvas canvas_;

 public:
  explicit MainWindow(const Clock& clock, QWidget* parent = nullptr);
  MainWindow(const Clock& clock, const InputSpec& input, StationFolder folder = {},
             QWidget* parent = nullptr);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Sizes the window and the chart and runs the station's start-up; call
  // once, before the window is shown. A missing Create.txt is an error box,
  // after which the observer starts by hand.
  void Open();
  // The station's shut-down (Station::ShutDown); runs once. After
  // CloseOnRequest the errors go to standard error, never into a box: nobody
  // may be there to answer it.
  bool ShutDown() { return station_.ShutDown(); }
  // Shows the window centred on its screen, with the size SetUpStation gave it.
  void ShowCentred();
  // Closes the window as if the user had closed it; an open error box is
  // dismissed first (shut-down on a termination signal). From then on errors
  // are written to standard error instead of opening a box.
  void CloseOnRequest();

  // Publishes the station's state to `board` after every handler, for the
  // web page; call before Open. `board` must outlive the window.
  void SetStatusBoard(web::StatusBoard& board);
  // How the station looks after its disk; call before Open.
  void LookAfter(const CareOptions& care) { station_.LookAfter(care); }

  BlockRoad& Road() { return station_.Road(); }
  WaveInput& Wave() { return station_.Wave(); }
  Station& Recorder() { return station_; }
  const Canvas& Chart() const { return canvas_; }

  // The controls (owned by the window as their Qt parent).
  QLabel* const levelLabel = new QLabel(this);
  QProgressBar* const levelBar = new QProgressBar(this);
  QLineEdit* const levelText = new QLineEdit(this);
  QLabel* const gainLabel = new QLabel(this);
  NumberBox* const gainBox = new NumberBox(this);
  QLabel* const upperEdgeLabel = new QLabel(this);
  NumberBox* const upperEdgeBox = new NumberBox(this);
  QLabel* const upperEdgeUnit = new QLabel(this);
  QLabel* const lowerEdgeLabel = new QLabel(this);
  NumberBox* const lowerEdgeBox = new NumberBox(this);
  QLabel* const lowerEdgeUnit = new QLabel(this);
  QPushButton* const startButton = new QPushButton(this);
  QPushButton* const stopButton = new QPushButton(this);
  ChartView* const chartView = new ChartView(canvas_, this);
  // The status line: sound input lost or back, the logs' folder failing.
  // It sits in the free space between the level box and the band edges and
  // never opens a box.
  QLabel* const statusLine = new QLabel(this);

 public slots:
  // Shows a status line (such as "orvake: sound input lost (...); retrying")
  // in the window, without a box. The capture thread writes the line to
  // standard error itself; connect its status to this slot.
  void ShowInputStatus(const QString& line);

 protected:
  // Queues the wave input's buffers at start-up. A test stands in for memory
  // that cannot be obtained.
  void OpenWaveInput(WaveInput& wave) override { StationView::OpenWaveInput(wave); }

 private:
  void LayOutControls();
  bool RunHandler(const std::function<void()>& handler, bool repeated) override;
  void InputEnded() override { CloseOnRequest(); }
  void SetButtons(bool startEnabled, bool stopEnabled) override;
  void ShowStatus(const std::string& line) override;

  ProgressBarLevel barLevel_{*levelBar};
  LineEditLevel textLevel_{*levelText};
  Station station_;
  bool closeRequested_ = false;
};

}  // namespace orvake
