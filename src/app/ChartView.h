#pragma once

#include <QWidget>

#include "chart/Canvas.h"

namespace orvake {

// chartView: shows the chart one to one from its top-left corner. It only looks
// at the canvas it is given (owned elsewhere); call update() after drawing to
// have the change shown. Until anything has been drawn on the canvas the
// chart does not exist and nothing is painted: the area shows the form's
// colour.
class ChartView : public QWidget {
  Q_OBJECT

 public:
  ChartView(const Canvas& canvas, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Canvas& canvas_;
};

}  // namespace orvake
