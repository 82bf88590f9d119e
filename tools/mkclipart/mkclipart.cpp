// Draws the program's clip art into <out>/<Category>/NN-name.png. Every picture is made from
// paths only (no fonts), so the bytes depend on nothing but this file and Qt's rasteriser.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A shape in a 0..100 box, with the colours it is filled and shaded with.
struct Piece {
  QPainterPath path;
  // Render derives every shade of a piece from this one colour: lighter(150) for the highlight,
  // the colour itself at mid radius, darker(160) at the rim and darker(260) for the outline.
  QColor color;
};
using Art = std::vector<Piece>;

// Alternates outer and inner radius over 2·points vertices spaced 180/points degrees apart;
// because y grows downward, turn = -90 puts the first outer tip straight above the centre. With
// points = 5, ten vertices lie 36° apart and the first is at (cx, cy - outer).
QPainterPath Star(double cx, double cy, double outer, double inner, int points, double turn = -90) {
  QPainterPath p;
  for (int i = 0; i < points * 2; ++i) {
    const double a = (turn + i * 180.0 / points) * kPi / 180.0;
    const double r = (i % 2) ? inner : outer;
    const QPointF q(cx + r * std::cos(a), cy + r * std::sin(a));
    if (i == 0) p.moveTo(q); else p.lineTo(q);
  }
  p.closeSubpath();
  return p;
}

// Two mirrored cubics run from the bottom tip at cy + 0.45s to the top notch at cy - 0.3s; for s =
// 90 and cy = 54 that is 94.5 and 27.
QPainterPath Heart(double cx, double cy, double s) {
  QPainterPath p;
  p.moveTo(cx, cy + s * 0.45);
  p.cubicTo(cx - s * 0.9, cy - s * 0.1, cx - s * 0.45, cy - s * 0.75, cx, cy - s * 0.3);
  p.cubicTo(cx + s * 0.45, cy - s * 0.75, cx + s * 0.9, cy - s * 0.1, cx, cy + s * 0.45);
  return p;
}

QPainterPath Ellipse(double x, double y, double w, double h) {
  QPainterPath p;
  p.addEllipse(QRectF(x, y, w, h));
  return p;
}

// r is an absolute corner radius in box units, and r = 0 gives square corners.
QPainterPath Rect(double x, double y, double w, double h, double r = 0) {
  QPainterPath p;
  p.addRoundedRect(QRectF(x, y, w, h), r, r);
  return p;
}

// The first point starts the outline, each later one adds an edge, and closeSubpath joins the last
// back to the first.
QPainterPath Poly(std::initializer_list<QPointF> pts) {
  QPainterPath p;
  bool first = true;
  for (const QPointF& q : pts) {
    if (first) p.moveTo(q); else p.lineTo(q);
    first = false;
  }
  p.closeSubpath();
  return p;
}

// Mirrored cubics join the top point (cy - h/2) and the bottom point (cy + h/2). The curve reaches
// only about 0.39w to each side at t = 0.5, so the egg is narrower than w. Callers pass cx = cy =
// 0 when they want to rotate it about its own centre.
QPainterPath Egg(double cx, double cy, double w, double h) {
  QPainterPath p;
  p.moveTo(cx, cy - h / 2);
  p.cubicTo(cx + w * 0.55, cy - h / 2, cx + w / 2, cy + h / 2, cx, cy + h / 2);
  p.cubicTo(cx - w / 2, cy + h / 2, cx - w * 0.55, cy - h / 2, cx, cy - h / 2);
  return p;
}

// The four ellipses are placed as fractions of the box and merged into one outline, so Render's
// pen strokes only the outer edge and not the seams where the ellipses overlap.
QPainterPath Cloud(double x, double y, double w, double h) {
  const QPainterPath parts[] = {Ellipse(x, y + h * 0.3, w * 0.4, h * 0.6), Ellipse(x + w * 0.2, y, w * 0.45, h * 0.7),
                                Ellipse(x + w * 0.5, y + h * 0.15, w * 0.5, h * 0.7),
                                Ellipse(x + w * 0.25, y + h * 0.35, w * 0.5, h * 0.65)};
  QPainterPath p = parts[0];
  for (int i = 1; i < 4; ++i) p = p.united(parts[i]);
  return p;
}

// Each petal is an ellipse 0.6r wide standing on the origin, from y = -r to 0. It is rotated by
// 360·i/petals about (cx, cy), so 8 petals sit 45° apart. Uniting into an initially empty path
// gives one outline.
QPainterPath Flower(double cx, double cy, double r, int petals) {
  QPainterPath p;
  for (int i = 0; i < petals; ++i) {
    QPainterPath e;
    e.addEllipse(QRectF(-r * 0.3, -r, r * 0.6, r));
    p = p.united(QTransform().translate(cx, cy).rotate(360.0 * i / petals).map(e));
  }
  return p;
}

// The tail is a triangle from the body's centre to the tail point, with a base 12 units wide: n is
// the unit normal to the centre-to-tail direction, scaled by 6. For (6, 6, 88, 64) with the tail
// at (14, 94), the centre is (50, 38) and n is about (-5.05, -3.24). simplified() merges the
// overlap into one outline.
QPainterPath Bubble(double x, double y, double w, double h, QPointF tail, bool round) {
  QPainterPath body = round ? Ellipse(x, y, w, h) : Rect(x, y, w, h, std::min(w, h) * 0.2);
  const QPointF c(x + w / 2, y + h / 2);
  const QPointF d = tail - c;
  const double len = std::hypot(d.x(), d.y());
  const QPointF n(-d.y() / len * 6, d.x() / len * 6);
  return body.united(Poly({c + n, tail, c - n})).simplified();
}

// Like Star, but the radii are fractions (1.0 tips, 0.78 notches) of separate rx and ry, so the
// outline is elliptical, and the first tip points right at angle 0. With 14 spikes, vertices are
// about 12.9° apart.
QPainterPath Spiky(double cx, double cy, double rx, double ry, int spikes) {
  QPainterPath p;
  for (int i = 0; i < spikes * 2; ++i) {
    const double a = i * kPi / spikes;
    const double k = (i % 2) ? 0.78 : 1.0;
    const QPointF q(cx + rx * k * std::cos(a), cy + ry * k * std::sin(a));
    if (i == 0) p.moveTo(q); else p.lineTo(q);
  }
  p.closeSubpath();
  return p;
}

// make builds the pieces only when main renders the entry. The category becomes the folder, and
// the entry's position within its category gives the file number.
struct Entry {
  const char* category;
  const char* name;
  std::function<Art()> make;
};

const QColor kRed(214, 40, 40), kGreen(40, 150, 60), kGold(240, 190, 40), kBlue(60, 120, 220), kBrown(140, 90, 50),
    kWhite(250, 250, 250), kPink(240, 110, 160), kPurple(150, 90, 200), kOrange(245, 140, 40), kYellow(250, 220, 60),
    kSky(120, 190, 240), kGrey(170, 170, 180);

// The order here is the output layout. main numbers files within a category in this order, and it
// empties a category folder each time the category changes, so one category's entries must stay
// consecutive or earlier files are deleted. Image sizes cycle over the whole list, so inserting an
// entry shifts the size of every later picture.
std::vector<Entry> Catalogue() {
  std::vector<Entry> e;
  // Christmas
  e.push_back({"Christmas", "tree", [] {
                 // Pieces are painted in list order. The crown (bottom at y 82) covers the top of
                 // the trunk (y 80), and the star goes last so it sits over the tip.
                 return Art{{Rect(44, 80, 12, 14), kBrown},
                            {Poly({{50, 8}, {82, 50}, {66, 50}, {90, 82}, {10, 82}, {34, 50}, {18, 50}}), kGreen},
                            {Star(50, 10, 9, 4, 5), kGold}};
               }});
  e.push_back({"Christmas", "star", [] { return Art{{Star(50, 52, 46, 19, 5), kGold}}; }});
  e.push_back({"Christmas", "bauble", [] {
                 // The cap is painted first so the ball, whose top is at y 16, hides the cap's
                 // lower edge (y 18).
                 return Art{{Rect(43, 8, 14, 10, 2), kGold}, {Ellipse(12, 16, 76, 76), kRed}};
               }});
  e.push_back({"Christmas", "bell", [] {
                 QPainterPath b;
                 b.moveTo(50, 10);
                 // Mirrored cubics run from the top at (50, 10) to the flared rim at y 78. The
                 // clapper (y 74 to 90) is painted afterwards, across the rim.
                 b.cubicTo(76, 10, 74, 60, 90, 78);
                 b.lineTo(10, 78);
                 b.cubicTo(26, 60, 24, 10, 50, 10);
                 return Art{{b, kGold}, {Ellipse(42, 74, 16, 16), kBrown}};
               }});
  e.push_back({"Christmas", "snowflake", [] {
                 QPainterPath p;
                 for (int i = 0; i < 6; ++i)
                   p = p.united(QTransform().translate(50, 50).rotate(60.0 * i).map(Rect(-4, -46, 8, 46, 3)));
                 return Art{{p.united(Ellipse(38, 38, 24, 24)), kSky}};
               }});
  e.push_back({"Christmas", "gift", [] {
                 return Art{{Rect(12, 30, 76, 62, 3), kRed}, {Rect(44, 30, 12, 62), kGold}, {Rect(12, 52, 76, 10), kGold},
                            {Ellipse(28, 14, 22, 18), kGold}, {Ellipse(50, 14, 22, 18), kGold}};
               }});
  e.push_back({"Christmas", "candy", [] {
                 QPainterPath p;
                 p.moveTo(34, 92);
                 p.lineTo(34, 34);
                 // The arc starts at its left point (34, 30), and the negative sweep runs
                 // clockwise on screen over the top to (78, 30). The path then drops to y 40 and
                 // steps in to x 66, giving a hook 12 thick.
                 p.arcTo(QRectF(34, 8, 44, 44), 180, -180);
                 p.lineTo(78, 40);
                 p.lineTo(66, 40);
                 p.lineTo(66, 30);
                 // Inner arc of radius 10 about (56, 30), from (66, 30) back over the top to (46,
                 // 30), so the stick's inner edge runs down x = 46.
                 p.arcTo(QRectF(46, 20, 20, 20), 0, 180);
                 p.lineTo(46, 92);
                 p.closeSubpath();
                 return Art{{p, kRed}};
               }});
  e.push_back({"Christmas", "stocking", [] {
                 return Art{{Poly({{30, 22}, {62, 22}, {62, 62}, {88, 74}, {80, 92}, {36, 88}, {30, 70}}), kRed},
                            {Rect(26, 8, 40, 16, 4), kWhite}};
               }});
  e.push_back({"Christmas", "holly", [] {
                 // The leaf is built at the origin so each rotation turns it about its own centre
                 // before it is moved into place.
                 QPainterPath l1 = Egg(0, 0, 24, 60), l2 = l1;
                 return Art{{QTransform().translate(32, 46).rotate(-50).map(l1), kGreen},
                            {QTransform().translate(68, 46).rotate(50).map(l2), kGreen},
                            {Ellipse(38, 56, 14, 14), kRed}, {Ellipse(50, 56, 14, 14), kRed}, {Ellipse(44, 44, 14, 14), kRed}};
               }});
  e.push_back({"Christmas", "snowman", [] {
                 // Body, head, hat and nose are listed in that order so the hat and nose are
                 // painted over the head.
                 return Art{{Ellipse(20, 46, 60, 48), kWhite}, {Ellipse(30, 16, 40, 36), kWhite},
                            {Rect(34, 4, 32, 14, 2), kGrey}, {Poly({{50, 32}, {64, 35}, {50, 38}}), kOrange}};
               }});
  // Easter
  const QColor eggColors[] = {kPink, kSky, kYellow, kPurple};
  // c and k are captured by value because each lambda runs later in main, after this loop has
  // ended.
  for (int i = 0; i < 4; ++i) {
    static const char* names[] = {"pink-egg", "blue-egg", "yellow-egg", "purple-egg"};
    const QColor c = eggColors[i];
    const int k = i;
    e.push_back({"Easter", names[i], [c, k] {
                   Art a{{Egg(50, 50, 64, 88), c}};
                   for (int s = 0; s < 3; ++s) {
                     // Three white bands 6 high start at y 30, 48 and 66, shifted down k units per
                     // egg; for k = 2 they start at 32, 50 and 68. Intersecting each band with the
                     // egg makes its ends follow the egg's outline.
                     const double y = 30 + s * 18 + k;
                     a.push_back({Egg(50, 50, 64, 88).intersected(Rect(0, y, 100, 6)), QColor(255, 255, 255)});
                   }
                   return a;
                 }});
  }
  e.push_back({"Easter", "bunny", [] {
                 return Art{{Egg(36, 24, 14, 40), kWhite}, {Egg(64, 24, 14, 40), kWhite}, {Ellipse(24, 36, 52, 44), kWhite},
                            {Ellipse(46, 58, 8, 6), kPink}};
               }});
  e.push_back({"Easter", "chick", [] {
                 return Art{{Ellipse(16, 40, 64, 52), kYellow}, {Ellipse(44, 12, 40, 38), kYellow},
                            {Poly({{82, 28}, {96, 34}, {82, 38}}), kOrange}};
               }});
  e.push_back({"Easter", "tulip", [] {
                 QPainterPath head;
                 head.moveTo(30, 20);
                 head.lineTo(40, 32);
                 head.lineTo(50, 16);
                 head.lineTo(60, 32);
                 head.lineTo(70, 20);
                 head.cubicTo(74, 50, 62, 58, 50, 58);
                 head.cubicTo(38, 58, 26, 50, 30, 20);
                 return Art{{Rect(47, 56, 6, 38), kGreen}, {Egg(36, 76, 12, 30), kGreen}, {head, kRed}};
               }});
  e.push_back({"Easter", "basket", [] {
                 // The handle is the 6-unit ring between two ellipses, cut to y < 50; the basket
                 // body starts at y 48 and hides the cut ends.
                 QPainterPath handle = Ellipse(20, 10, 60, 70).subtracted(Ellipse(26, 16, 48, 58));
                 return Art{{handle.intersected(Rect(0, 0, 100, 50)), kBrown}, {Egg(38, 40, 20, 26), kPink},
                            {Egg(60, 40, 20, 26), kSky}, {Poly({{10, 48}, {90, 48}, {78, 90}, {22, 90}}), kBrown}};
               }});
  // Love
  e.push_back({"Love", "heart", [] { return Art{{Heart(50, 54, 90), kRed}}; }});
  e.push_back({"Love", "two-hearts", [] { return Art{{Heart(38, 48, 60), kPink}, {Heart(62, 60, 60), kRed}}; }});
  e.push_back({"Love", "rose", [] {
                 return Art{{Rect(47, 50, 6, 44), kGreen}, {Egg(64, 72, 12, 26), kGreen}, {Flower(50, 34, 28, 7), kRed},
                            {Ellipse(40, 24, 20, 20), QColor(170, 20, 40)}};
               }});
  e.push_back({"Love", "ring", [] {
                 // The band is an annulus 8 units thick, and the pentagon stone sits on top of it.
                 return Art{{Ellipse(18, 30, 64, 64).subtracted(Ellipse(26, 38, 48, 48)), kGold},
                            {Poly({{38, 26}, {62, 26}, {70, 16}, {50, 4}, {30, 16}}), kSky}};
               }});
  e.push_back({"Love", "pink-heart", [] { return Art{{Heart(50, 54, 90), kPink}}; }});
  e.push_back({"Love", "arrow-heart", [] {
                 // The shaft and head share the same -30° turn about (50, 50), so the head's base
                 // at x 46 meets the shaft's end. The heart is painted between them, so the shaft
                 // appears to pass behind it.
                 return Art{{QTransform().translate(50, 50).rotate(-30).map(Rect(-46, -2, 92, 4)), kBrown},
                            {Heart(50, 54, 70), kRed},
                            {QTransform().translate(50, 50).rotate(-30).map(Poly({{46, -8}, {56, 0}, {46, 8}})), kGrey}};
               }});
  e.push_back({"Love", "letter", [] {
                 return Art{{Rect(8, 24, 84, 56, 3), kWhite}, {Poly({{8, 24}, {50, 56}, {92, 24}}), kGrey},
                            {Heart(50, 56, 24), kRed}};
               }});
  e.push_back({"Love", "balloon", [] {
                 return Art{{Rect(49, 64, 2, 32), kGrey}, {Heart(50, 44, 84), kRed}};
               }});
  // Other
  e.push_back({"Other", "sun", [] {
                 // Twelve rays reach radius 47; the disc of radius 26 covers the star's inner
                 // vertices at radius 33.
                 return Art{{Star(50, 50, 47, 33, 12), kOrange}, {Ellipse(24, 24, 52, 52), kYellow}};
               }});
  e.push_back({"Other", "cloud", [] { return Art{{Cloud(6, 22, 88, 56), kWhite}}; }});
  e.push_back({"Other", "moon", [] {
                 // The subtracted disc reaches x 110, outside the box, but subtracting only
                 // removes area and draws nothing there.
                 return Art{{Ellipse(10, 10, 80, 80).subtracted(Ellipse(34, 2, 76, 76)), kYellow}};
               }});
  e.push_back({"Other", "lightning", [] {
                 return Art{{Poly({{58, 4}, {20, 56}, {46, 56}, {36, 96}, {80, 38}, {54, 38}, {68, 4}}), kYellow}};
               }});
  e.push_back({"Other", "drop", [] {
                 QPainterPath p;
                 p.moveTo(50, 6);
                 p.cubicTo(60, 30, 82, 48, 82, 66);
                 p.cubicTo(82, 84, 68, 94, 50, 94);
                 p.cubicTo(32, 94, 18, 84, 18, 66);
                 p.cubicTo(18, 48, 40, 30, 50, 6);
                 return Art{{p, kBlue}};
               }});
  e.push_back({"Other", "leaf", [] {
                 return Art{{Rect(48, 70, 4, 26), kBrown}, {QTransform().translate(50, 44).rotate(20).map(Egg(0, 0, 50, 84)), kGreen}};
               }});
  e.push_back({"Other", "arrow", [] {
                 return Art{{Poly({{6, 38}, {56, 38}, {56, 16}, {94, 50}, {56, 84}, {56, 62}, {6, 62}}), kBlue}};
               }});
  e.push_back({"Other", "smiley", [] {
                 // The eyes and mouth are cut out, so they show as transparent holes edged by the
                 // outline. The mouth is the ellipse minus itself raised 8 units, a crescent 8
                 // thick at its bottom centre.
                 QPainterPath face = Ellipse(6, 6, 88, 88).subtracted(Ellipse(30, 28, 12, 16)).subtracted(Ellipse(58, 28, 12, 16));
                 QPainterPath mouth = Ellipse(24, 34, 52, 44).subtracted(Ellipse(24, 26, 52, 44));
                 return Art{{face.subtracted(mouth), kYellow}};
               }});
  e.push_back({"Other", "flower", [] { return Art{{Flower(50, 50, 44, 8), kPurple}, {Ellipse(38, 38, 24, 24), kYellow}}; }});
  e.push_back({"Other", "badge", [] { return Art{{Spiky(50, 50, 46, 46, 16), kRed}, {Ellipse(24, 24, 52, 52), kGold}}; }});
  // Speech Bubbles
  e.push_back({"Speech Bubbles", "round-left", [] { return Art{{Bubble(6, 6, 88, 64, {14, 94}, true), kWhite}}; }});
  e.push_back({"Speech Bubbles", "round-right", [] { return Art{{Bubble(6, 6, 88, 64, {86, 94}, true), kWhite}}; }});
  e.push_back({"Speech Bubbles", "box-left", [] { return Art{{Bubble(6, 6, 88, 62, {20, 94}, false), kWhite}}; }});
  e.push_back({"Speech Bubbles", "box-right", [] { return Art{{Bubble(6, 6, 88, 62, {80, 94}, false), kWhite}}; }});
  e.push_back({"Speech Bubbles", "thought", [] {
                 return Art{{Cloud(10, 4, 86, 64), kWhite}, {Ellipse(20, 72, 14, 12), kWhite}, {Ellipse(8, 88, 8, 8), kWhite}};
               }});
  e.push_back({"Speech Bubbles", "shout", [] { return Art{{Spiky(50, 46, 46, 40, 14), kYellow}}; }});
  e.push_back({"Speech Bubbles", "yellow-round", [] { return Art{{Bubble(6, 10, 88, 60, {70, 96}, true), kYellow}}; }});
  e.push_back({"Speech Bubbles", "blue-box", [] { return Art{{Bubble(6, 10, 88, 58, {30, 96}, false), kSky}}; }});
  return e;
}

// The box the art is drawn in keeps its square shape and leaves a clear border, so the
// corners (and everything around the shape) stay transparent.
QImage Render(const Art& art, int w, int h) {
  // The image is painted in premultiplied format and converted to straight ARGB32 at the end,
  // before it is saved.
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The 0..100 box is scaled to 90% of the shorter side and centred. At 640×480 the side is 432,
  // the offset (104, 24) and the scale 4.32.
  const double side = std::min(w, h) * 0.9;
  p.translate((w - side) / 2, (h - side) / 2);
  p.scale(side / 100.0, side / 100.0);
  // The outline width is in box units, so the transform scales it with the picture: about 10.4 px
  // at 640×480.
  const double outline = 2.4;
  for (const Piece& piece : art) {
    const QRectF b = piece.path.boundingRect();
    // Light from the upper left: a radial highlight fading into a darker rim.
    QRadialGradient g(b.left() + b.width() * 0.35, b.top() + b.height() * 0.3, std::max(b.width(), b.height()) * 0.85);
    g.setColorAt(0, piece.color.lighter(150));
    g.setColorAt(0.55, piece.color);
    g.setColorAt(1, piece.color.darker(160));
    p.setBrush(g);
    p.setPen(QPen(piece.color.darker(260), outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(piece.path);
  }
  p.end();
  return img.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

int main(int argc, char** argv) {
  // A usage error returns 2, which keeps it apart from the 1 returned on I/O failures.
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkclipart <output folder>\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  // The size is chosen by the overall entry index, not the index within a category: entries 0, 1,
  // 2, 3 get 512×512, 640×480, 400×600 and then 512×512 again.
  static const QSize sizes[] = {{512, 512}, {640, 480}, {400, 600}};
  const std::vector<Entry> all = Catalogue();
  QString last;
  int number = 0, index = 0;
  for (const Entry& e : all) {
    const QString cat = QString::fromUtf8(e.category);
    // Emptying the folder when its category starts removes pictures left by an earlier run that
    // had more entries.
    if (cat != last) {
      number = 0;
      last = cat;
      QDir(out + "/" + cat).removeRecursively();
      if (!QDir().mkpath(out + "/" + cat)) {
        std::fprintf(stderr, "mkclipart: cannot make %s\n", qPrintable(out + "/" + cat));
        return 1;
      }
    }
    ++number;
    const QSize s = sizes[index++ % 3];
    // The number is zero-padded to two digits, as in "Christmas/01-tree.png".
    const QString file = QString("%1/%2/%3-%4.png").arg(out, cat).arg(number, 2, 10, QChar('0')).arg(QString::fromUtf8(e.name));
    // A failed save ends the run at once; files already written stay on disk.
    if (!Render(e.make(), s.width(), s.height()).save(file, "PNG")) {
      std::fprintf(stderr, "mkclipart: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
