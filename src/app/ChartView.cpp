#include "app/ChartView.h"

#include <QPaintEvent>
#include <QPainter>

namespace orvake {

ChartView::ChartView(const Canvas& canvas, QWidget* parent) : QWidget(parent), canvas_(canvas) {}

void ChartView::paintEvent(QPaintEvent* event) {
  if (!canvas_.InUse()) {
    return;
  }
  const QImage& image = canvas_.Image();
  QPainter painter(this);
  // One to one, no scaling: only the exposed parts are copied (a new column,
  // the count's text, the band markers), each on its own.
  for (const QRect& exposed : event->region()) {
    const QRect area = exposed & image.rect();
    if (!area.isEmpty()) {
      painter.drawImage(area.topLeft(), image, area);
    }
  }
}

}  // namespace orvake
