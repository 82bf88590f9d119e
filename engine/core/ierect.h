// The one rectangle of the engine: half-open, columns x1 .. x2 - 1 and rows y1 .. y2 - 1.
// The boxes that the program keeps inclusive (the selection's bounding box, FillArea, the
// mask) convert at their edges with FromInclusive and LastX/LastY; everything in between
// speaks half-open.
#pragma once

#include <climits>
#include <cstdint>

struct TIERect {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  // The box (x1, y1)..(x2, y2) with both corners inside; an inclusive end at INT_MAX
  // stays at INT_MAX rather than wrapping.
  static constexpr TIERect FromInclusive(int x1, int y1, int x2, int y2) {
    return TIERect{x1, y1, x2 == INT_MAX ? INT_MAX : x2 + 1, y2 == INT_MAX ? INT_MAX : y2 + 1};
  }
  static constexpr TIERect Sized(int width, int height) { return TIERect{0, 0, width, height}; }

  constexpr bool IsEmpty() const { return x2 <= x1 || y2 <= y1; }
  // Sizes in 64 bits: corners far apart do not overflow. Zero for an empty rectangle.
  constexpr std::int64_t Width() const { return x2 > x1 ? std::int64_t(x2) - x1 : 0; }
  constexpr std::int64_t Height() const { return y2 > y1 ? std::int64_t(y2) - y1 : 0; }
  // The inclusive corners, for the boxes that are kept that way.
  constexpr int LastX() const { return x2 - 1; }
  constexpr int LastY() const { return y2 - 1; }
  constexpr bool Contains(int x, int y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }

  constexpr TIERect Intersected(const TIERect& o) const {
    return TIERect{x1 > o.x1 ? x1 : o.x1, y1 > o.y1 ? y1 : o.y1, x2 < o.x2 ? x2 : o.x2, y2 < o.y2 ? y2 : o.y2};
  }
  // Clipped to a raster of width × height; an empty result may have x2 < x1.
  constexpr TIERect ClippedTo(int width, int height) const { return Intersected(Sized(width, height)); }
  template <class Bitmap>
  constexpr TIERect ClippedTo(const Bitmap& b) const { return ClippedTo(b.Width(), b.Height()); }
  constexpr TIERect Offset(int dx, int dy) const { return TIERect{x1 + dx, y1 + dy, x2 + dx, y2 + dy}; }
  constexpr bool operator==(const TIERect&) const = default;
};
