/*
 * Draws the editing view's text objects and sets caption controls up from object records. A memo
 * is painted through a temporary TIETextControl: SettingsFromRecord copies the record's settings,
 * DrawMemo moves the text and formats in, paints and moves them back, while ConfigureMemoControl
 * copies them for the in-place editor. A single-line text goes either one character at a time
 * along its path points or as one string turned by its escapement and placed by its alignment. The
 * object being edited gets only a frame (text) or nothing (memo).
 */
#include "text/textobject.h"

#include "text/textmath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

using i64 = std::int64_t;

using textmath::Round64;
using textmath::Sat;
// Truncates toward zero, held to plus or minus 2^62 like Round64, so sums with coordinates stay in
// range.
inline i64 Trunc64(long double v) { return std::clamp<i64>(TruncToInt64(v), -(i64(1) << 62), i64(1) << 62); }

std::string VisibleText(const std::string& s) { return std::string(s.c_str()); }

// The pen colour overrides the font's colour as the default text colour; the brush colour serves
// both the character background (with TextBackStyle) and the box (with BrushStyle).
void SettingsFromRecord(TIETextControl& t, const TVectObjectRecord& r, bool drawingAlpha, double zoom) {
  t.Zoom = zoom;
  for (int k = 0; k < 4; ++k) t.Margins[k] = r.Margins[k];
  t.Font = r.Font ? FontFromLogFont(*r.Font, r.PenColor) : TIEFont{};
  t.Font.Color = r.PenColor;
  t.CharBrush = {r.BrushColor, r.TextBackStyle};
  t.Alignment = r.TextAlign;
  t.BoxBrush = {r.BrushColor, r.BrushStyle};
  t.AlphaPass = t.AlphaPass2 = drawingAlpha;
  t.UniformFont = r.UniformFont;
  t.AutoSize = r.TextAutoSize;
  t.LineSpacing = r.LineSpacing;
  t.Pen = {r.BorderColor, r.BorderStyle};
  t.FixedLineHeight = r.LineHeight;
}

void DrawMemo(TIETextCanvas& canvas, int x1, int y1, TVectObjectRecord& r, bool drawingAlpha, double zoomY) {
  if (!r.Text) return;
  TIETextControl t;
  SettingsFromRecord(t, r, drawingAlpha, zoomY);
  // Lent for the drawing and taken back; what the control makes for itself stays with it.
  t.Text = std::move(*r.Text);
  // Presence is remembered so that formats InitCharFormats makes for a record that had none are
  // not written back: the record keeps them absent.
  const bool hadFormats = r.CharFormats.has_value(), hadIndex = r.CharFormatIndex.has_value();
  t.CharFormats = std::move(r.CharFormats);
  t.CharFormatIndex = std::move(r.CharFormatIndex);
  t.InitCharFormats();
  t.PaintText(canvas, x1, y1, r.GetWidth(), r.GetHeight());
  r.Text = std::move(t.Text);
  if (hadFormats) r.CharFormats = std::move(t.CharFormats);
  if (hadIndex) r.CharFormatIndex = std::move(t.CharFormatIndex);
}

// The font of a single-line text: the description's, its height scaled (the box height for
// a description of height 0).
void LineFont(TIETextCanvas& canvas, const TVectObjectRecord& r, double zoomY, i64 boxHeight) {
  const TIEFont f = r.Font ? FontFromLogFont(*r.Font, r.PenColor) : TIEFont{};
  canvas.Font.Name = f.Name;
  canvas.Font.Style = f.Style;
  canvas.Font.Quality = FontQualityOf(r.FontQuality);
  // A height of 0 fills the box; the callers pass y2 - y1 + 1.
  canvas.Font.Height = f.Height == 0 ? boxHeight : Round64(static_cast<long double>(f.Height) * zoomY);
  canvas.FontColor = r.PenColor;
}

void DrawPathText(TIETextCanvas& canvas, int x1, int y1, int x2, int y2, const TVectObjectRecord& r, double zoomY,
                  const std::string& text) {
  LineFont(canvas, r, zoomY, i64(y2) - y1 + 1);
  const long double bw = static_cast<long double>(x2) - x1, bh = static_cast<long double>(y2) - y1;
  struct P {
    long double x, y;
  };
  std::vector<P> pts;
  pts.reserve(r.PathPoints.size());
  for (const TIEDPoint& p : r.PathPoints) {
    // Path points are fractions of the box: (0.5, 1) lands mid-width on the bottom edge; a
    // non-finite coordinate counts as 0.
    const long double px = std::isfinite(p.x) ? p.x : 0, py = std::isfinite(p.y) ? p.y : 0;
    pts.push_back(P{x1 + px * bw, y1 + py * bh});
  }
  long double length = 0;
  for (std::size_t k = 1; k < pts.size(); ++k) length += std::hypot(pts[k].x - pts[k - 1].x, pts[k].y - pts[k - 1].y);
  // Characters are spaced by the truncated path length over their count: length 100.9 with 4
  // characters gives step 25, at distances 0, 25, 50 and 75. The caller passes a non-empty text
  // and path.
  const long double step = static_cast<long double>(Trunc64(length / static_cast<long double>(text.size())));
  // seg and segStart persist across characters: the distances only grow, so each search resumes at
  // the segment reached before.
  std::size_t seg = 1;
  long double segStart = 0;  // path distance at the segment's first point
  for (std::size_t c = 0; c < text.size(); ++c) {
    const long double d = step * static_cast<long double>(c);
    P at = pts[0];
    long double dx = 0, dy = 0;
    while (seg < pts.size()) {
      dx = pts[seg].x - pts[seg - 1].x;
      dy = pts[seg].y - pts[seg - 1].y;
      const long double len = std::hypot(dx, dy);
      // On the last segment the fraction is clamped, so a distance past the end puts the character
      // on the final point; a zero-length segment uses its start.
      if (d <= segStart + len || seg + 1 == pts.size()) {
        const long double f = len > 0 ? std::clamp((d - segStart) / len, 0.0L, 1.0L) : 0;
        at = P{pts[seg - 1].x + dx * f, pts[seg - 1].y + dy * f};
        break;
      }
      segStart += len;
      ++seg;
    }
    int angle = r.CharAngle;
    // -10 follows the path: tenths of a degree from the segment's direction, y negated because
    // canvas y grows downward, and 1800 added for leftward segments that atan cannot reach; dx 10
    // and dy -10 give 450.
    if (angle == -10) {
      if (dx == 0) {
        angle = dy < 0 ? 900 : 2700;
      } else {
        angle = static_cast<int>(Round64(std::atan(-dy / dx) * 180 / std::numbers::pi_v<long double> * 10));
        if (dx < 0) angle += 1800;
      }
    }
    canvas.DrawString(Sat(Round64(at.x)), Sat(Round64(at.y)), std::string(1, text[c]), angle,
                      TIETextAnchor::BaselineCentre);
  }
}

void DrawStraightText(TIETextCanvas& canvas, int x1, int y1, int x2, int y2, const TVectObjectRecord& r,
                      double zoomY, double zoomX, const TIETextObjectOptions& o, const std::string& text) {
  LineFont(canvas, r, zoomY, i64(y2) - y1 + 1);
  const long double tw = static_cast<long double>(canvas.TextWidth(text));
  const long double th = canvas.Metrics().Height;
  const int escapement = r.Font ? r.Font->Escapement : 0;
  const long double a = escapement / 10.0L * std::numbers::pi_v<long double> / 180;
  const long double ca = std::cos(a), sa = std::sin(a);
  // Auto size makes the box the bounding box of the turned text: escapement 900 with width 80 and
  // height 20 gives about 20 by 80.
  if (r.TextAutoSize) {
    x2 = Sat(i64(x1) + Round64(std::fabs(ca * tw) + std::fabs(sa * th)));
    y2 = Sat(i64(y1) + Round64(std::fabs(sa * tw) + std::fabs(ca * th)));
  }
  const long double bw = static_cast<long double>(x2) - x1, bh = static_cast<long double>(y2) - y1;
  // Vertical centring: at escapement 0, box height 40 and text height 20 give oy 10.
  const i64 oy = Trunc64(bh - ca * th + sa * tw) / 2;
  i64 pen = 0;
  if (r.PenStyle != psClear && o.ZoomObjectsWidth) pen = Round64((static_cast<long double>(r.PenWidth) + 1) * zoomX);
  i64 ox = 0;
  switch (r.TextAlign) {
    case 0:
      ox = std::abs(Trunc64(sa * th)) + pen;
      if (r.FlipAlign && escapement == 1800) ox = Trunc64(bw) - ox;
      break;
    case 1: ox = Trunc64(bw - ca * tw) - pen; break;
    // Any alignment other than 0 and 1 centres.
    default: ox = Trunc64(bw - ca * tw - sa * th) / 2; break;
  }
  if (!(r.BrushStyle == bsClear && r.PenStyle == psClear)) {
    canvas.BrushColor = r.BrushColor;
    canvas.BrushStyle = r.BrushStyle;
    canvas.PenColor = r.PenColor;
    canvas.PenStyle = r.PenStyle;
    canvas.PenWidth = o.PenWidth;
    canvas.Rectangle(x1, y1, Sat(i64(x2) + 1), Sat(i64(y2) + 1));
  }
  canvas.BrushStyle = bsClear;
  const TIERect box{x1, y1, Sat(i64(x2) + 1), Sat(i64(y2) + 1)};
  canvas.SetClip(&box);
  canvas.DrawString(Sat(i64(x1) + ox), Sat(i64(y1) + oy), text, escapement, TIETextAnchor::TopLeft);
  canvas.SetClip(nullptr);
}

}  // namespace

TIEFont FontFromLogFont(const TIELogFont& lf, TColor color) {
  TIEFont f;
  f.Name = lf.FaceName;
  f.Height = lf.Height;
  f.Style = static_cast<std::uint8_t>((lf.Weight >= 700 ? fsBold : 0) | (lf.Italic ? fsItalic : 0) |
                                      (lf.Underline ? fsUnderline : 0) | (lf.StrikeOut ? fsStrikeOut : 0));
  f.Color = color;
  return f;
}

void ConfigureMemoControl(TIETextControl& t, const TVectObjectRecord& r, bool drawingAlpha, double zoom) {
  SettingsFromRecord(t, r, drawingAlpha, zoom);
  t.Text = r.Text ? *r.Text : std::string();
  t.CharFormats = r.CharFormats;
  t.CharFormatIndex = r.CharFormatIndex;
  t.InitCharFormats();
}

void DrawTextObject(TIETextCanvas& canvas, int x1, int y1, int x2, int y2, TVectObjectRecord& r, bool drawingAlpha,
                    double zoomY, double zoomX, const TIETextObjectOptions& o) {
  if (r.Kind == okMemo) {
    if (!o.Edited) DrawMemo(canvas, x1, y1, r, drawingAlpha, zoomY);
    return;
  }
  if (r.Kind != okText) return;
  if (o.Edited) {
    canvas.BrushStyle = bsClear;
    canvas.PenColor = r.PenColor;
    canvas.PenStyle = r.PenStyle;
    canvas.PenWidth = o.PenWidth;
    canvas.Rectangle(Sat(i64(x1) - 1), Sat(i64(y1) - 1), Sat(i64(x2) + 2), Sat(i64(y2) + 2));
    return;
  }
  if (!r.Text) return;
  const std::string text = VisibleText(*r.Text);
  if (!r.PathPoints.empty()) {
    if (!text.empty()) DrawPathText(canvas, x1, y1, x2, y2, r, zoomY, text);
    return;
  }
  DrawStraightText(canvas, x1, y1, x2, y2, r, zoomY, zoomX, o, text);
}
