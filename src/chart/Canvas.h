#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QStringDecoder>
#include <QRect>
#include <QRegion>

#include "error/Error.h"
#include "png/PngWriter.h"

namespace orvake {

// Colour words laid out $00BBGGRR: red in the lowest byte.
using ColorWord = std::uint32_t;
inline constexpr ColorWord kBlack = 0x000000;
inline constexpr ColorWord kYellow = 0x00FFFF;
inline constexpr ColorWord kAqua = 0xFFFF00;
inline constexpr ColorWord kGrey = 0x808080;
inline constexpr ColorWord kGreen = 0x00FF00;
inline constexpr ColorWord kWhite = 0xFFFFFF;

// A coordinate worked out in 64 bits, brought back into the int range. A far-off
// coordinate only has to stay far off: the canvas clips it anyway.
inline int Saturate(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// The chart surface of chartView: 629 x 400 pixels, RGB, 8 bits a channel, held
// in a QImage (RGB32). Coordinates may lie anywhere; what falls outside the
// surface is not drawn, without error. Pen, brush and font keep their settings
// until set again. A new canvas is white.
//
// Everything text needs (faces, metrics, the painter, the buffers for the
// decoded text and its glyphs) is made on first use and kept, so that drawing
// the same kinds of text again obtains no memory.
// A chart face whose font file cannot be loaded.
class ChartFaceError : public Error {
 public:
  using Error::Error;
};

class Canvas {
 public:
  static constexpr int kWidth = 629;
  static constexpr int kHeight = 400;

  Canvas();
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Sets the pixel at (x, y) to `colour`.
  void SetPixel(int x, int y, ColorWord colour);
  // The colour word at (x, y); black outside the surface. For tests and the
  // window; the chart never reads itself back.
  ColorWord Pixel(int x, int y) const;
  void MoveTo(int x, int y);
  // Vertical or horizontal line in the pen colour from the pen position up to
  // but not including (x, y); the pen position becomes (x, y). A line to the
  // pen position itself draws nothing. A diagonal (the chart draws none) sets
  // one pixel per step along its longer axis, the other coordinate rounded
  // from the straight line, end pixel likewise left out.
  void LineTo(int x, int y);
  // Fills columns x1..x2-1, rows y1..y2-1 with the brush colour and outlines
  // that area in the pen colour; column x2 and row y2 are not touched.
  // Corners given the wrong way round are swapped first; an empty area draws
  // nothing.
  void Rectangle(int x1, int y1, int x2, int y2);
  // Opaque text: cells filled with the brush colour, glyphs in the font
  // colour, top-left at (x, y); the pen position becomes (x + width, y).
  // The text's bytes are taken as the locale's 8-bit encoding. Faces:
  // Liberation Sans Narrow, or Terminus with fixed pitch (a bitmap face: 12
  // pixel cell, ascent 10, at 9 pt), without antialiasing, so the chart holds
  // only the colours drawn. A character the face lacks shows the face's
  // missing-glyph box; no other face stands in. Needs a QGuiApplication;
  // throws std::runtime_error naming the file when a face cannot be loaded.
  void TextOut(int x, int y, std::string_view text);

  void SetPenColor(ColorWord c) { penColor_ = c; }
  void SetBrushColor(ColorWord c) { brushColor_ = c; }
  void SetFontColor(ColorWord c) { fontColor_ = c; }
  // Size in points at 96 dpi (8, 9, 11 pt give 11, 12, 15 pixel sizes).
  void SetFontSize(int points) { fontSize_ = points; }
  // Any face name selects the fixed-pitch chart face when fixed pitch is set,
  // the default face otherwise.
  void SetFontName(std::string name) { fontName_ = std::move(name); }
  void SetFontFixedPitch(bool fixed) { fontFixed_ = fixed; }

  ColorWord PenColor() const { return penColor_; }
  ColorWord BrushColor() const { return brushColor_; }
  ColorWord FontColor() const { return fontColor_; }
  int FontSize() const { return fontSize_; }
  bool FontFixedPitch() const { return fontFixed_; }
  int PenX() const { return penX_; }
  int PenY() const { return penY_; }

  // True once anything has been drawn: until then the chart does not exist
  // yet and the window shows no image.
  bool InUse() const { return inUse_; }
  // The live surface (later drawing shows in it); copy() it to keep a state.
  const QImage& Image() const { return image_; }
  PixelView View() const;

  // Starts (or stops) recording which parts of the surface are drawn on. Off
  // by default: only a view that repaints needs it, and recording costs
  // time on every pixel.
  void TrackChanges(bool on);
  // The parts of the surface drawn on since the last call (none if nothing
  // was drawn, or while not recording), a few rectangles, so that a view
  // repaints only those columns and texts; the record starts afresh.
  QRegion TakeChanged();

 private:
  // One face at one pixel size, with what drawing it needs.
  struct Face {
    bool fixedPitch;
    int pixelSize;
    QFont font;
    QRawFont raw;
    int ascent;
    int height;
  };
  const Face& FaceFor(bool fixedPitch, int pixelSize);
  QRgb* Row(int y) { return pixels_ + static_cast<std::ptrdiff_t>(y) * strideWords_; }
  const QRgb* Row(int y) const { return pixels_ + static_cast<std::ptrdiff_t>(y) * strideWords_; }

  QImage image_;
  // image_'s pixels, taken once: the canvas never detaches its image again,
  // so the painter and the pixel operations always work on the same memory.
  QRgb* pixels_;
  std::ptrdiff_t strideWords_;
  std::vector<Face> faces_;
  QPainter painter_;
  QPen textPen_;
  bool textPenSet_ = false;
  ColorWord textPenColor_ = kBlack;
  QStringDecoder decoder_{QStringDecoder::System};
  std::vector<QChar> chars_;
  std::vector<quint32> glyphs_;
  std::vector<QPointF> advances_;
  std::vector<QPointF> positions_;
  QGlyphRun glyphRun_;
  // Adds the rectangle from (x0, y0) to (x1, y1), both included, clipped to
  // the surface, to the changed part.
  void MarkChanged(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);
  void MarkArea(int left, int top, int right, int bottom);
  // A changed area, both corners included; plain ints, as every pixel set
  // passes here.
  struct ChangedBox {
    int left, top, right, bottom;
  };
  std::vector<ChangedBox> changed_;
  bool tracking_ = false;
  ColorWord penColor_ = kBlack;
  ColorWord brushColor_ = kWhite;
  ColorWord fontColor_ = kBlack;
  int fontSize_ = 8;
  std::string fontName_;
  bool fontFixed_ = false;
  int penX_ = 0;
  int penY_ = 0;
  bool inUse_ = false;
};

}  // namespace orvake
