/*
 * Lays out and paints a control's Windows-1252 text through a TIETextCanvas. Each character
 * carries an index into a list of distinct formats, and each list entry keeps a use count.
 * InitCharFormats sizes the per-character caches to the text, with one extra slot for the end
 * position. PaintText measures each line and picks its break, then paints it with its alignment or
 * justification, recording positions, caret and collected text. CharIndexAt reads those recorded
 * positions back for hit testing, and format changes clear the cached metrics so the next paint
 * measures again.
 */
#include "text/textcontrol.h"

#include "core/exactmath.h"
#include "text/textmath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using i64 = std::int64_t;
using textmath::Round64;
using textmath::Sat;
using textmath::Sat32;

// a * b / c rounded to nearest, halves away from zero (the platform's MulDiv).
i64 MulDiv(i64 a, i64 b, i64 c) {
  // The product is formed in 128 bits so it cannot overflow, and (2|n| + |c|) / (2|c|) rounds the
  // magnitude to nearest. For example, MulDiv(-11, 72, 96) gives 792 * 2 + 96 = 1680, 1680 / 192 =
  // 8, so the result is -8.
  const __int128 n = static_cast<__int128>(a) * b;
  const bool neg = (n < 0) != (c < 0);
  __int128 an = n < 0 ? -n : n, ac = c < 0 ? -c : c;
  __int128 q = (2 * an + ac) / (2 * ac);
  return static_cast<i64>(neg ? -q : q);
}

// Selected characters are painted in this complement of the 24-bit colour; white 0xFFFFFF becomes
// 0.
TColor Inverted(TColor c) { return ~PaintableColor(c) & 0xFFFFFFu; }

// A NaN or infinite margin reads as 0 percent.
long double Finite(double v) { return std::isfinite(v) ? static_cast<long double>(v) : 0.0L; }

}  // namespace

// Converts pixel height to points at 96 per inch: Height -11 gives -(-8) = 8. A positive cell
// height gives a negative size.
int TIEFont::Size() const { return static_cast<int>(Sat32(-MulDiv(Height, 72, 96))); }

// The clamp bounds the input before scaling, and the result is saturated to 32 bits. For example,
// 8 points gives -MulDiv(8, 96, 72) = -11, which is the default height.
void TIEFont::SetSize(std::int64_t points) {
  points = std::clamp<i64>(points, -(i64(1) << 40), i64(1) << 40);
  Height = Sat32(-MulDiv(points, 96, 72));
}

// Quality is left at 0, so canvases get the default font quality.
TIETextFont FormatFont(const TIECharFormat& f) { return TIETextFont{f.FontName, f.FontHeight, f.FontStyle}; }

// The control-wide font, character brush and alignment, used when no stored format applies.
TIECharFormat TIETextControl::DefaultFormat() const {
  TIECharFormat f;
  f.FontName = Font.Name;
  f.FontHeight = Font.Height;
  f.FontStyle = Font.Style;
  f.FontColor = Font.Color;
  f.BackColor = CharBrush.Color;
  f.BackStyle = CharBrush.Style;
  f.Alignment = Alignment;
  return f;
}

void TIETextControl::InitCharFormats(bool keepSelection) {
  // The length runs up to the first NUL and is capped below INT_MAX so that n = length + 1, which
  // includes the end slot, still fits.
  length_ = static_cast<int>(std::min<std::size_t>(::strnlen(Text.data(), Text.size()), std::numeric_limits<int>::max() - 1));
  const std::size_t n = static_cast<std::size_t>(length_) + 1;
  // A kept selection is clamped so that 0 <= SelStart <= SelEnd <= length.
  if (keepSelection) {
    SelStart = std::clamp(SelStart, 0, length_);
    SelEnd = std::clamp(SelEnd, SelStart, length_);
    CaretIndex = std::clamp(CaretIndex, 0, length_);
  } else {
    SelStart = SelEnd = CaretIndex = 0;
  }
  // An existing index array is kept and only grown, never shrunk.
  if (!CharFormatIndex) CharFormatIndex.emplace(n, 0);
  // A shorter array than the text reads as format 0 for the rest.
  if (CharFormatIndex->size() < n) CharFormatIndex->resize(n, 0);
  // A new format list holds one default format counted once per character, matching the zeros in
  // the index. An empty text gets an empty list, so FormatOf returns nullptr.
  if (!CharFormats) {
    CharFormats.emplace();
    if (length_ > 0) {
      TIECharFormat f = DefaultFormat();
      f.UseCount = length_;
      CharFormats->push_back(f);
    }
  }
  // Default metrics make MeasureChar measure every character again. A position of -1 marks a
  // character not yet laid out.
  Metrics.assign(n, TIECharMetrics{});
  PosX.assign(n, -1);
  PosY.assign(n, -1);
  CurrentFormat = DefaultFormat();
}

// Linear search by SameFormat; returns the first match or -1.
int TIETextControl::FindCharFormat(const TIECharFormat& f) const {
  if (!CharFormats) return -1;
  for (std::size_t k = 0; k < CharFormats->size(); ++k)
    if ((*CharFormats)[k].SameFormat(f)) return static_cast<int>(k);
  return -1;
}

void TIETextControl::SetCharFormat(int index, const TIECharFormat& f) {
  // Only real characters take a format; the end slot and negative indices are ignored.
  if (index < 0 || index >= length_) return;
  if (!CharFormats) CharFormats.emplace();
  if (!CharFormatIndex) CharFormatIndex.emplace(static_cast<std::size_t>(length_) + 1, 0);
  int k = FindCharFormat(f);
  // An equal format is reused; otherwise a copy is appended starting at a count of 0, so the
  // increment below gives it 1.
  if (k < 0) {
    TIECharFormat copy = f;
    copy.UseCount = 0;
    CharFormats->push_back(copy);
    k = static_cast<int>(CharFormats->size()) - 1;
  }
  (*CharFormatIndex)[static_cast<std::size_t>(index)] = k;
  ++(*CharFormats)[static_cast<std::size_t>(k)].UseCount;
  // The character is measured again in its new format.
  if (static_cast<std::size_t>(index) < Metrics.size()) Metrics[static_cast<std::size_t>(index)] = TIECharMetrics{};
}

// The stored format of a character; an index outside the list reads as format 0. nullptr when
// there are no formats.
const TIECharFormat* TIETextControl::FormatOf(int index) const {
  if (!CharFormats || CharFormats->empty()) return nullptr;
  std::int32_t k = 0;
  if (CharFormatIndex && index >= 0 && static_cast<std::size_t>(index) < CharFormatIndex->size())
    k = (*CharFormatIndex)[static_cast<std::size_t>(index)];
  if (k < 0 || static_cast<std::size_t>(k) >= CharFormats->size()) k = 0;
  return &(*CharFormats)[static_cast<std::size_t>(k)];
}

std::optional<TIECharFormat> TIETextControl::GetCharFormat(int index) const {
  // Empty text has no format. The clamp makes any later index read the last character's format, so
  // index 10 on a length of 4 reads index 3.
  if (length_ <= 0) return std::nullopt;
  index = std::clamp(index, 0, length_ - 1);
  const TIECharFormat* f = FormatOf(index);
  return f ? *f : DefaultFormat();
}

void TIETextControl::ApplyCharFormat(int index, TIETextCanvas& canvas) const {
  // With UniformFont, stored formats are ignored and the control-wide font and brush are used.
  const TIECharFormat* f = UniformFont ? nullptr : FormatOf(index);
  TIETextFont font;
  TColor fc, bc;
  std::uint8_t bs;
  if (f) {
    font = FormatFont(*f);
    fc = f->FontColor;
    bc = f->BackColor;
    bs = f->BackStyle;
  } else {
    font = TIETextFont{Font.Name, Font.Height, Font.Style};
    fc = Font.Color;
    bc = CharBrush.Color;
    bs = CharBrush.Style;
  }
  if (!(canvas.Font == font)) canvas.Font = font;
  // In the alpha passes the caller's colours are left alone; only font and brush style follow the
  // format.
  if (!AlphaPass && !AlphaPass2) {
    if (canvas.FontColor != fc) canvas.FontColor = fc;
    if (canvas.BrushColor != bc) canvas.BrushColor = bc;
  }
  if (canvas.BrushStyle != bs) canvas.BrushStyle = bs;
}

TIECharMetrics& TIETextControl::MeasureChar(int index, TIETextCanvas& canvas) {
  TIECharMetrics& m = Metrics[static_cast<std::size_t>(index)];
  // The end slot reads as byte 0. Bytes below 31 and 127 are measured as a space, so the end slot
  // measures a space's width.
  const std::uint8_t raw = index < length_ ? static_cast<std::uint8_t>(Text[static_cast<std::size_t>(index)]) : 0;
  const std::uint8_t c = (raw < 31 || raw == 127) ? std::uint8_t(' ') : raw;
  // The format is applied before measuring so that the canvas font is this character's font.
  ApplyCharFormat(index, canvas);
  // Measured once per character until the metrics are reset. A negative advance counts as 0, and
  // leading and descent are stored as magnitudes.
  if (m.Width < 0) {
    m.Width = std::max<std::int32_t>(0, canvas.CharWidth(c));
    const TIETextMetrics tm = canvas.Metrics();
    m.Height = tm.Height;
    m.InternalLeading = Sat32(std::abs(i64(tm.InternalLeading)));
    m.Descent = Sat32(std::abs(i64(tm.Descent)));
  }
  return m;
}

void TIETextControl::RefreshMetrics() {
  std::fill(Metrics.begin(), Metrics.end(), TIECharMetrics{});
  if (OnRepaint) OnRepaint();
}

void TIETextControl::PaintText(TIETextCanvas& canvas, int x, int y, int width, int height) {
  // A box under 2 units or a bad zoom draws nothing and leaves every cache as it was.
  if (width < 2 || height < 2) return;
  if (!std::isfinite(Zoom) || Zoom <= 0) return;
  // A text changed since the formats were prepared: the caches follow it.
  const int len = static_cast<int>(std::min<std::size_t>(::strnlen(Text.data(), Text.size()), std::numeric_limits<int>::max() - 1));
  const std::size_t n = static_cast<std::size_t>(len) + 1;
  // The metrics are rebuilt only when the length changed, but positions are cleared on every
  // paint, so characters not reached stay at -1.
  if (len != length_ || Metrics.size() != n) {
    length_ = len;
    Metrics.assign(n, TIECharMetrics{});
  }
  PosX.assign(n, -1);
  PosY.assign(n, -1);
  if (CharFormatIndex && CharFormatIndex->size() < n) CharFormatIndex->resize(n, 0);
  CaretIndex = std::clamp(CaretIndex, 0, len);

  const long double z = Zoom;
  const bool zoomed = Zoom != 1.0;
  const bool alpha = AlphaPass || AlphaPass2;
  auto byteAt = [&](int i) -> std::uint8_t {
    return i >= 0 && i < len ? static_cast<std::uint8_t>(Text[static_cast<std::size_t>(i)]) : 0;
  };

  // The box: fill and frame.
  canvas.PenWidth = 1.0;
  // In the alpha passes the frame is drawn in the font colour instead of the pen colour.
  canvas.PenColor = Font.Color;
  canvas.PenStyle = Pen.Style;
  if (!alpha) canvas.PenColor = Pen.Color;
  canvas.BrushColor = BoxBrush.Color;
  canvas.BrushStyle = BoxBrush.Style;
  if (!(BoxBrush.Style == bsClear && Pen.Style == psClear))
    canvas.Rectangle(x, y, Sat(i64(x) + Round64(width * z)), Sat(i64(y) + Round64(height * z)));
  canvas.PenStyle = psSolid;
  canvas.FontColor = Font.Color;

  // The text area inside the margins.
  const long double lw = width, lh = height;
  const long double ml = Finite(Margins[0]), mt = Finite(Margins[1]), mr = Finite(Margins[2]), mb = Finite(Margins[3]);
  // Margins are percentages of the unzoomed box. For width 200 with left and right margins of 10,
  // W = 200 - 20 - 20 - 2 = 158 and x0 = 20 + 1 = 21.
  const i64 W = Round64(lw - lw * mr / 100 - lw * ml / 100) - 2;
  const i64 H = Round64(lh - lh * mb / 100 - lh * mt / 100) - 2;
  const i64 x0 = Round64(lw * ml / 100) + 1;
  const i64 y0 = Round64(lh * mt / 100) + 1;
  // The layout works in unzoomed units, but the clip is in canvas units scaled from x and y.
  const TIERect clip{Sat(i64(x) + Round64(x0 * z)), Sat(i64(y) + Round64(y0 * z)),
                     Sat(i64(x) + Round64((x0 + W) * z)), Sat(i64(y) + Round64((y0 + H) * z))};
  canvas.SetClip(&clip);

  // At a zoom other than 1, glyphs are recorded here and drawn at the end with scaled fonts.
  struct Glyph {
    i64 x, y;
    std::uint8_t ch;
    int index;
    int line;
  };
  std::vector<Glyph> glyphs;

  CollectedText.clear();
  i64 lineY = 0;
  std::int32_t maxH = 0, maxIL = 0, maxD = 0;
  int lineStart = 0, lineEnd = -1, lineNo = 0;
  bool measuring = true;
  i64 xu = 0, xj = 0, prevEnd = 0;
  // Painted x = round(unjustified x * num / den); 1/1 leaves positions as measured.
  i64 num = 1, den = 1;  // the justification factor
  TIECharMetrics lastMeasured;
  bool caretPlaced = false;

  auto paint = [&](std::uint8_t ch, i64 px, i64 py, int index) {
    if (zoomed)
      glyphs.push_back(Glyph{px, py, ch, index, lineNo});
    else
      canvas.DrawChar(Sat(px), Sat(py), ch);
  };
  auto grow = [&](const TIECharMetrics& m) {
    maxH = std::max(maxH, m.Height);
    maxIL = std::max(maxIL, m.InternalLeading);
    maxD = std::max(maxD, m.Descent);
  };
  // FixedLineHeight replaces the height and drops leading and descent for line metrics; the
  // advance still comes from the font.
  auto measure = [&](int i) -> TIECharMetrics {
    TIECharMetrics m = MeasureChar(i, canvas);
    if (FixedLineHeight != 0) {
      m.Height = FixedLineHeight;
      m.InternalLeading = 0;
      m.Descent = 0;
    }
    return m;
  };
  // The painting pass of the line [lineStart, lineEnd) begins at its alignment's offset.
  auto beginPaint = [&]() {
    measuring = false;
    std::uint8_t align = Alignment;
    // The alignment is that of the line's last character, or CurrentFormat when the line ends the
    // text.
    if (!UniformFont) {
      if (lineEnd >= len) {
        align = CurrentFormat.Alignment;
      } else if (const TIECharFormat* f = FormatOf(lineEnd - 1)) {
        align = f->Alignment;
      }
    }
    // A trailing NUL, then line feed, then one space are left out of the width the alignment uses.
    int last = lineEnd - 1;
    if (last >= lineStart && byteAt(last) == 0) --last;
    if (last >= lineStart && byteAt(last) == '\n') --last;
    if (last >= lineStart && byteAt(last) == ' ') --last;
    i64 w = 0;
    for (int k = lineStart; k <= last; ++k) w += std::max<std::int32_t>(0, Metrics[static_cast<std::size_t>(k)].Width);
    i64 offset = 0;
    num = den = 1;
    switch (align) {
      case 1: offset = W - x0 - w - 1; break;
      case 2: offset = (W - x0 - w) / 2; break;
      // Justification example: W = 158, x0 = 21 and w = 100 give 158/122, so a character measured
      // at 61 is painted at 61 * 158 / 122 = 79.
      case 3:
        // The last line of a paragraph or of the text keeps its natural spacing, whatever
        // spaces end it.
        if (lineEnd < len && byteAt(lineEnd - 1) != '\n' && byteAt(lineEnd) != '\n' && x0 + w + 1 > 0) {
          num = W;
          den = x0 + w + 1;
        }
        break;
      default: break;
    }
    xu = xj = prevEnd = offset;
    return lineStart;
  };
  auto endLine = [&](int next) {
    if (CollectText) CollectedText += '\n';
    // The next line starts below the tallest character of this one. Its height starts from the
    // character that ended this line: the line feed, or the one that did not fit.
    lineY += i64(maxH) + LineSpacing;
    lineStart = next;
    maxH = lastMeasured.Height;
    maxIL = lastMeasured.InternalLeading;
    maxD = lastMeasured.Descent;
    lineEnd = -1;
    xu = xj = prevEnd = 0;
    num = den = 1;
    measuring = true;
    ++lineNo;
  };
  // A line that is too wide breaks after its last space before the character that did not
  // fit, or at that character when the line holds no space.
  auto wrapLine = [&](int i) {
    // For "ab cd" with 'd' (index 4) not fitting, the scan stops at the space at 2 and returns 3,
    // so "cd" starts the next line.
    for (int k = i; k >= lineStart; --k)
      if (byteAt(k) == ' ') return k + 1;
    return i;
  };

  int i = 0;
  bool done = false;
  while (!done) {
    // Written on every visit, so the painting pass replaces the measured positions with the
    // justified ones.
    PosX[static_cast<std::size_t>(i)] = xj + x0;
    PosY[static_cast<std::size_t>(i)] = y0 + lineY;
    const std::uint8_t c = byteAt(i);
    if (measuring) {
      if (c == 0) {
        lineEnd = i;
        i = beginPaint();
        continue;
      }
      const TIECharMetrics m = measure(i);
      grow(m);
      lastMeasured = m;
      if (c == '\n') {
        xu += m.Width;
        xj = xu;
        lineEnd = i + 1;
        i = beginPaint();
        continue;
      }
      // The 2-unit slack keeps a character off the right edge of the text area.
      if (xj + m.Width + 2 >= W) {
        const int b = wrapLine(i);
        // Layout stops, and the rest of the text keeps positions of -1.
        if (b == lineStart) break;  // not even one character fits
        lineEnd = b;
        i = beginPaint();
        continue;
      }
      xu += m.Width;
      xj = xu;
      ++i;
      continue;
    }
    // Painting.
    if (c == 0) break;
    // A wrapped line ends here without a line feed.
    if (i == lineEnd) {
      endLine(i);
      continue;
    }
    const TIECharMetrics m = measure(i);
    if (c == '\n') {
      ++i;
      // A line feed at the very end opens no empty line.
      if (byteAt(i) == 0) break;
      endLine(i);
      continue;
    }
    // The baseline sits the tallest height below the line top, raised by the largest internal
    // leading.
    const i64 baseline = i64(y) + y0 + lineY + maxH - maxIL;
    ApplyCharFormat(i, canvas);
    if (xu != xj) {
      // Justification moved the character: its format's background runs on through the gap.
      const i64 right = x0 + W;
      // Spaces are drawn at every unit of the gap, so the character's background covers the space
      // justification opened.
      for (i64 px = prevEnd; px < xj && px < right; ++px) paint(' ', i64(x) + x0 + px, baseline, i);
    }
    // Selected characters get inverted colours on a solid brush, even over a clear background.
    if (i >= SelStart && i < SelEnd) {
      canvas.BrushColor = Inverted(canvas.BrushColor);
      canvas.FontColor = Inverted(canvas.FontColor);
      canvas.BrushStyle = bsSolid;
    }
    const std::uint8_t drawnCh = (c < 31 || c == 127) ? std::uint8_t(' ') : c;
    paint(drawnCh, i64(x) + x0 + xj, baseline, i);
    if (CollectText) {
      // Collection stops at the first character whose baseline falls below the text area.
      if (baseline > i64(y) + y0 + H) break;
      CollectedText += static_cast<char>(c);
    }
    // The caret goes at the left edge of its character. When the caret index is past this
    // character, it goes after it, so a caret at the end lands after the last painted character.
    if (CaretIndex == i) {
      CaretX = x0 + xj;
      CaretY = y0 + lineY;
      CaretHeight = maxH;
      caretPlaced = true;
    } else if (CaretIndex > i) {
      CaretX = x0 + xj + m.Width;
      CaretY = y0 + lineY;
      CaretHeight = maxH;
      caretPlaced = true;
    }
    // Auto-sizing stops painting once a descent crosses the bottom, and asks for a height that
    // fits one more line.
    if (AutoSize && HasParent && baseline + maxD > i64(y) + y0 + H) {
      ControlHeight = Sat(Round64((baseline - y + maxD + maxH) * z));
      break;
    }
    xu += m.Width;
    prevEnd = xj + m.Width;
    xj = (num == den) ? xu : pictavo::RoundDivEven(xu * num, den);
    ++i;
  }

  // With nothing painted, the caret sits at the origin with the font height's magnitude; height 0
  // gives 11.
  if (!caretPlaced) {
    CaretX = x0;
    CaretY = y0;
    const i64 h = Font.Height == 0 ? kDefaultFontHeight : Font.Height;
    CaretHeight = h < 0 ? -h : h;
  }
  if (AutoSize && HasParent && CaretY + CaretHeight > y0 + H)
    ControlHeight = Sat(Round64((CaretY + 2 * CaretHeight) * z));

  if (zoomed) {
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
      const Glyph& g = glyphs[k];
      ApplyCharFormat(g.index, canvas);
      const i64 h = canvas.Font.Height;
      // The layout used unzoomed fonts; each glyph is drawn with its height scaled, and positions
      // are scaled about x and y.
      canvas.Font.Height = Round64(h * z);
      if (g.index >= SelStart && g.index < SelEnd) {
        canvas.BrushColor = Inverted(canvas.BrushColor);
        canvas.FontColor = Inverted(canvas.FontColor);
        canvas.BrushStyle = bsSolid;
      }
      const i64 sx = i64(x) + Round64((g.x - x) * z);
      const i64 sy = i64(y) + Round64((g.y - y) * z);
      if (k + 1 < glyphs.size() && glyphs[k + 1].line == g.line) {
        // Spaces join this cell's background to the next one's.
        const i64 nx = i64(x) + Round64((glyphs[k + 1].x - x) * z);
        const i64 sw = canvas.CharWidth(' ');
        if (sw > 0) {
          i64 p = sx;
          // Whole space steps that end left of the clip are skipped. For sx = 0, sw = 5 and
          // clip.x1 = 23, p starts at 20.
          if (p + sw <= clip.x1) p += ((i64(clip.x1) - p) / sw) * sw;
          for (; p < nx && p < clip.x2; p += sw) canvas.DrawChar(Sat(p), Sat(sy), ' ');
        }
      }
      canvas.DrawChar(Sat(sx), Sat(sy), g.ch);
    }
    // Positions and caret end up in canvas units, which CharIndexAt compares against.
    for (std::size_t k = 0; k < n; ++k) {
      if (PosX[k] != -1) PosX[k] = Round64(PosX[k] * z);
      if (PosY[k] != -1) PosY[k] = Round64(PosY[k] * z);
    }
    CaretX = Round64(CaretX * z);
    CaretY = Round64(CaretY * z);
    CaretHeight = Round64(CaretHeight * z);
  }
  canvas.SetClip(nullptr);
}

int TIETextControl::CharIndexAt(std::int64_t x, std::int64_t y) const {
  // The end slot is excluded; there is nothing to hit in an empty text.
  const int n = std::min<int>(length_, static_cast<int>(PosX.size()) - 1);
  if (n <= 0) return 0;
  // The line: the last laid line whose top is at or above y (the first line above it).
  std::int64_t lineTop = -1;
  bool any = false;
  for (int i = 0; i < n; ++i) {
    if (PosY[static_cast<std::size_t>(i)] < 0) continue;
    if (!any) {
      lineTop = PosY[static_cast<std::size_t>(i)];
      any = true;
    }
    if (PosY[static_cast<std::size_t>(i)] <= y) lineTop = std::max(lineTop, PosY[static_cast<std::size_t>(i)]);
  }
  if (!any) return 0;
  const double z = Zoom > 0 && std::isfinite(Zoom) ? Zoom : 1.0;
  int last = -1;
  for (int i = 0; i < n; ++i) {
    if (PosY[static_cast<std::size_t>(i)] != lineTop || PosX[static_cast<std::size_t>(i)] < 0) continue;
    const std::uint8_t c = static_cast<std::uint8_t>(Text[static_cast<std::size_t>(i)]);
    if (c == '\n') return i;
    // Widths are unzoomed while positions were scaled, so the widths are scaled too.
    const std::int64_t w = Round64(std::max(0, Metrics[static_cast<std::size_t>(i)].Width) * static_cast<long double>(z));
    // A hit in the left half returns this character. For PosX 40 and width 10, x < 45 returns i;
    // past every character the result is the index after the last one.
    if (x < PosX[static_cast<std::size_t>(i)] + w / 2) return i;
    last = i;
  }
  return last + 1;
}

// Reports CurrentFormat, not the format of the character under the caret.
TIEMemoEditCharInfo TIETextControl::TextFormatAtCursor() const {
  TIEMemoEditCharInfo info;
  info.Font.Name = CurrentFormat.FontName;
  info.Font.Height = CurrentFormat.FontHeight;
  info.Font.Style = CurrentFormat.FontStyle;
  info.Font.Color = CurrentFormat.FontColor;
  info.Alignment = CurrentFormat.Alignment;
  return info;
}

void TIETextControl::ApplyTextFormatAtCursor(const TIEMemoEditCharInfo& info) {
  auto withFont = [&](TIECharFormat f) {
    f.FontName = info.Font.Name;
    f.FontHeight = info.Font.Height;
    f.FontStyle = info.Font.Style;
    f.FontColor = info.Font.Color;
    return f;
  };
  // The font fields go to each selected character; the dereference holds because e > s implies a
  // non-empty text.
  const int s = std::clamp(SelStart, 0, length_), e = std::clamp(SelEnd, s, length_);
  for (int i = s; i < e; ++i) SetCharFormat(i, withFont(*GetCharFormat(i)));
  CurrentFormat = withFont(CurrentFormat);
  // For the text "ab\ncd" with the caret at 4 and no selection, from moves back to 3 and to
  // reaches 5, so only "cd" is realigned.
  if (info.Alignment != CurrentFormat.Alignment) {
    // The paragraphs the selection (or the caret) touches, each up to and with its line feed.
    int from = std::min(s, std::clamp(CaretIndex, 0, length_));
    int to = std::max(e, std::clamp(CaretIndex, 0, length_));
    while (from > 0 && Text[static_cast<std::size_t>(from - 1)] != '\n') --from;
    while (to < length_ && Text[static_cast<std::size_t>(to)] != '\n') ++to;
    if (to < length_) ++to;
    for (int i = from; i < to; ++i) {
      TIECharFormat f = *GetCharFormat(i);
      f.Alignment = info.Alignment;
      SetCharFormat(i, f);
    }
    CurrentFormat.Alignment = info.Alignment;
  }
  // The new fonts change advances, so every character is measured again and a repaint is
  // requested.
  RefreshMetrics();
}
