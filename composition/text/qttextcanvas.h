// The text canvas on a QPainter. Fonts are mapped to faces every machine has the same way
// (the Liberation faces for the three metric-compatible core faces, DejaVu Sans for every
// other), hinting is off and kerning unused, so advances and metrics are the same everywhere.
// One QFont and one metrics record per distinct font, shared by every canvas of the process.
#pragma once

#include <QFont>
#include <QPainter>
#include <QRegion>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <tuple>

#include "text/textcanvas.h"

// A Windows-1252 text as Qt's string, up to its first NUL.
QString Windows1252ToQString(const std::string& text);

class TIEQtTextCanvas : public TIETextCanvas {
 public:
  // Draws through painter, whose state is restored when the canvas goes.
  explicit TIEQtTextCanvas(QPainter& painter);
  ~TIEQtTextCanvas() override;
  TIEQtTextCanvas(const TIEQtTextCanvas&) = delete;
  TIEQtTextCanvas& operator=(const TIEQtTextCanvas&) = delete;

  std::int32_t CharWidth(std::uint8_t ch) override;
  TIETextMetrics Metrics() override;
  void DrawChar(int x, int baselineY, std::uint8_t ch) override;
  void Rectangle(int x1, int y1, int x2, int y2) override;
  void DrawString(int x, int y, const std::string& text, int escapement, TIETextAnchor anchor) override;
  void SetClip(const TIERect* r) override;

  // The distinct fonts this canvas has used.
  int FontsMade() const { return static_cast<int>(fonts_.size()); }
  // Fonts kept for all canvases; beyond it the shared store starts afresh.
  static constexpr std::size_t kSharedFonts = 512;

  // The face a font name is drawn in, loaded and checked; and the QFont of a font.
  static QString MappedFamily(const std::string& faceName);
  static QFont MakeFont(const TIETextFont& f);
  // The largest pixel size drawn; larger requests are drawn at it.
  static constexpr int kMaxPixelSize = 16000;  // the font engine keeps metrics below 16384
  static int PixelSize(std::int64_t height);

 private:
  struct Entry;
  const Entry& Current();
  static std::shared_ptr<const Entry> SharedEntry(const TIETextFont& f);

  QPainter& p_;
  bool hadClip_ = false;
  QRegion baseClip_;
  using Key = std::tuple<std::string, std::int64_t, std::uint8_t, std::uint8_t>;
  std::map<Key, std::shared_ptr<const Entry>> fonts_;
  const Entry* current_ = nullptr;
  TIETextFont currentFont_;
  const Entry* painterFont_ = nullptr;
};
