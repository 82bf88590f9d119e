#include "text/qttextcanvas.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QMutex>
#include <algorithm>
#include <climits>
#include <cmath>

#include "text/textmath.h"

namespace {

struct Face {
  const char* family;
  const char* files[4];  // regular, bold, italic, bold italic
};

constexpr Face kSans{"Liberation Sans",
                     {"liberation2/LiberationSans-Regular.ttf", "liberation2/LiberationSans-Bold.ttf",
                      "liberation2/LiberationSans-Italic.ttf", "liberation2/LiberationSans-BoldItalic.ttf"}};
constexpr Face kSerif{"Liberation Serif",
                      {"liberation2/LiberationSerif-Regular.ttf", "liberation2/LiberationSerif-Bold.ttf",
                       "liberation2/LiberationSerif-Italic.ttf", "liberation2/LiberationSerif-BoldItalic.ttf"}};
constexpr Face kMono{"Liberation Mono",
                     {"liberation2/LiberationMono-Regular.ttf", "liberation2/LiberationMono-Bold.ttf",
                      "liberation2/LiberationMono-Italic.ttf", "liberation2/LiberationMono-BoldItalic.ttf"}};
constexpr Face kOther{"DejaVu Sans",
                      {"dejavu/DejaVuSans.ttf", "dejavu/DejaVuSans-Bold.ttf", "dejavu/DejaVuSans-Oblique.ttf",
                       "dejavu/DejaVuSans-BoldOblique.ttf"}};

bool SameFace(const std::string& a, const char* b) {
  // Compares ASCII case-insensitively and requires the same length; characters are cast to
  // unsigned char before tolower so bytes above 127 are valid arguments.
  const std::size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The stand-in of one of the three faces that stored captions name most, which this system
// has under other names with the same metrics; nullptr for every other name.
const Face* StandInFor(const std::string& name) {
  if (SameFace(name, "Arial")) return &kSans;
  if (SameFace(name, "Times New Roman")) return &kSerif;
  if (SameFace(name, "Courier New")) return &kMono;
  return nullptr;
}

// The family as the font database knows it: by name when fontconfig gives that face, else
// from the face's files, added to the application.
QString LoadedFamily(const Face& face) {
  // The cache keeps each face's outcome, so the probe runs and the files are registered at most
  // once per face in the process.
  static QMutex mutex;
  static QHash<QString, QString> loaded;
  const QString want = QString::fromLatin1(face.family);
  QMutexLocker lock(&mutex);
  auto it = loaded.find(want);
  if (it != loaded.end()) return *it;
  QString got = want;
  QFont probe(want);
  // Without font merging, QFontInfo reports the family that really matched instead of a
  // substitute, so a mismatch shows the face is not installed under that name.
  probe.setStyleStrategy(QFont::NoFontMerging);
  if (QFontInfo(probe).family() != want) {
    for (const char* file : face.files) {
      const QString path = QStringLiteral("/usr/share/fonts/truetype/") + QString::fromLatin1(file);
      if (!QFileInfo::exists(path)) continue;
      const int id = QFontDatabase::addApplicationFont(path);
      const QStringList fams = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
      // The family name is taken from the regular file only; if that file is missing, the wanted
      // name is kept even when other files were registered.
      if (!fams.isEmpty() && file == face.files[0]) got = fams.first();
    }
  }
  loaded.insert(want, got);
  return got;
}

QColor ToQColor(TColor c) {
  c = PaintableColor(c);
  // TColor holds red in its low byte, then green, then blue, after PaintableColor has adjusted it.
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

Qt::BrushStyle ToQtBrush(std::uint8_t s) {
  switch (s) {
    case bsClear: return Qt::NoBrush;
    case 2: return Qt::HorPattern;
    case 3: return Qt::VerPattern;
    case 4: return Qt::FDiagPattern;
    case 5: return Qt::BDiagPattern;
    case 6: return Qt::CrossPattern;
    case 7: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
  }
}

Qt::PenStyle ToQtPen(std::uint8_t s) {
  switch (s) {
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psClear: return Qt::NoPen;
    default: return Qt::SolidLine;
  }
}

// Columns x1 .. x2 - 1, rows y1 .. y2 - 1, however far apart.
QRect SpanRect(int x1, int y1, int x2, int y2) {
  // The difference is taken in 64 bits and clamped to 0..INT_MAX, so extreme coordinates or
  // reversed corners give a valid, possibly empty, rectangle instead of overflowing.
  const auto span = [](int a, int b) { return static_cast<int>(std::clamp<std::int64_t>(std::int64_t(b) - a, 0, INT_MAX)); };
  return QRect(x1, y1, span(x1, x2), span(y1, y2));
}

// The family a caption's face is drawn in: the stand-in of a core face, else the installed
// family of that name (the Text window lists the installed families), else DejaVu Sans.
QString FamilyFor(const std::string& name) {
  if (const Face* standIn = StandInFor(name)) return LoadedFamily(*standIn);
  static QMutex mutex;
  static QHash<QString, QString> installed;  // the name as stored → the database's family, or empty
  const QString wanted = Windows1252ToQString(name);
  QString family;
  {
    QMutexLocker lock(&mutex);
    auto it = installed.find(wanted);
    // Misses are cached too, as an empty family, so the database is searched only once per name;
    // an empty name never matches and goes to the fallback face.
    if (it == installed.end()) {
      QString found;
      if (!wanted.isEmpty())
        for (const QString& f : QFontDatabase::families())
          if (f.compare(wanted, Qt::CaseInsensitive) == 0) {
            found = f;
            break;
          }
      it = installed.insert(wanted, found);
    }
    family = *it;
  }
  return family.isEmpty() ? LoadedFamily(kOther) : family;
}

QFont BaseFont(const TIETextFont& f, int pixelSize) {
  QFont q(FamilyFor(f.Name));
  q.setPixelSize(pixelSize);
  q.setWeight((f.Style & fsBold) ? QFont::Bold : QFont::Normal);
  q.setItalic((f.Style & fsItalic) != 0);
  q.setUnderline((f.Style & fsUnderline) != 0);
  q.setStrikeOut((f.Style & fsStrikeOut) != 0);
  // Hinting and kerning are off so that a string laid out by Qt advances by the same per-character
  // widths that CharWidth measures one at a time.
  q.setHintingPreference(QFont::PreferNoHinting);
  q.setKerning(false);
  // Font merging is off in both cases so glyphs never come from another font; the non-antialiased
  // quality also turns antialiasing off.
  q.setStyleStrategy(f.Quality == kNonAntialiasedQuality
                         ? QFont::StyleStrategy(QFont::NoFontMerging | QFont::NoAntialias)
                         : QFont::NoFontMerging);
  return q;
}

}  // namespace

QString Windows1252ToQString(const std::string& text) {
  QString q;
  q.reserve(static_cast<qsizetype>(text.size()));
  for (unsigned char c : text) {
    // Conversion stops at the first zero byte; every other byte is mapped on its own through
    // Cp1252ToUnicode.
    if (c == 0) break;
    q.append(QChar(Cp1252ToUnicode(c)));
  }
  return q;
}

QString TIEQtTextCanvas::MappedFamily(const std::string& faceName) { return FamilyFor(faceName); }

int TIEQtTextCanvas::PixelSize(std::int64_t height) {
  if (height == 0) height = kDefaultFontHeight;
  // A negative height gives its magnitude; INT64_MIN is mapped to INT64_MAX because negating it
  // would overflow, and the result is kept within 1..kMaxPixelSize.
  const std::int64_t p = height == INT64_MIN ? INT64_MAX : (height < 0 ? -height : height);
  return static_cast<int>(std::clamp<std::int64_t>(p, 1, kMaxPixelSize));
}

QFont TIEQtTextCanvas::MakeFont(const TIETextFont& f) {
  int px = PixelSize(f.Height);
  if (f.Height > 0) {
    // A positive height asks for the cell: the pixel size whose ascent plus descent is it.
    const QFontMetrics fm(BaseFont(f, px));
    const int cell = fm.ascent() + fm.descent();
    if (cell > 0)
      px = static_cast<int>(std::clamp<std::int64_t>(
          textmath::Round64(static_cast<long double>(px) * px / cell), 1, kMaxPixelSize));
  }
  return BaseFont(f, px);
}

TIEQtTextCanvas::TIEQtTextCanvas(QPainter& painter) : p_(painter) {
  // The save is balanced by the destructor's restore; the clip found here is kept so SetClip can
  // always return to it.
  p_.save();
  hadClip_ = p_.hasClipping();
  if (hadClip_) baseClip_ = p_.clipRegion();
}

TIEQtTextCanvas::~TIEQtTextCanvas() { p_.restore(); }

// A font with its metrics; the advances are measured on first use (by any canvas: a race
// measures the same value twice).
struct TIEQtTextCanvas::Entry {
  QFont font;
  TIETextMetrics metrics;
  // -1 marks a width not measured yet. Each slot is a relaxed atomic, so concurrent readers see
  // either -1 or a finished width.
  mutable std::array<std::atomic<std::int32_t>, 256> advance;
  std::int32_t Advance(std::uint8_t ch) const {
    std::int32_t a = advance[ch].load(std::memory_order_relaxed);
    if (a < 0) {
      // A measured width is never negative, so once stored the slot is never measured again.
      a = std::max(0, QFontMetrics(font).horizontalAdvance(QChar(Cp1252ToUnicode(ch))));
      advance[ch].store(a, std::memory_order_relaxed);
    }
    return a;
  }
};

std::shared_ptr<const TIEQtTextCanvas::Entry> TIEQtTextCanvas::SharedEntry(const TIETextFont& f) {
  static QMutex mutex;
  static std::map<Key, std::shared_ptr<const Entry>> shared;
  Key key{f.Name, f.Height, f.Style, f.Quality};
  QMutexLocker lock(&mutex);
  auto it = shared.find(key);
  if (it != shared.end()) return it->second;
  // Clearing drops only the cache's references; entries held in a canvas's fonts_ stay alive until
  // that canvas goes.
  if (shared.size() >= kSharedFonts) shared.clear();  // canvases keep what they hold
  auto e = std::make_shared<Entry>();
  e->font = MakeFont(f);
  const QFontMetrics fm(e->font);
  e->metrics.Ascent = std::max(0, fm.ascent());
  e->metrics.Descent = std::max(0, fm.descent());
  e->metrics.Height = textmath::Sat32(std::int64_t(e->metrics.Ascent) + e->metrics.Descent);
  // Internal leading is the part of the cell above the pixel size, never below 0.
  e->metrics.InternalLeading = std::max(0, e->metrics.Height - e->font.pixelSize());
  for (auto& a : e->advance) a.store(-1, std::memory_order_relaxed);
  shared.emplace(std::move(key), e);
  return e;
}

const TIEQtTextCanvas::Entry& TIEQtTextCanvas::Current() {
  // The raw pointer stays valid because fonts_ holds a shared_ptr to every entry this canvas has
  // used.
  if (current_ && currentFont_ == Font) return *current_;
  Key key{Font.Name, Font.Height, Font.Style, Font.Quality};
  auto it = fonts_.find(key);
  if (it == fonts_.end()) it = fonts_.emplace(std::move(key), SharedEntry(Font)).first;
  current_ = it->second.get();
  currentFont_ = Font;
  return *current_;
}

std::int32_t TIEQtTextCanvas::CharWidth(std::uint8_t ch) { return Current().Advance(ch); }

TIETextMetrics TIEQtTextCanvas::Metrics() { return Current().metrics; }

void TIEQtTextCanvas::DrawChar(int x, int baselineY, std::uint8_t ch) {
  const Entry& e = Current();
  if (BrushStyle != bsClear) {
    const std::int32_t w = CharWidth(ch);
    // With a visible brush, the character cell is filled first: from the ascent above the
    // baseline, as wide as the advance and as tall as the cell.
    p_.fillRect(QRect(x, baselineY - e.metrics.Ascent, w, e.metrics.Height), ToQColor(BrushColor));
  }
  // The painter's font is set only when the entry changes, so drawing a run of characters in one
  // font does not reset it each time.
  if (painterFont_ != &e) {
    p_.setFont(e.font);
    painterFont_ = &e;
  }
  p_.setPen(ToQColor(FontColor));
  p_.drawText(QPoint(x, baselineY), QString(QChar(Cp1252ToUnicode(ch))));
}

void TIEQtTextCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 <= x1 || y2 <= y1) return;
  const bool aa = p_.testRenderHint(QPainter::Antialiasing);
  // Antialiasing is off while drawing so the fill and frame land on whole pixels; the caller's
  // setting is put back at the end.
  p_.setRenderHint(QPainter::Antialiasing, false);
  const QRect r = SpanRect(x1, y1, x2, y2);
  if (BrushStyle != bsClear) p_.fillRect(r, QBrush(ToQColor(BrushColor), ToQtBrush(BrushStyle)));
  if (PenStyle != psClear) {
    const double w = std::isfinite(PenWidth) && PenWidth >= 1 ? PenWidth : 1.0;
    QPen pen(ToQColor(PenColor), w, ToQtPen(PenStyle), Qt::SquareCap, Qt::MiterJoin);
    p_.setPen(pen);
    p_.setBrush(Qt::NoBrush);
    // The stroke's centre line is inset by half the pen width, so a pen of width w stays inside
    // the columns x1 .. x2 - 1.
    p_.drawRect(QRectF(x1 + w / 2, y1 + w / 2, std::max(0.0, r.width() - w), std::max(0.0, r.height() - w)));
  }
  p_.setRenderHint(QPainter::Antialiasing, aa);
}

void TIEQtTextCanvas::DrawString(int x, int y, const std::string& text, int escapement, TIETextAnchor anchor) {
  const Entry& e = Current();
  const QString s = Windows1252ToQString(text);
  p_.save();
  p_.setFont(e.font);
  p_.setPen(ToQColor(FontColor));
  p_.translate(x, y);
  // Escapement is in tenths of a degree and is negated because QPainter::rotate turns clockwise on
  // screen.
  if (escapement != 0) p_.rotate(-escapement / 10.0);
  if (anchor == TIETextAnchor::TopLeft) {
    // For a top-left anchor the baseline sits one ascent below y; otherwise the text is centred on
    // x at baseline y, so a width of 50 starts at -25.
    p_.drawText(QPoint(0, e.metrics.Ascent), s);
  } else {
    const std::int64_t w = TextWidth(text);
    p_.drawText(QPoint(textmath::Sat(-w / 2), 0), s);
  }
  p_.restore();
  // The restore above also resets the painter's font, so DrawChar must set it again.
  painterFont_ = nullptr;
}

void TIEQtTextCanvas::SetClip(const TIERect* r) {
  // Going back to the saved clip first keeps successive calls from narrowing each other; a null
  // rectangle leaves just that clip.
  if (hadClip_)
    p_.setClipRegion(baseClip_);
  else
    p_.setClipping(false);
  // The new rectangle is intersected with the saved clip, or replaces the clip when the painter
  // had none.
  if (r) p_.setClipRect(SpanRect(r->x1, r->y1, r->x2, r->y2), hadClip_ ? Qt::IntersectClip : Qt::ReplaceClip);
}
