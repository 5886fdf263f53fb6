#pragma once

#include <QImage>
#include <QWidget>

namespace orvake {

// Image1: shows the chart image one to one from its top-left corner. It only
// looks at the image it is given (the chart canvas, owned elsewhere); call
// update() after drawing to have the change shown.
class ChartView : public QWidget {
  Q_OBJECT

 public:
  ChartView(const QImage& image, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QImage& image_;
};

}  // namespace orvake
