// decorart FAMILY full|thumb OUTDIR PREFIX: draws every image of a decoration family as
// OUTDIR/PREFIXn.png. Each image is one description drawn in 2400 x 1800 units and scaled to
// the size asked for, so a preview is the full image in small. Everything random comes from
// fixed seeds and the files carry no time or text chunks: the same tool gives the same bytes.
//
// Frames and film strips are RGBA with alpha 0 in one window and 255 elsewhere (the window
// is cut without antialiasing); the other families are RGB whose red channel is the opacity,
// black where nothing shows.
#include <png.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The drawing space every family paints in; main scales it to the output size, so 1 unit is 1
// pixel at full size and 15 units at a 160-pixel thumbnail.
constexpr double kW = 2400, kH = 1800;

// A small generator of our own: the standard distributions differ between libraries.
struct TRandom {
  std::uint64_t s;
  // The +1 keeps seed 0 from giving an all-zero state, from which xorshift would only ever return
  // 0.
  explicit TRandom(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t Next() {
    // A xorshift64 step; Next returns bits 16 to 47 of the new state.
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return static_cast<std::uint32_t>(s >> 16);
  }
  // The low 24 bits over 2^24 give a value in [0, 1), so Range(a, b) never reaches b.
  double Unit() { return (Next() & 0xFFFFFF) / double(0x1000000); }
  double Range(double a, double b) { return a + (b - a) * Unit(); }
};

// Writes only IHDR, pixel rows and IEND with fixed compression and filters, so the bytes depend on
// the pixels alone. Returns false if the file cannot be opened, libpng reports an error, or
// closing fails.
bool WritePng(const QImage& src, bool alpha, const std::string& path) {
  // Converting to ARGB32 undoes the premultiplied painting format, because PNG stores straight
  // alpha.
  const QImage img = src.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng longjmps here on any error after this point; the struct and file are released before
  // reporting failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 3);
  png_set_filter(png, 0, PNG_FILTER_SUB | PNG_FILTER_UP);
  png_set_IHDR(png, info, img.width(), img.height(), 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int channels = alpha ? 4 : 3;
  std::vector<png_byte> row(static_cast<std::size_t>(img.width()) * channels);
  for (int y = 0; y < img.height(); ++y) {
    // A QRgb is 0xAARRGGBB, so the qRed/qGreen/qBlue/qAlpha accessors pick channels independent of
    // byte order.
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    png_byte* o = row.data();
    for (int x = 0; x < img.width(); ++x) {
      *o++ = static_cast<png_byte>(qRed(line[x]));
      *o++ = static_cast<png_byte>(qGreen(line[x]));
      *o++ = static_cast<png_byte>(qBlue(line[x]));
      if (alpha) *o++ = static_cast<png_byte>(qAlpha(line[x]));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// fmod wraps hues past 1, so a hue of 0.8 + 0.5 becomes 0.3.
QColor Hsv(double h, double s, double v) { return QColor::fromHsvF(std::fmod(h, 1.0), s, v); }

// ---- frames and film: opaque art, then one window cut out -------------------------------

enum TWindow { kRect, kRounded, kOval, kArch };

// The arch is straight sides up to one half-width below the top, then the upper half of a circle
// as wide as r; it relies on r being at least half as tall as it is wide.
QPainterPath WindowPath(TWindow shape, QRectF r) {
  QPainterPath p;
  switch (shape) {
    case kRect: p.addRect(r); break;
    case kRounded: p.addRoundedRect(r, r.width() * 0.08, r.width() * 0.08); break;
    case kOval: p.addEllipse(r); break;
    case kArch: {
      const double radius = r.width() / 2;
      p.moveTo(r.left(), r.bottom());
      p.lineTo(r.left(), r.top() + radius);
      // The arc starts at 180 degrees (left) and sweeps -180 through the top to the right side.
      p.arcTo(QRectF(r.left(), r.top(), r.width(), 2 * radius), 180, -180);
      p.lineTo(r.right(), r.bottom());
      p.closeSubpath();
      break;
    }
  }
  return p;
}

// Source mode writes transparent pixels outright instead of blending, and with antialiasing off
// every pixel is either fully cut or untouched.
void CutWindow(QPainter& p, const QPainterPath& window) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillPath(window, Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Each frame draws from its own seed, so the order of rnd calls below fixes its look; adding or
// moving a call changes every value drawn after it in that frame.
void Frame(QPainter& p, int n) {
  TRandom rnd(1000 + n);
  const double hue = rnd.Unit();
  // Style cycles every 6 frames and window shape every 4, so frames 1 to 30 mix them in varied
  // pairs.
  const int style = (n - 1) % 6;
  const TWindow shape = static_cast<TWindow>((n - 1) % 4);
  // Borders: equal on most, unequal on every third frame (a deeper bottom, a wider left).
  double l = rnd.Range(120, 260), t = l, r = l, b = l;
  // For frame 15, with l = 200, both rules apply: t = 160, b = 320, l = 280, r = 200, giving inner
  // = (280, 160, 1920 x 1320).
  if (n % 3 == 0) b = l * 1.6, t = l * 0.8;
  if (n % 5 == 0) l = l * 1.4;
  const QRectF inner(l, t, kW - l - r, kH - t - b);
  const QColor base = Hsv(hue, rnd.Range(0.3, 0.8), rnd.Range(0.35, 0.9));
  p.fillRect(QRectF(0, 0, kW, kH), base);
  p.setRenderHint(QPainter::Antialiasing, true);
  switch (style) {
    case 0: {  // bevelled moulding
      QLinearGradient g(0, 0, kW, kH);
      g.setColorAt(0, base.lighter(160));
      g.setColorAt(1, base.darker(180));
      p.fillRect(QRectF(0, 0, kW, kH), g);
      p.setPen(QPen(base.darker(220), 14));
      p.drawRect(QRectF(40, 40, kW - 80, kH - 80));
      break;
    }
    case 1: {  // stripes
      p.setPen(Qt::NoPen);
      p.setBrush(base.lighter(140));
      // Starting at x = -kH lets each 45-unit band, slanted one unit across per unit down, still
      // reach the left part of the bottom edge.
      for (double x = -kH; x < kW; x += 90) p.drawPolygon(QPolygonF({QPointF(x, 0), QPointF(x + 45, 0), QPointF(x + 45 + kH, kH), QPointF(x + kH, kH)}));
      break;
    }
    case 2: {  // dots
      p.setPen(Qt::NoPen);
      p.setBrush(Hsv(hue + 0.5, 0.5, 0.95));
      for (double y = 30; y < kH; y += 70)
        for (double x = 30 + (int(y / 70) % 2) * 35; x < kW; x += 70) p.drawEllipse(QPointF(x, y), 16, 16);
      break;
    }
    case 3: {  // grain
      for (int i = 0; i < 160; ++i) {
        p.setPen(QPen(base.darker(110 + int(rnd.Unit() * 60)), rnd.Range(3, 10)));
        const double y = rnd.Range(0, kH);
        p.drawLine(QPointF(0, y), QPointF(kW, y + rnd.Range(-40, 40)));
      }
      break;
    }
    case 4: {  // double rule on a plain mat
      p.fillRect(QRectF(0, 0, kW, kH), QColor(245, 240, 230));
      p.setPen(QPen(base, 18));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(30, 30, kW - 60, kH - 60));
      p.setPen(QPen(base, 6));
      p.drawRect(QRectF(70, 70, kW - 140, kH - 140));
      break;
    }
    default: {  // checks
      p.setPen(Qt::NoPen);
      p.setBrush(base.darker(150));
      // 24 by 18 cells of 100 units tile 2400 x 1800 exactly.
      for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 24; ++x)
          if ((x + y) % 2) p.drawRect(QRectF(x * 100, y * 100, 100, 100));
      break;
    }
  }
  // A rim around the window.
  p.setPen(QPen(base.darker(250), 24));
  p.setBrush(Qt::NoBrush);
  // The rim path lies 18 units outside the window with a 24-unit pen, so part of the stroke
  // overlaps the window and is removed by the cut that follows.
  p.drawPath(WindowPath(shape, inner.adjusted(-18, -18, 18, 18)));
  // Cutting last means none of the patterns above can paint into the window.
  CutWindow(p, WindowPath(shape, inner));
}

void Film(QPainter& p, int n) {
  TRandom rnd(2000 + n);
  // Frames 3, 6 and 9 run vertically; the rest run horizontally.
  const bool vertical = n % 3 == 0;
  const QColor body = n % 4 == 1 ? QColor(20, 20, 22) : (n % 4 == 2 ? QColor(70, 42, 20) : QColor(45, 45, 50));
  p.fillRect(QRectF(0, 0, kW, kH), body);
  p.setRenderHint(QPainter::Antialiasing, true);
  const double band = 200;
  // Sprocket holes: drawn opaque in a light tone, so they stay part of the strip.
  const QColor hole = n % 2 ? QColor(235, 235, 230) : QColor(200, 200, 190);
  p.setPen(Qt::NoPen);
  p.setBrush(hole);
  const double along = vertical ? kH : kW;
  // 120, 130 or 140 units between holes depending on n % 3; the loop stops before a hole would
  // pass the far end.
  const double pitch = 120 + 10 * (n % 3);
  for (double a = 40; a + 60 < along; a += pitch) {
    // Holes sit 70 to 130 units in from one edge and the same distance from the opposite edge, so
    // the two rows mirror each other.
    for (double across : {70.0, (vertical ? kW : kH) - 130}) {
      const QRectF r = vertical ? QRectF(across, a, 60, 80) : QRectF(a, across, 80, 60);
      p.drawRoundedRect(r, 10, 10);
    }
  }
  // Edge marks.
  p.setBrush(QColor(220, 160, 40));
  for (int i = 0; i < 8; ++i) {
    // Eight marks spread over the strip length, starting 150 units in.
    const double a = 150 + i * along / 8;
    p.drawRect(vertical ? QRectF(12, a, 30, 40) : QRectF(a, 12, 40, 30));
  }
  // Horizontal strips get the window (80, 240, 2240 x 1320): 240 units clear of each long edge so
  // the holes stay outside it.
  const QRectF window = vertical ? QRectF(band + 40, 80, kW - 2 * band - 80, kH - 160) : QRectF(80, band + 40, kW - 160, kH - 2 * band - 80);
  CutWindow(p, WindowPath(n % 2 ? kRect : kRounded, window));
  (void)rnd;
}

// ---- red-is-opacity families: black ground, light where they show -----------------------

void PageCurl(QPainter& p, int n) {
  p.setRenderHint(QPainter::Antialiasing, true);
  // The corner of the page below shows in white, the curled leaf in a grey sheen.
  const double c = n == 1 ? 700 : 1000;
  QPainterPath under;
  // The triangle between the right edge, the bottom edge and the fold line is the revealed corner,
  // 700 units deep for n = 1 and 1000 up by 1300 along otherwise.
  under.moveTo(kW, kH - c);
  under.lineTo(kW, kH);
  under.lineTo(kW - c * (n == 1 ? 1.0 : 1.3), kH);
  under.closeSubpath();
  p.fillPath(under, QColor(255, 255, 255));
  // The leaf is the corner folded over the fold line a-b: the corner mirrored across it,
  // with its edges bowed a little to look curled.
  const QPointF a(kW, kH - c), b(kW - c * (n == 1 ? 1.0 : 1.3), kH);
  const QPointF corner(kW, kH), d = b - a;
  // foot is the corner projected onto the fold line and tip its reflection. For n = 1: a = (2400,
  // 1100), b = (1700, 1800), t = 490000 / 980000 = 0.5, foot = (2050, 1450), tip = (1700, 1100).
  const double t = QPointF::dotProduct(corner - a, d) / QPointF::dotProduct(d, d);
  const QPointF foot = a + t * d, tip = 2 * foot - corner;
  QPainterPath leaf;
  leaf.moveTo(a);
  // Each control point is the edge midpoint pushed 15% of the tip-to-foot vector, bowing the leaf
  // edges toward the fold.
  leaf.quadTo((a + tip) / 2 + (foot - tip) * 0.15, tip);
  leaf.quadTo((b + tip) / 2 + (foot - tip) * 0.15, b);
  leaf.closeSubpath();
  // The grey dip in the middle of the gradient lowers red, and so opacity, across the middle of
  // the leaf.
  QLinearGradient g(a, b);
  g.setColorAt(0, QColor(250, 250, 250));
  g.setColorAt(0.5, QColor(190, 190, 195));
  g.setColorAt(1, QColor(240, 240, 240));
  p.fillPath(leaf, g);
  p.setPen(QPen(QColor(120, 120, 120), 4));
  p.drawPath(leaf);
}

void Artistic(QPainter& p, int n) {
  TRandom rnd(3000 + n);
  p.setRenderHint(QPainter::Antialiasing, true);
  // Every ink keeps red at 255, so each drawn pixel is fully opaque whatever its tint.
  const QColor ink = n == 2 ? QColor(255, 240, 200) : (n == 4 ? QColor(255, 220, 230) : QColor(255, 255, 255));
  p.setPen(Qt::NoPen);
  switch (n) {
    case 1: {  // soft vignette in white
      // Black out to 60% of a 1488-unit radius, then rising to ink; the corners, 1500 units from
      // centre, fall past the gradient end and keep the ink colour.
      QRadialGradient g(kW / 2, kH / 2, kW * 0.62);
      g.setColorAt(0.6, Qt::black);
      g.setColorAt(1, ink);
      p.fillRect(QRectF(0, 0, kW, kH), g);
      break;
    }
    case 2:  // brush edge
    case 5: {
      for (int i = 0; i < 500; ++i) {
        const double t = rnd.Unit();
        const int side = static_cast<int>(rnd.Next() % 4);
        const double depth = rnd.Range(0, n == 2 ? 260 : 160);
        // side picks top, bottom, left or right; depth is the distance in from that edge and t the
        // position along it.
        QPointF c = side == 0 ? QPointF(t * kW, depth) : side == 1 ? QPointF(t * kW, kH - depth) : side == 2 ? QPointF(depth, t * kH) : QPointF(kW - depth, t * kH);
        p.setBrush(ink);
        p.drawEllipse(c, rnd.Range(30, 110), rnd.Range(20, 60));
      }
      break;
    }
    case 3: {  // splatter
      for (int i = 0; i < 260; ++i) {
        p.setBrush(ink);
        // Cubing the unit value favours small drops: radii run 6 to 96 with most near 6.
        const double r = std::pow(rnd.Unit(), 3) * 90 + 6;
        QPointF c(rnd.Range(0, kW), rnd.Range(0, kH));
        // Drops in the central 1400 x 1000 box are skipped after their values are drawn, so the
        // sequence for later drops does not shift.
        if (std::abs(c.x() - kW / 2) < 700 && std::abs(c.y() - kH / 2) < 500) continue;
        p.drawEllipse(c, r, r);
      }
      break;
    }
    default: {  // torn paper edge
      QPainterPath torn;
      torn.addRect(QRectF(0, 0, kW, kH));
      QPolygonF hole;
      // The four loops walk the 180-unit inset clockwise in 40-unit steps with ±50 jitter, giving
      // one closed ragged polygon that is subtracted from the full rectangle.
      for (double x = 180; x <= kW - 180; x += 40) hole << QPointF(x, 180 + rnd.Range(-50, 50));
      for (double y = 180; y <= kH - 180; y += 40) hole << QPointF(kW - 180 + rnd.Range(-50, 50), y);
      for (double x = kW - 180; x >= 180; x -= 40) hole << QPointF(x, kH - 180 + rnd.Range(-50, 50));
      for (double y = kH - 180; y >= 180; y -= 40) hole << QPointF(180 + rnd.Range(-50, 50), y);
      QPainterPath inner;
      inner.addPolygon(hole);
      p.fillPath(torn.subtracted(inner), ink);
      break;
    }
  }
}

// Alternates outer radius r and inner radius 0.45 r over 2 * points vertices, starting straight up
// at -pi/2.
QPainterPath Star(QPointF c, double r, int points) {
  QPolygonF poly;
  for (int i = 0; i < 2 * points; ++i) {
    const double a = M_PI * i / points - M_PI / 2;
    const double rr = i % 2 ? r * 0.45 : r;
    poly << QPointF(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
  }
  QPainterPath path;
  path.addPolygon(poly);
  path.closeSubpath();
  return path;
}

// Two mirrored cubics run from the bottom point at c.y + r up to the cleft at c.y - 0.45 r and
// back.
QPainterPath Heart(QPointF c, double r) {
  QPainterPath h;
  h.moveTo(c.x(), c.y() + r);
  h.cubicTo(c.x() - 1.6 * r, c.y() - 0.2 * r, c.x() - 0.6 * r, c.y() - 1.3 * r, c.x(), c.y() - 0.45 * r);
  h.cubicTo(c.x() + 0.6 * r, c.y() - 1.3 * r, c.x() + 1.6 * r, c.y() - 0.2 * r, c.x(), c.y() + r);
  return h;
}

void Objects(QPainter& p, int n) {
  TRandom rnd(4000 + n);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  // n + 5 objects: 6 for hearts up to 13 for ribbons.
  const int count = 5 + n;
  for (int i = 0; i < count; ++i) {
    // Keep to the edges and corners: objects dress the picture, they do not hide it.
    const double t = rnd.Unit();
    // Odd objects go in a band 100 to 380 units below the top; even ones in a left strip 100 to
    // 420 units in, moved to 1980 to 2300 when i % 4 == 0.
    QPointF c = i % 2 ? QPointF(t * kW, rnd.Range(100, 380)) : QPointF(rnd.Range(100, 420) + (i % 4 == 0 ? kW - 520 : 0), t * kH);
    const double r = rnd.Range(70, 170);
    // Drawn on every pass, even by shapes that ignore it, so each object takes the same number of
    // values and the placements line up across cases. Hues below 1/6 keep red the largest
    // component, which is 255 at value 1.
    const QColor col = Hsv(0.02 + 0.12 * rnd.Unit(), rnd.Range(0.0, 0.6), 1.0);  // warm: red high, so opaque
    switch (n) {
      case 1: p.fillPath(Heart(c, r), QColor(255, 80, 120)); break;
      case 2: p.fillPath(Star(c, r, 5), QColor(255, 230, 90)); break;
      case 3: {  // balloons
        p.setBrush(col);
        p.drawEllipse(c, r * 0.8, r);
        p.setPen(QPen(QColor(220, 220, 220), 5));
        p.drawLine(c + QPointF(0, r), c + QPointF(20, r * 2.6));
        // Cleared again because drawEllipse in the next pass would otherwise stroke with the
        // string pen.
        p.setPen(Qt::NoPen);
        break;
      }
      case 4: {  // flowers
        p.setBrush(QColor(255, 200, 220));
        for (int k = 0; k < 6; ++k) p.drawEllipse(c + QPointF(r * 0.6 * std::cos(k * M_PI / 3), r * 0.6 * std::sin(k * M_PI / 3)), r * 0.4, r * 0.4);
        p.setBrush(QColor(255, 210, 40));
        p.drawEllipse(c, r * 0.3, r * 0.3);
        break;
      }
      case 5: {  // bubbles
        p.setPen(QPen(QColor(255, 255, 255), 10));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r, r);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255));
        p.drawEllipse(c + QPointF(-r * 0.4, -r * 0.4), r * 0.15, r * 0.15);
        break;
      }
      case 6: p.fillPath(Star(c, r, 8), QColor(255, 255, 255)); break;  // snowflake-like stars
      case 7: {  // suns
        p.setBrush(QColor(255, 190, 40));
        p.drawEllipse(c, r * 0.55, r * 0.55);
        p.setPen(QPen(QColor(255, 170, 30), 10));
        for (int k = 0; k < 12; ++k) p.drawLine(c + QPointF(r * 0.7 * std::cos(k * M_PI / 6), r * 0.7 * std::sin(k * M_PI / 6)), c + QPointF(r * std::cos(k * M_PI / 6), r * std::sin(k * M_PI / 6)));
        p.setPen(Qt::NoPen);
        break;
      }
      default: {  // ribbons
        p.setBrush(col);
        QPainterPath bow;
        bow.moveTo(c);
        bow.lineTo(c + QPointF(-r, -r * 0.6));
        bow.lineTo(c + QPointF(-r, r * 0.6));
        bow.closeSubpath();
        bow.moveTo(c);
        bow.lineTo(c + QPointF(r, -r * 0.6));
        bow.lineTo(c + QPointF(r, r * 0.6));
        bow.closeSubpath();
        p.drawPath(bow);
        break;
      }
    }
  }
}

void Texture(QPainter& p, int n) {
  TRandom rnd(5000 + n);
  // Textures cover the whole picture lightly: red well below 255.
  const int level = 50 + 10 * n;
  const QColor light(level, level, level - 10), dark(level / 3, level / 3, level / 3);
  p.fillRect(QRectF(0, 0, kW, kH), dark);
  p.setRenderHint(QPainter::Antialiasing, false);
  // With n from 1 to 9 each pattern is used once.
  switch ((n - 1) % 9) {
    case 0:  // canvas weave
      for (double x = 0; x < kW; x += 12) p.fillRect(QRectF(x, 0, 5, kH), light);
      for (double y = 0; y < kH; y += 12) p.fillRect(QRectF(0, y, kW, 5), light.darker(120));
      break;
    case 1:  // bricks
      for (int row = 0; row * 90 < kH; ++row)
        for (double x = (row % 2) * -120; x < kW; x += 240) p.fillRect(QRectF(x + 6, row * 90 + 6, 228, 78), light);
      break;
    case 2:  // diagonal hatch
      p.setPen(QPen(light, 6));
      for (double x = -kH; x < kW; x += 30) p.drawLine(QPointF(x, 0), QPointF(x + kH, kH));
      break;
    case 3:  // dots
      p.setPen(Qt::NoPen);
      p.setBrush(light);
      for (double y = 10; y < kH; y += 40)
        for (double x = 10; x < kW; x += 40) p.drawEllipse(QPointF(x, y), 9, 9);
      break;
    case 4:  // linen
      for (int i = 0; i < 900; ++i) {
        const double y = rnd.Range(0, kH);
        p.fillRect(QRectF(0, y, kW, rnd.Range(1, 4)), light);
        const double x = rnd.Range(0, kW);
        p.fillRect(QRectF(x, 0, rnd.Range(1, 4), kH), light.darker(130));
      }
      break;
    case 5:  // crackle
      p.setPen(QPen(light, 5));
      for (int i = 0; i < 400; ++i) {
        QPointF a(rnd.Range(0, kW), rnd.Range(0, kH));
        for (int k = 0; k < 6; ++k) {
          const QPointF b = a + QPointF(rnd.Range(-80, 80), rnd.Range(-80, 80));
          p.drawLine(a, b);
          a = b;
        }
      }
      break;
    case 6:  // checks
      for (int y = 0; y * 60 < kH; ++y)
        for (int x = 0; x * 60 < kW; ++x)
          if ((x + y) % 2) p.fillRect(QRectF(x * 60, y * 60, 60, 60), light);
      break;
    case 7:  // waves
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(QPen(light, 8));
      // Running past kH by 60 keeps the bottom covered despite the 18-unit swing of each wave.
      for (double y0 = 0; y0 < kH + 60; y0 += 50) {
        QPainterPath w;
        w.moveTo(0, y0);
        for (double x = 0; x <= kW; x += 40) w.lineTo(x, y0 + 18 * std::sin(x / 90));
        p.drawPath(w);
      }
      break;
    default:  // paper fibres
      p.setRenderHint(QPainter::Antialiasing, true);
      for (int i = 0; i < 1500; ++i) {
        p.setPen(QPen(light, rnd.Range(2, 5)));
        const QPointF a(rnd.Range(0, kW), rnd.Range(0, kH));
        p.drawLine(a, a + QPointF(rnd.Range(-60, 60), rnd.Range(-60, 60)));
      }
      break;
  }
}

void Toned(QPainter& p, int n) {
  // Washes: the colour is the tone, its red how strongly it lays over the picture.
  static const QColor tones[8] = {{112, 66, 20},  {90, 110, 160}, {140, 120, 60}, {80, 130, 90},
                                  {150, 90, 120}, {100, 100, 100}, {170, 110, 50}, {70, 90, 130}};
  // n runs 1 to 8, matching the 8 tones.
  const QColor c = tones[n - 1];
  if (n % 2) {
    p.fillRect(QRectF(0, 0, kW, kH), c);
  } else {
    // n = 2 and 6 grade diagonally to the bottom-right; n = 4 and 8 grade straight down.
    QLinearGradient g(0, 0, n % 4 ? kW : 0, kH);
    g.setColorAt(0, c.lighter(130));
    g.setColorAt(1, c.darker(140));
    p.fillRect(QRectF(0, 0, kW, kH), g);
  }
}

void Lights(QPainter& p, int n) {
  TRandom rnd(6000 + n);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  // Plus mode adds the gradient to what is there: its black rim adds nothing and overlapping glows
  // brighten until channels clip at 255.
  auto glow = [&](QPointF c, double r, QColor col) {
    QRadialGradient g(c, r);
    g.setColorAt(0, col);
    g.setColorAt(1, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    // Restored so that later fills, such as the sparkle stars, paint normally.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  };
  switch (n) {
    case 1: glow({kW * 0.8, kH * 0.2}, 900, QColor(255, 240, 200)); break;  // sun glow
    case 2:  // light leak
      glow({0, kH * 0.3}, 1100, QColor(255, 120, 40));
      glow({kW, kH}, 800, QColor(255, 200, 80));
      break;
    case 3:  // bokeh
      for (int i = 0; i < 40; ++i) glow({rnd.Range(0, kW), rnd.Range(0, kH)}, rnd.Range(60, 200), Hsv(0.05 + 0.1 * rnd.Unit(), 0.3, 1.0));
      break;
    case 4: {  // lens flare along a line
      for (int i = 0; i < 7; ++i) {
        const double t = i / 6.0;
        // Seven glows from (2040, 270) to (360, 1530); radius is 220 at both ends and 80 in the
        // middle.
        glow({kW * (0.85 - 0.7 * t), kH * (0.15 + 0.7 * t)}, 80 + 140 * std::fabs(0.5 - t) * 2, QColor(255, 220, 180));
      }
      break;
    }
    case 5: {  // rays
      p.setCompositionMode(QPainter::CompositionMode_Plus);
      for (int i = 0; i < 14; ++i) {
        const double a = i * M_PI / 14 + 0.1;
        QLinearGradient g(QPointF(0, 0), QPointF(kW * std::cos(a), kH * std::sin(a)));
        g.setColorAt(0, QColor(180, 160, 120));
        g.setColorAt(1, Qt::black);
        p.setBrush(g);
        // Each ray is a triangle 0.06 radians wide from the top-left corner, long enough at 2 * kW
        // to leave the picture.
        p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(2 * kW * std::cos(a - 0.03), 2 * kW * std::sin(a - 0.03)), QPointF(2 * kW * std::cos(a + 0.03), 2 * kW * std::sin(a + 0.03))}));
      }
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      break;
    }
    case 6: glow({kW / 2, kH / 2}, 700, QColor(255, 255, 255)); break;  // spotlight
    case 7: {  // rainbow streak
      for (int i = 0; i < 6; ++i) glow({kW * (0.2 + i * 0.12), kH * (0.8 - i * 0.1)}, 260, Hsv(i / 6.0, 0.5, 1.0));
      break;
    }
    default:  // sparkles
      for (int i = 0; i < 60; ++i) {
        const QPointF c(rnd.Range(0, kW), rnd.Range(0, kH));
        glow(c, rnd.Range(20, 70), QColor(255, 255, 230));
        p.fillPath(Star(c, rnd.Range(30, 90), 4), QColor(255, 255, 255));
      }
      break;
  }
}

void Misc(QPainter& p, int n) {
  TRandom rnd(7000 + n);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  switch (n) {
    case 1:  // rain
      p.setPen(QPen(QColor(200, 210, 230), 4));
      for (int i = 0; i < 600; ++i) {
        const QPointF a(rnd.Range(0, kW), rnd.Range(0, kH));
        // Every streak has the same slant, 20 left for 90 down.
        p.drawLine(a, a + QPointF(-20, 90));
      }
      break;
    case 2:  // snow
      p.setBrush(QColor(255, 255, 255));
      for (int i = 0; i < 700; ++i) p.drawEllipse(QPointF(rnd.Range(0, kW), rnd.Range(0, kH)), rnd.Range(4, 16), rnd.Range(4, 16));
      break;
    case 3:  // night stars
      for (int i = 0; i < 300; ++i) p.fillPath(Star({rnd.Range(0, kW), rnd.Range(0, kH * 0.5)}, rnd.Range(6, 26), 5), QColor(255, 250, 220));
      break;
    case 4:  // confetti hearts
      for (int i = 0; i < 120; ++i) p.fillPath(Heart({rnd.Range(0, kW), rnd.Range(0, kH)}, rnd.Range(20, 60)), Hsv(0.95 + 0.1 * rnd.Unit(), 0.5, 1.0));
      break;
    case 5:  // old film scratches
      p.setPen(QPen(QColor(230, 230, 220), 3));
      for (int i = 0; i < 30; ++i) {
        const double x = rnd.Range(0, kW);
        p.drawLine(QPointF(x, 0), QPointF(x + rnd.Range(-30, 30), kH));
      }
      p.setBrush(QColor(210, 210, 200));
      for (int i = 0; i < 200; ++i) p.drawEllipse(QPointF(rnd.Range(0, kW), rnd.Range(0, kH)), 3, 3);
      break;
    case 6: {  // grid
      p.setPen(QPen(QColor(160, 160, 160), 4));
      for (double x = 0; x <= kW; x += 150) p.drawLine(QPointF(x, 0), QPointF(x, kH));
      for (double y = 0; y <= kH; y += 150) p.drawLine(QPointF(0, y), QPointF(kW, y));
      break;
    }
    case 7: {  // dark vignette ring in white-grey
      QRadialGradient g(kW / 2, kH / 2, kW * 0.7);
      g.setColorAt(0.7, Qt::black);
      g.setColorAt(1, QColor(120, 120, 120));
      p.fillRect(QRectF(0, 0, kW, kH), g);
      break;
    }
    case 8:  // bubbles rising
      p.setPen(QPen(QColor(220, 240, 255), 6));
      for (int i = 0; i < 80; ++i) {
        const double r = rnd.Range(15, 80);
        p.drawEllipse(QPointF(rnd.Range(0, kW), rnd.Range(kH * 0.3, kH)), r, r);
      }
      break;
    case 9:  // corner swirls
      p.setPen(QPen(QColor(255, 230, 180), 10));
      for (int k = 0; k < 4; ++k) {
        QPainterPath s;
        const QPointF c(k % 2 ? kW - 250 : 250, k / 2 ? kH - 250 : 250);
        s.moveTo(c);
        // A spiral reaching about 214 units out in 119 steps, so it stays inside the 250-unit
        // inset of its corner.
        for (int i = 1; i < 120; ++i) s.lineTo(c + QPointF(i * 1.8 * std::cos(i * 0.15), i * 1.8 * std::sin(i * 0.15)));
        p.setBrush(Qt::NoBrush);
        p.drawPath(s);
      }
      break;
    default:  // polka border
      p.setBrush(QColor(255, 255, 255));
      // The comma draws a dot on the top and on the bottom row in each pass; the side loop below
      // starts at y = 180 to leave the corners to these rows.
      for (double x = 60; x < kW; x += 120) p.drawEllipse(QPointF(x, 60), 30, 30), p.drawEllipse(QPointF(x, kH - 60), 30, 30);
      for (double y = 180; y < kH - 100; y += 120) p.drawEllipse(QPointF(60, y), 30, 30), p.drawEllipse(QPointF(kW - 60, y), 30, 30);
      break;
  }
}

// Count is the number of images, drawn as n = 1 to Count; Alpha marks the RGBA families with a cut
// window; ThumbWidth is the thumb width in pixels.
struct TFamily {
  const char* Name;
  int Count;
  bool Alpha;
  int ThumbWidth;
  void (*Draw)(QPainter&, int);
};

const TFamily kFamilies[] = {
    {"frames", 30, true, 160, Frame},       {"film", 9, true, 160, Film},
    {"pagecurl", 2, false, 160, PageCurl},  {"artistic", 5, false, 160, Artistic},
    {"objects", 8, false, 160, Objects},    {"texture", 9, false, 320, Texture},
    {"toned", 8, false, 160, Toned},        {"lights", 8, false, 160, Lights},
    {"misc", 10, false, 160, Misc},
};

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 marks bad arguments; 1 marks a file that could not be written.
  if (argc != 5 || (std::strcmp(argv[2], "full") != 0 && std::strcmp(argv[2], "thumb") != 0)) {
    std::fprintf(stderr, "usage: decorart FAMILY full|thumb OUTDIR PREFIX\n");
    return 2;
  }
  // Set before any Qt GUI object exists, so painting needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const TFamily* family = nullptr;
  for (const TFamily& f : kFamilies)
    if (std::strcmp(f.Name, argv[1]) == 0) family = &f;
  if (!family) {
    std::fprintf(stderr, "decorart: no family %s\n", argv[1]);
    return 2;
  }
  const bool full = std::strcmp(argv[2], "full") == 0;
  const int w = full ? 2400 : family->ThumbWidth;
  // 3:4 like the drawing space: full is 2400 x 1800, thumbs 160 x 120, or 320 x 240 for textures.
  const int h = w * 3 / 4;
  for (int n = 1; n <= family->Count; ++n) {
    QImage img(w, h, family->Alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // Opaque black is the base for both kinds: nothing showing in the opacity families, and only
    // the cut window later becomes transparent in frames and film.
    img.fill(family->Alpha ? QColor(0, 0, 0, 255) : QColor(0, 0, 0));
    {
      // The painter lives in its own block so it ends, and all painting is in the image, before
      // the file is written.
      QPainter p(&img);
      p.scale(w / kW, h / kH);
      family->Draw(p, n);
    }
    const std::string path = std::string(argv[3]) + "/" + argv[4] + std::to_string(n) + ".png";
    // Stops at the first failure; files already written stay in OUTDIR.
    if (!WritePng(img, family->Alpha, path)) {
      std::fprintf(stderr, "decorart: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
