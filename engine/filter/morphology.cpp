#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bandpool.h"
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
// Rows a band takes at the least, below which waking a worker costs more than the rows.
constexpr int kRowsPerBand = 16;

struct TMorphArea {
  int x1, y1, w, h;
};

// The rows a pass reads, as they were before the pass: a band's own rows are read from the
// bitmap before the band overwrites them, and the rows it reads beyond its ends (up to the
// radius beyond each), which other bands overwrite, from copies made before any band starts.
// Those rows all lie within the radius of a boundary between two bands, so one copy of the
// rows around every boundary serves both neighbours.
class TMorphSource {
 public:
  TMorphSource(const TIEBitmap& bmp, const TMorphArea& area, int radius, int bands)
      : bmp_(bmp), a_(area), bands_(bands), slot_(static_cast<std::size_t>(area.h), -1) {
    const int reach = radius >= 0 ? radius : 0;
    int copied = 0;
    for (int t = 1; t < bands_; ++t) {
      const int b = BandFirstRow(a_.h, bands_, t);
      for (int row = std::max(0, b - reach); row < std::min(a_.h, b + reach); ++row)
        if (slot_[static_cast<std::size_t>(row)] < 0) slot_[static_cast<std::size_t>(row)] = copied++;
    }
    rowBytes_ = static_cast<std::size_t>(bmp.RowLength());
    copies_.resize(static_cast<std::size_t>(copied) * rowBytes_);
  }

  // Takes the copies of the rows around the boundaries from the bitmap as it is now.
  void Refresh() {
    for (int row = 0; row < a_.h; ++row)
      if (const int s = slot_[static_cast<std::size_t>(row)]; s >= 0)
        std::memcpy(copies_.data() + static_cast<std::size_t>(s) * rowBytes_, bmp_.RowAddress(a_.y1 + row), rowBytes_);
  }

  // The bytes of area row `row` as they were when the pass began, for a band owning rows
  // first … end − 1.
  const std::uint8_t* Row(int row, int first, int end) const {
    if (row >= first && row < end) return bmp_.RowAddress(a_.y1 + row);
    return copies_.data() + static_cast<std::size_t>(slot_[static_cast<std::size_t>(row)]) * rowBytes_;
  }

 private:
  const TIEBitmap& bmp_;
  TMorphArea a_;
  int bands_;
  std::vector<int> slot_;  // where the copy of each area row is, −1 for none
  std::size_t rowBytes_ = 0;
  std::vector<std::uint8_t> copies_;
};

// One band's walk over its rows, with its own ring of row results.
class TMorphPass {
 public:
  TMorphPass(TIEBitmap& bmp, const TMorphArea& area, int radius, int first, int end)
      : bmp_(bmp), a_(area), r_(radius), first_(first), end_(end), colour_(bmp.PixelFormat() == ie24RGB) {
    if (first_ >= end_) return;
    ringRows_ = static_cast<int>(std::min<std::int64_t>(r_ >= 0 ? 2 * std::int64_t(r_) + 1 : 1, a_.h));
    const std::size_t cells = static_cast<std::size_t>(ringRows_) * static_cast<std::size_t>(a_.w);
    value_.resize(static_cast<std::size_t>(a_.w));
    rowBest_.resize(cells);
    rowCol_.resize(cells);
    if (colour_) pixels_.resize(cells);
    best_.resize(static_cast<std::size_t>(a_.w));
    winRow_.resize(static_cast<std::size_t>(a_.w));
    winCol_.resize(static_cast<std::size_t>(a_.w));
  }

  void Run(const TMorphSource& source, bool maximum, TIEBandRows& done) {
    maximum_ = maximum;
    source_ = &source;
    // The first row whose row results the band's first window needs.
    int ready = r_ >= 0 ? first_ - std::min(first_, r_) : first_;
    for (int y = first_; y < end_; ++y) {
      const int ys = r_ >= 0 ? y - std::min(y, r_) : y + 1;
      const int ye = r_ >= 0 ? y + std::min(a_.h - 1 - y, r_) : y;
      const int need = r_ >= 0 ? ye : y;
      while (ready <= need) LoadRow(ready++);
      SearchColumns(ys, ye);
      WriteRow(y);
      done.Done();
    }
  }

 private:
  std::size_t Slot(int row) const {
    return static_cast<std::size_t>(row % ringRows_) * static_cast<std::size_t>(a_.w);
  }

  // Takes row `row` of the area into the ring (original pixels) and finds, for every column,
  // the first column of its span holding the smallest value below 255.
  void LoadRow(int row) {
    const std::size_t base = Slot(row);
    std::int32_t* v = value_.data();
    const std::uint8_t* src = source_->Row(row, first_, end_);
    if (colour_) {
      TColorBGR* keep = pixels_.data() + base;
      std::memcpy(keep, reinterpret_cast<const TColorBGR*>(src) + a_.x1, static_cast<std::size_t>(a_.w) * sizeof(TColorBGR));
      for (int x = 0; x < a_.w; ++x) {
        const std::int32_t g = grey_(keep[x]);
        v[x] = maximum_ ? 255 - g : g;
      }
    } else {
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
  int first_, end_;
  bool maximum_ = false;
  bool colour_;
  int ringRows_ = 1;
  const TMorphSource* source_ = nullptr;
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
  // A band at least a window high keeps the rings of all bands together within about one ring
  // of the whole area, and the copies around the boundaries within one copy of it.
  const int windowRows = static_cast<int>(std::min<std::int64_t>(2 * std::int64_t(std::max(r, 0)) + 1, area.h));
  const int bands = RowBandCount(area.h, std::max(kRowsPerBand, windowRows));
  // Every buffer of both passes is taken before the first write: memory that runs out does so
  // before the picture has changed.
  TMorphSource source(bmp, area, r, bands);
  std::vector<TMorphPass> bandPasses;
  bandPasses.reserve(static_cast<std::size_t>(bands));
  for (int t = 0; t < bands; ++t)
    bandPasses.emplace_back(bmp, area, r, BandFirstRow(area.h, bands, t), BandFirstRow(area.h, bands, t + 1));
  for (std::size_t p = 0; p < passes.size(); ++p) {
    source.Refresh();
    const std::int64_t rowsBefore = static_cast<std::int64_t>(p) * area.h;
    ParallelBands(
        area.h, bands,
        [&](int first, int end, TIEBandRows& done) {
          if (first >= end) return;
          int t = 0;
          while (BandFirstRow(area.h, bands, t) != first || BandFirstRow(area.h, bands, t + 1) != end) ++t;
          bandPasses[static_cast<std::size_t>(t)].Run(source, passes[p], done);
        },
        progress.Active() ? TIERowsDoneFn([&](long long rowsDone) { report.RowsDone(rowsBefore + rowsDone); })
                          : TIERowsDoneFn{});
  }
  bmp.SetFull(false);
}
