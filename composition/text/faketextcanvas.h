// A text canvas with fixed metrics, for exact layout checks: every font of pixel size p (the
// magnitude of its height, 11 for 0) advances p / 2 a character (one more when bold), rises
// p above the baseline and falls p / 4 below it, with p / 4 of internal leading. A face may
// get metrics of its own, and single characters their own advance. It remembers what it drew.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "text/textcanvas.h"

struct TIEFakeFontMetrics {
  std::int32_t Advance = 0, Ascent = 0, Descent = 0, InternalLeading = 0;
  std::map<std::uint8_t, std::int32_t> Advances;  // characters that differ from Advance
};

class TIEFakeTextCanvas : public TIETextCanvas {
 public:
  struct Drawn {
    enum Kind { Char, Rect, String } kind = Char;
    int x = 0, y = 0, x2 = 0, y2 = 0;  // Char/String: the point; Rect: the corners
    std::uint8_t ch = 0;
    std::string text;
    int escapement = 0;
    TIETextAnchor anchor = TIETextAnchor::TopLeft;
    TIETextFont font;
    TColor fontColor = 0, brushColor = 0, penColor = 0;
    std::uint8_t brushStyle = 0, penStyle = 0;
    std::optional<TIERect> clip;
  };

  // Faces with metrics of their own, by name; every size of the face uses them.
  std::map<std::string, TIEFakeFontMetrics> Faces;
  std::vector<Drawn> drawn;
  std::optional<TIERect> clip;
  int measures = 0;  // calls of CharWidth and Metrics

  static std::int64_t PixelSize(std::int64_t height) {
    if (height == 0) height = kDefaultFontHeight;
    if (height == std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::max();
    return height < 0 ? -height : height;
  }
  static std::int32_t Clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::int32_t>::max()));
  }

  TIEFakeFontMetrics FontMetrics(const TIETextFont& f) const {
    auto it = Faces.find(f.Name);
    if (it != Faces.end()) return it->second;
    const std::int64_t p = PixelSize(f.Height);
    TIEFakeFontMetrics m;
    m.Advance = Clamp32(p / 2 + ((f.Style & fsBold) ? 1 : 0));
    m.Ascent = Clamp32(p);
    m.Descent = Clamp32(p / 4);
    m.InternalLeading = Clamp32(p / 4);
    return m;
  }

  std::int32_t CharWidth(std::uint8_t ch) override {
    ++measures;
    const TIEFakeFontMetrics m = FontMetrics(Font);
    auto it = m.Advances.find(ch);
    return it != m.Advances.end() ? it->second : m.Advance;
  }
  TIETextMetrics Metrics() override {
    ++measures;
    const TIEFakeFontMetrics m = FontMetrics(Font);
    TIETextMetrics t;
    t.Ascent = m.Ascent;
    t.Descent = m.Descent;
    t.Height = Clamp32(std::int64_t(m.Ascent) + m.Descent);
    t.InternalLeading = m.InternalLeading;
    return t;
  }
  void DrawChar(int x, int baselineY, std::uint8_t ch) override {
    Drawn d = Snapshot(Drawn::Char);
    d.x = x;
    d.y = baselineY;
    d.ch = ch;
    drawn.push_back(d);
  }
  void Rectangle(int x1, int y1, int x2, int y2) override {
    Drawn d = Snapshot(Drawn::Rect);
    d.x = x1;
    d.y = y1;
    d.x2 = x2;
    d.y2 = y2;
    drawn.push_back(d);
  }
  void DrawString(int x, int y, const std::string& text, int escapement, TIETextAnchor anchor) override {
    Drawn d = Snapshot(Drawn::String);
    d.x = x;
    d.y = y;
    d.text = text;
    d.escapement = escapement;
    d.anchor = anchor;
    drawn.push_back(d);
  }
  void SetClip(const TIERect* r) override {
    if (r)
      clip = *r;
    else
      clip.reset();
  }

  // The characters drawn, in order (spaces included).
  std::vector<Drawn> Chars() const {
    std::vector<Drawn> v;
    for (const Drawn& d : drawn)
      if (d.kind == Drawn::Char) v.push_back(d);
    return v;
  }
  // The drawn characters joined, one line feed where the baseline changes.
  std::string Lines() const {
    std::string s;
    std::optional<int> y;
    for (const Drawn& d : drawn) {
      if (d.kind != Drawn::Char) continue;
      if (y && *y != d.y) s += '\n';
      y = d.y;
      s += static_cast<char>(d.ch);
    }
    return s;
  }

 private:
  Drawn Snapshot(Drawn::Kind k) const {
    Drawn d;
    d.kind = k;
    d.font = Font;
    d.fontColor = FontColor;
    d.brushColor = BrushColor;
    d.brushStyle = BrushStyle;
    d.penColor = PenColor;
    d.penStyle = PenStyle;
    d.clip = clip;
    return d;
  }
};
