// Small bitmaps and a fake editing view for the filter tests.
#pragma once

#include "../fakeview.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "proc/iemask.h"
#include "proc/ieview.h"

namespace filter_test {

// An ie24RGB bitmap whose pixel (x, y) is c(x, y).
inline std::unique_ptr<TIEBitmap> Make24(int w, int h, const std::function<TColorBGR(int, int)>& c) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieInMemory);
  b->Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->Row<TColorBGR>(y)[x] = c(x, y);
  return b;
}

inline TColorBGR Grey(int v) {
  const auto b = static_cast<std::uint8_t>(v);
  return {b, b, b};
}

// An ie24RGB bitmap of grey triples, rows given top to bottom.
inline std::unique_ptr<TIEBitmap> Grey24(const std::vector<std::vector<int>>& rows) {
  return Make24(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
                [&](int x, int y) { return Grey(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]); });
}

// The red channel of every pixel, rows top to bottom (the grey fixtures keep three equal bytes).
inline std::vector<std::vector<int>> Reds(const TIEBitmap& b) {
  std::vector<std::vector<int>> out(static_cast<std::size_t>(b.Height()));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out[static_cast<std::size_t>(y)].push_back(b.Row<TColorBGR>(y)[x].r);
  return out;
}

inline std::unique_ptr<TIEBitmap> Make8(const std::vector<std::vector<int>>& rows) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieInMemory);
  b->Allocate(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), ie8g);
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x)
      b->RowAddress(y)[x] = static_cast<std::uint8_t>(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
  return b;
}

inline std::vector<std::vector<int>> Bytes(const TIEBitmap& b) {
  std::vector<std::vector<int>> out(static_cast<std::size_t>(b.Height()));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out[static_cast<std::size_t>(y)].push_back(b.RowAddress(y)[x]);
  return out;
}

// ie1g from rows of '#' (set) and '.' (clear), and back.
inline std::unique_ptr<TIEBitmap> Make1(const std::vector<const char*>& rows) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieInMemory);
  const int w = static_cast<int>(std::char_traits<char>::length(rows[0]));
  b->Allocate(w, static_cast<int>(rows.size()), ie1g);
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < w; ++x) b->SetBitPixel(x, y, rows[static_cast<std::size_t>(y)][x] == '#');
  return b;
}

inline std::vector<std::string> Bits(const TIEBitmap& b) {
  std::vector<std::string> out;
  for (int y = 0; y < b.Height(); ++y) {
    std::string s;
    for (int x = 0; x < b.Width(); ++x) s += b.BitPixel(x, y) ? '#' : '.';
    out.push_back(s);
  }
  return out;
}

using ::TFakeView;

}  // namespace filter_test
