#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bits.h"
#include "filter/filters.h"
#include "core/ierect.h"
#include "core/greyweights.h"
#include "core/rowprogress.h"

// The maximum and the minimum search the same square window in the same order and keep the
// first pixel that beats the best so far strictly. A maximum over grey g is a minimum over
// 255 − g with the same ties, so both run as one minimum search.
//
// The window is a rectangle, so the search splits: each row of the area first finds, for
// every column, the first column of its window span holding the smallest value; the output
// pixel then takes the first of those rows holding the smallest value. Scanning rows top to
// bottom and columns left to right with strict comparisons keeps the pixel met first, which
// is what the whole-window scan keeps. Row results and copies of the original rows are kept
// in a ring of 2 × radius + 1 rows, filled before any of those rows is overwritten.

namespace {


constexpr int kNoWinner = -1;

struct TMorphArea {
  int x1, y1, w, h;
};

class TMorphPass {
 public:
  TMorphPass(TIEBitmap& bmp, const TMorphArea& area, int radius)
      : bmp_(bmp), a_(area), r_(radius), colour_(bmp.PixelFormat() == ie24RGB) {
    ringRows_ = static_cast<int>(std::min<std::int64_t>(r_ >= 0 ? 2 * std::int64_t(r_) + 1 : 1, a_.h));
    const std::size_t cells = static_cast<std::size_t>(ringRows_) * static_cast<std::size_t>(a_.w);
    value_.resize(cells);
    rowBest_.resize(cells);
    rowCol_.resize(cells);
    if (colour_) pixels_.resize(cells);
    best_.resize(static_cast<std::size_t>(a_.w));
    winRow_.resize(static_cast<std::size_t>(a_.w));
    winCol_.resize(static_cast<std::size_t>(a_.w));
  }

  void Run(TIERowProgress& report, std::int64_t rowsBefore, bool maximum) {
    maximum_ = maximum;
    int ready = 0;  // rows of the area whose row results are in the ring
    for (int y = 0; y < a_.h; ++y) {
      const int ys = r_ >= 0 ? y - std::min(y, r_) : y + 1;
      const int ye = r_ >= 0 ? y + std::min(a_.h - 1 - y, r_) : y;
      const int need = r_ >= 0 ? ye : y;
      while (ready <= need) LoadRow(ready++);
      SearchColumns(ys, ye);
      WriteRow(y);
      report.RowsDone(rowsBefore + (y + 1));
    }
  }

 private:
  std::size_t Slot(int row) const {
    return static_cast<std::size_t>(row % ringRows_) * static_cast<std::size_t>(a_.w);
  }

  // Takes row `row` of the area into the ring (values and original pixels) and finds, for
  // every column, the first column of its span holding the smallest value below 255.
  void LoadRow(int row) {
    const std::size_t base = Slot(row);
    std::int32_t* v = value_.data() + base;
    const int by = a_.y1 + row;
    if (colour_) {
      const TColorBGR* src = bmp_.Row<TColorBGR>(by) + a_.x1;
      TColorBGR* keep = pixels_.data() + base;
      std::memcpy(keep, src, static_cast<std::size_t>(a_.w) * sizeof(TColorBGR));
      for (int x = 0; x < a_.w; ++x) {
        const std::int32_t g = grey_(keep[x]);
        v[x] = maximum_ ? 255 - g : g;
      }
    } else {
      const std::uint8_t* src = bmp_.RowAddress(by);
      for (int x = 0; x < a_.w; ++x) {
        const std::int32_t g = RowBitIsSet(src, a_.x1 + x) ? 255 : 0;
        v[x] = maximum_ ? 255 - g : g;
      }
    }
    std::int32_t* best = rowBest_.data() + base;
    std::int32_t* col = rowCol_.data() + base;
    for (int x = 0; x < a_.w; ++x) {
      std::int32_t b = 255;
      std::int32_t c = kNoWinner;
      if (r_ >= 0) {
        const int xs = x - std::min(x, r_), xe = x + std::min(a_.w - 1 - x, r_);
        for (int xx = xs; xx <= xe; ++xx)
          if (v[xx] < b) {
            b = v[xx];
            c = xx;
          }
      }
      best[x] = b;
      col[x] = c;
    }
  }

  // For every column: the first row of ys..ye whose row result is the smallest below 255.
  void SearchColumns(int ys, int ye) {
    std::int32_t* __restrict best = best_.data();
    std::int32_t* __restrict wrow = winRow_.data();
    std::int32_t* __restrict wcol = winCol_.data();
    const int w = a_.w;
    for (int x = 0; x < w; ++x) {
      best[x] = 255;
      wrow[x] = kNoWinner;
      wcol[x] = kNoWinner;
    }
    for (int row = ys; row <= ye; ++row) {
      const std::int32_t* __restrict rb = rowBest_.data() + Slot(row);
      const std::int32_t* __restrict rc = rowCol_.data() + Slot(row);
      for (int x = 0; x < w; ++x) {
        const bool better = rb[x] < best[x];
        best[x] = better ? rb[x] : best[x];
        wrow[x] = better ? row : wrow[x];
        wcol[x] = better ? rc[x] : wcol[x];
      }
    }
  }

  // Writes the kept pixels of area row y; a pixel without a winner keeps itself.
  void WriteRow(int y) {
    const int by = a_.y1 + y;
    if (colour_) {
      TColorBGR* dst = bmp_.Row<TColorBGR>(by) + a_.x1;
      for (int x = 0; x < a_.w; ++x)
        if (winRow_[x] != kNoWinner) dst[x] = pixels_[Slot(winRow_[x]) + static_cast<std::size_t>(winCol_[x])];
    } else {
      std::uint8_t* dst = bmp_.RowAddress(by);
      for (int x = 0; x < a_.w; ++x) {
        if (winRow_[x] == kNoWinner) continue;
        const std::int32_t kept = maximum_ ? 255 - best_[x] : best_[x];
        SetRowBit(dst, a_.x1 + x, kept == 255);
      }
    }
  }

  TIEBitmap& bmp_;
  TMorphArea a_;
  int r_;
  bool maximum_ = false;
  bool colour_;
  int ringRows_ = 1;
  TIEGreyWeights grey_;
  std::vector<std::int32_t> value_, rowBest_, rowCol_;
  std::vector<TColorBGR> pixels_;
  std::vector<std::int32_t> best_, winRow_, winCol_;
};

}  // namespace

void MorphologyFilter(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int radius, int operation,
                      const TIEProgressRec& progress) {
  if (bmp.IsEmpty() || (bmp.PixelFormat() != ie24RGB && bmp.PixelFormat() != ie1g)) return;
  if (operation < 0 || operation > 3) return;
  const TIERect clip = TIERect{x1, y1, x2, y2}.ClippedTo(bmp);
  if (clip.IsEmpty()) return;
  const TMorphArea area{clip.x1, clip.y1, static_cast<int>(clip.Width()), static_cast<int>(clip.Height())};
  // A window wider than the area is the area itself once clamped; a negative radius leaves
  // the window empty, so every pixel keeps itself.
  const int r = std::clamp(radius, -1, std::max(area.w, area.h) - 1);
  // true: maximum, false: minimum, in the order they run.
  std::vector<bool> passes;
  switch (operation) {
    case 0: passes = {true}; break;
    case 1: passes = {false}; break;
    case 2: passes = {false, true}; break;
    default: passes = {true, false}; break;
  }
  // Rows done count on through the passes, which share one scale.
  TIERowProgress report(progress, TIEProgressScale::PastLastRow(area.h, static_cast<int>(passes.size())));
  // One set of buffers serves both passes, taken before the first write: memory that runs out
  // does so before the picture has changed.
  TMorphPass pass(bmp, area, r);
  for (std::size_t p = 0; p < passes.size(); ++p) pass.Run(report, static_cast<std::int64_t>(p) * area.h, passes[p]);
  bmp.SetFull(false);
}
