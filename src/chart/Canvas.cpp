#include "chart/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <stdexcept>
#include <string>

#include <QByteArrayView>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QStringList>

namespace orvake {

namespace {

constexpr int kScreenDpi = 96;
constexpr int kPointsPerInch = 72;
// Longest text the buffers hold before they first grow.
constexpr std::size_t kTextReserve = 256;

QRgb ToRgb(ColorWord c) {
  return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

ColorWord ToWord(QRgb p) {
  return static_cast<ColorWord>(qRed(p)) | (static_cast<ColorWord>(qGreen(p)) << 8) |
         (static_cast<ColorWord>(qBlue(p)) << 16);
}

// The families of the two face files, loaded into the application's font
// database once per process. Loading by file keeps the chart independent of
// what else the machine's font configuration offers.
struct FaceFamilies {
  QString fixedPitch;
  QString normal;
};

QString LoadFaceFile(const char* path) {
  const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(path));
  const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) {
    throw ChartFaceError(std::string("Chart face cannot be loaded: ") + path);
  }
  return families.front();
}

const FaceFamilies& Families() {
  // A failed load throws out of the initialiser, so the next text tries again.
  static const FaceFamilies families{LoadFaceFile(ORVAKE_FIXED_FACE_FILE),
                                     LoadFaceFile(ORVAKE_DEFAULT_FACE_FILE)};
  return families;
}

}  // namespace

Canvas::Canvas() : image_(kWidth, kHeight, QImage::Format_RGB32) {
  image_.fill(ToRgb(kWhite));
  pixels_ = reinterpret_cast<QRgb*>(image_.bits());
  strideWords_ = image_.bytesPerLine() / static_cast<std::ptrdiff_t>(sizeof(QRgb));
  painter_.begin(&image_);
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, false);
  chars_.reserve(kTextReserve);
  glyphs_.reserve(kTextReserve);
  advances_.reserve(kTextReserve);
  positions_.reserve(kTextReserve);
}

Canvas::~Canvas() {
  painter_.end();
}

const Canvas::Face& Canvas::FaceFor(bool fixedPitch, int pixelSize) {
  for (const Face& f : faces_) {
    if (f.fixedPitch == fixedPitch && f.pixelSize == pixelSize) {
      return f;
    }
  }
  const FaceFamilies& families = Families();
  QFont font(fixedPitch ? families.fixedPitch : families.normal);
  font.setFixedPitch(fixedPitch);
  font.setPixelSize(pixelSize);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoFontMerging));
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setKerning(false);
  const QFontMetrics metrics(font, &image_);
  faces_.push_back(Face{fixedPitch, pixelSize, font, QRawFont::fromFont(font), metrics.ascent(),
                        metrics.height()});
  return faces_.back();
}

void Canvas::SetPixel(int x, int y, ColorWord colour) {
  inUse_ = true;
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) {
    return;
  }
  Row(y)[x] = ToRgb(colour);
  if (tracking_) {
    MarkArea(x, y, x, y);
  }
}

void Canvas::TrackChanges(bool on) {
  tracking_ = on;
  changed_.clear();
}

QRegion Canvas::TakeChanged() {
  QRegion changed;
  for (const ChangedBox& b : changed_) {
    changed += QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom));
  }
  changed_.clear();
  return changed;
}

void Canvas::MarkArea(int left, int top, int right, int bottom) {
  // Areas a few columns apart share a box; areas far apart (the band
  // markers, a new column, the count's text) keep their own.
  constexpr int kJoinColumns = 4;
  constexpr std::size_t kMostBoxes = 8;
  for (ChangedBox& b : changed_) {
    if (left <= b.right + kJoinColumns && right >= b.left - kJoinColumns) {
      b.left = std::min(b.left, left);
      b.top = std::min(b.top, top);
      b.right = std::max(b.right, right);
      b.bottom = std::max(b.bottom, bottom);
      return;
    }
  }
  if (changed_.size() == kMostBoxes) {
    // Nobody takes the record (no window): one box for everything.
    ChangedBox all{left, top, right, bottom};
    for (const ChangedBox& b : changed_) {
      all = {std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right),
             std::max(all.bottom, b.bottom)};
    }
    changed_.assign(1, all);
    return;
  }
  changed_.push_back({left, top, right, bottom});
}

void Canvas::MarkChanged(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  if (!tracking_) {
    return;
  }
  const std::int64_t left = std::max<std::int64_t>(std::min(x0, x1), 0);
  const std::int64_t top = std::max<std::int64_t>(std::min(y0, y1), 0);
  const std::int64_t right = std::min<std::int64_t>(std::max(x0, x1), kWidth - 1);
  const std::int64_t bottom = std::min<std::int64_t>(std::max(y0, y1), kHeight - 1);
  if (left > right || top > bottom) {
    return;
  }
  MarkArea(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
           static_cast<int>(bottom));
}

ColorWord Canvas::Pixel(int x, int y) const {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) {
    return kBlack;
  }
  return ToWord(Row(y)[x]);
}

void Canvas::MoveTo(int x, int y) {
  inUse_ = true;
  penX_ = x;
  penY_ = y;
}

void Canvas::LineTo(int x, int y) {
  inUse_ = true;
  const std::int64_t x0 = penX_;
  const std::int64_t y0 = penY_;
  const std::int64_t dx = static_cast<std::int64_t>(x) - x0;
  const std::int64_t dy = static_cast<std::int64_t>(y) - y0;
  penX_ = x;
  penY_ = y;
  if (dx == 0 && dy == 0) {
    return;
  }
  const QRgb rgb = ToRgb(penColor_);
  // Walk the longer axis one pixel at a time, start included and end left
  // out; only the steps that land on the surface are visited, so far-off
  // coordinates cost nothing. For a diagonal the other coordinate is the
  // straight line's value at that step, rounded to nearest (halves away from
  // zero).
  const bool alongX = std::llabs(dx) >= std::llabs(dy);
  const std::int64_t steps = alongX ? std::llabs(dx) : std::llabs(dy);
  const std::int64_t dir = (alongX ? dx : dy) > 0 ? 1 : -1;
  const std::int64_t major0 = alongX ? x0 : y0;
  const std::int64_t limit = alongX ? kWidth : kHeight;
  // Steps t in [0, steps) whose major coordinate major0 + dir*t lies in
  // [0, limit).
  std::int64_t tFirst = 0;
  std::int64_t tLast = steps - 1;
  if (dir > 0) {
    tFirst = std::max<std::int64_t>(tFirst, -major0);
    tLast = std::min<std::int64_t>(tLast, limit - 1 - major0);
  } else {
    tFirst = std::max<std::int64_t>(tFirst, major0 - (limit - 1));
    tLast = std::min<std::int64_t>(tLast, major0);
  }
  MarkChanged(x0, y0, x, y);
  const std::int64_t minor0 = alongX ? y0 : x0;
  const std::int64_t dMinor = alongX ? dy : dx;
  for (std::int64_t t = tFirst; t <= tLast; ++t) {
    const std::int64_t major = major0 + dir * t;
    std::int64_t minor = minor0;
    if (dMinor != 0) {
      const long double offset = static_cast<long double>(t) * static_cast<long double>(dMinor) /
                                 static_cast<long double>(steps);
      minor += static_cast<std::int64_t>(std::llround(offset));
    }
    const std::int64_t px = alongX ? major : minor;
    const std::int64_t py = alongX ? minor : major;
    if (px >= 0 && px < kWidth && py >= 0 && py < kHeight) {
      Row(static_cast<int>(py))[px] = rgb;
    }
  }
}

void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
  inUse_ = true;
  // The area is columns left..right-1 and rows top..bottom-1; corners given
  // the wrong way round are swapped first.
  const std::int64_t left = std::min(x1, x2);
  const std::int64_t right = std::max(x1, x2);
  const std::int64_t top = std::min(y1, y2);
  const std::int64_t bottom = std::max(y1, y2);
  if (left == right || top == bottom) {
    return;
  }
  const std::int64_t lastX = right - 1;
  const std::int64_t lastY = bottom - 1;
  const QRgb brush = ToRgb(brushColor_);
  const QRgb pen = ToRgb(penColor_);
  const std::int64_t cx0 = std::max<std::int64_t>(left, 0);
  const std::int64_t cx1 = std::min<std::int64_t>(lastX, kWidth - 1);
  const std::int64_t cy0 = std::max<std::int64_t>(top, 0);
  const std::int64_t cy1 = std::min<std::int64_t>(lastY, kHeight - 1);
  MarkChanged(cx0, cy0, cx1, cy1);
  for (std::int64_t y = cy0; y <= cy1; ++y) {
    QRgb* row = Row(static_cast<int>(y));
    const bool edgeRow = (y == top || y == lastY);
    for (std::int64_t x = cx0; x <= cx1; ++x) {
      row[x] = (edgeRow || x == left || x == lastX) ? pen : brush;
    }
  }
}

void Canvas::TextOut(int x, int y, std::string_view text) {
  inUse_ = true;
  const int pixelSize = std::max(1, static_cast<int>(std::lround(static_cast<double>(fontSize_) *
                                                                 kScreenDpi / kPointsPerInch)));
  const Face& face = FaceFor(fontFixed_, pixelSize);

  // Bytes -> characters -> glyphs and their advances, all in buffers kept
  // from one text to the next (a UTF-16 character per byte at most).
  if (chars_.size() < text.size()) {
    chars_.resize(text.size());
  }
  decoder_.resetState();
  const QChar* charsEnd = decoder_.appendToBuffer(
      chars_.data(), QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  const int charCount = static_cast<int>(charsEnd - chars_.data());
  if (glyphs_.size() < static_cast<std::size_t>(charCount)) {
    glyphs_.resize(static_cast<std::size_t>(charCount));
    advances_.resize(static_cast<std::size_t>(charCount));
    positions_.resize(static_cast<std::size_t>(charCount));
  }
  int glyphCount = charCount;
  if (charCount > 0) {
    face.raw.glyphIndexesForChars(chars_.data(), charCount, glyphs_.data(), &glyphCount);
    face.raw.advancesForGlyphIndexes(glyphs_.data(), advances_.data(), glyphCount,
                                     QRawFont::SeparateAdvances);
  }
  // Whole-pixel advances (the faces are hinted or bitmaps), summed exactly.
  std::int64_t width = 0;
  for (int i = 0; i < glyphCount; ++i) {
    positions_[static_cast<std::size_t>(i)] = QPointF(static_cast<qreal>(width), 0.0);
    width += std::llround(advances_[static_cast<std::size_t>(i)].x());
  }
  const int height = face.height;
  penX_ = Saturate(static_cast<std::int64_t>(x) + width);
  penY_ = y;
  // Nothing of the text can reach the surface: skip the painter, which would
  // have to work with coordinates far outside its range.
  if (static_cast<std::int64_t>(x) + width <= 0 || x >= kWidth ||
      static_cast<std::int64_t>(y) + height <= 0 || y >= kHeight || width <= 0) {
    return;
  }
  MarkChanged(x, y, static_cast<std::int64_t>(x) + width - 1,
              static_cast<std::int64_t>(y) + height - 1);

  // The opaque cells: the brush colour over the text's whole extent.
  const QRgb brush = ToRgb(brushColor_);
  const int cx0 = std::max(x, 0);
  const int cx1 = static_cast<int>(std::min<std::int64_t>(x + width, kWidth));
  const int cy0 = std::max(y, 0);
  const int cy1 =
      static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(y) + height, kHeight));
  for (int row = cy0; row < cy1; ++row) {
    std::fill(Row(row) + cx0, Row(row) + cx1, brush);
  }

  // The glyphs, in the font colour. The pen is made again only when that
  // colour changes.
  if (!textPenSet_ || textPenColor_ != fontColor_) {
    textPenSet_ = true;
    textPenColor_ = fontColor_;
    textPen_ = QPen(QColor::fromRgb(ToRgb(fontColor_)));
    painter_.setPen(textPen_);
  }
  for (int i = 0; i < glyphCount; ++i) {
    QPointF& p = positions_[static_cast<std::size_t>(i)];
    p.rx() += x;
    p.ry() = static_cast<qreal>(y) + face.ascent;
  }
  glyphRun_.setRawFont(face.raw);
  glyphRun_.setRawData(glyphs_.data(), positions_.data(), glyphCount);
  painter_.drawGlyphRun(QPointF(0.0, 0.0), glyphRun_);
}

PixelView Canvas::View() const {
  PixelView view;
  view.width = kWidth;
  view.height = kHeight;
  view.pixels = reinterpret_cast<const std::uint32_t*>(image_.constBits());
  view.strideWords = image_.bytesPerLine() / static_cast<std::ptrdiff_t>(sizeof(std::uint32_t));
  return view;
}

}  // namespace orvake
