#include "app/ChartView.h"

#include <QPaintEvent>
#include <QPainter>

namespace orvake {

ChartView::ChartView(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {}

void ChartView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // One to one, no scaling: only the exposed parts are copied (a new column,
  // the count's text, the band markers), each on its own.
  for (const QRect& exposed : event->region()) {
    const QRect area = exposed & image_.rect();
    if (!area.isEmpty()) {
      painter.drawImage(area.topLeft(), image_, area);
    }
  }
}

}  // namespace orvake
