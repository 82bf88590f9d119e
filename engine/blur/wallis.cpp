#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "adjust/hslhsv.h"
#include "blur/blur.h"
#include "core/bandpool.h"
#include "core/outofmemory.h"

namespace {

// The picture seen on a grid 15 pixels larger on every side, its edge pixels repeating.
constexpr int kGridBorder = 15;

inline int GridToPicture(int v, int size) { return std::clamp(v - kGridBorder, 0, size - 1); }

// Grid rows a band moves its column sums down by in one go: the sums of every column for
// these rows are laid aside (32 bytes a column and row), then the rows are processed from
// them. Few enough that what is laid aside stays in the core's own cache.
constexpr int kChunkRows = 8;

// The luminance (max + min) / 2 of the channels over 255 depends on the (max, min) pair of
// bytes alone, and the 32896 pairs give only 835 distinct doubles. Each pixel keeps the index
// of its value (2 bytes), and the values fit the first-level cache, where the window sums
// look them up twice a pixel.
struct TLuminances {
  std::vector<double> values;              // ascending
  std::vector<std::uint16_t> indexOfPair;  // max << 8 | min
};

const TLuminances& Luminances() {
  static const TLuminances table = [] {
    TLuminances t;
    auto lum = [](int hi, int lo) {
      double h, s, l;
      RGBToHSL(TColorBGR{static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(hi)}, h, s, l);
      return l;
    };
    for (int hi = 0; hi < 256; ++hi)
      for (int lo = 0; lo <= hi; ++lo) t.values.push_back(lum(hi, lo));
    std::sort(t.values.begin(), t.values.end());
    t.values.erase(std::unique(t.values.begin(), t.values.end()), t.values.end());
    t.indexOfPair.assign(65536, 0);
    for (int hi = 0; hi < 256; ++hi)
      for (int lo = 0; lo <= hi; ++lo)
        t.indexOfPair[static_cast<std::size_t>(hi << 8 | lo)] = static_cast<std::uint16_t>(
            std::lower_bound(t.values.begin(), t.values.end(), lum(hi, lo)) - t.values.begin());
    return t;
  }();
  return table;
}

// A column's sums of the luminances and of their squares over the window's rows.
struct TColumnSums {
  long double sum, sq;
};

// The filter's constants, each step of the per-pixel formula that depends on them alone
// taken once (the same operation, so the same bits).
struct TWallisWeights {
  long double area, smax, A, sd, gainTimesSd, oneMinusR, rTimesMean;
};

// One processed grid row: the window sums along the row from its column sums c, and the
// picture pixels of the grid columns first … last worked out from them (px = x − 15).
template <bool binarize>
void ProcessRow(const TColumnSums* c, int wx, int hx, int first, int last, const TWallisWeights& weights,
                const double* L, const std::uint16_t* own, TColorBGR* row) {
  const TWallisWeights w = weights;  // locals: stores to the picture cannot touch them
  long double sum = 0, sq = 0;
  for (int x = 0; x < wx; ++x) {
    sum += c[x].sum;
    sq += c[x].sq;
  }
  auto slide = [&](int x) {
    const TColumnSums& in = c[x - hx + wx];
    const TColumnSums& out = c[x - hx];
    sum += in.sum;
    sum -= out.sum;
    sq += in.sq;
    sq -= out.sq;
  };
  for (int x = hx; x < first; ++x) slide(x);
  for (int x = first;; ++x) {
    const int px = x - kGridBorder;
    const long double m = sum / w.area;
    long double s = std::sqrt(sq / w.area - m * m + 1.0L);
    if (s > w.smax) s = w.smax;
    const long double g = w.gainTimesSd / (w.A * s + w.sd + 0.00001L);
    long double l = (L[own[px]] - m) * g + w.oneMinusR * m + w.rTimesMean;
    l = std::clamp(l, 0.0L, 1.0L);
    if constexpr (binarize) {
      row[px] = l > 0.5L ? TColorBGR{255, 255, 255} : TColorBGR{0, 0, 0};
    } else {
      double hue, sat, lum0;
      RGBToHSLInline(row[px], hue, sat, lum0);
      row[px] = HSLToRGBInline(hue, sat, static_cast<double>(l));
    }
    if (x == last) break;
    slide(x);
  }
}

// The column sums of the grid columns first … end − 1 moved down `rows` rows: laid row k
// gets the sums before the move at row k (when laying aside), and `columns` ends with the
// sums after the last row. Each column is walked down on its own, its sums kept in registers,
// two columns side by side so that the two chains of additions overlap.
template <bool layAside>
void MoveColumnsDown(TColumnSums* columns, TColumnSums* laid, std::size_t stride, int rows, int first, int end,
                     const int* pictureColumn, const std::uint16_t* const* leaving,
                     const std::uint16_t* const* entering, const double* L) {
  int x = first;
  for (; x + 1 < end; x += 2) {
    const int p0 = pictureColumn[x], p1 = pictureColumn[x + 1];
    long double s0 = columns[x].sum, q0 = columns[x].sq, s1 = columns[x + 1].sum, q1 = columns[x + 1].sq;
    TColumnSums* out = layAside ? laid + x : nullptr;
    for (int k = 0; k < rows; ++k, out += layAside ? stride : 0) {
      if constexpr (layAside) {
        out[0].sum = s0;
        out[0].sq = q0;
        out[1].sum = s1;
        out[1].sq = q1;
      }
      const long double leave0 = L[leaving[k][p0]], enter0 = L[entering[k][p0]];
      const long double leave1 = L[leaving[k][p1]], enter1 = L[entering[k][p1]];
      s0 -= leave0;
      s0 += enter0;
      q0 -= leave0 * leave0;
      q0 += enter0 * enter0;
      s1 -= leave1;
      s1 += enter1;
      q1 -= leave1 * leave1;
      q1 += enter1 * enter1;
    }
    columns[x] = {s0, q0};
    columns[x + 1] = {s1, q1};
  }
  for (; x < end; ++x) {
    const int p = pictureColumn[x];
    long double s = columns[x].sum, q = columns[x].sq;
    TColumnSums* out = layAside ? laid + x : nullptr;
    for (int k = 0; k < rows; ++k, out += layAside ? stride : 0) {
      if constexpr (layAside) {
        out->sum = s;
        out->sq = q;
      }
      const long double leave = L[leaving[k][p]], enter = L[entering[k][p]];
      s -= leave;
      s += enter;
      q -= leave * leave;
      q += enter * enter;
    }
    columns[x] = {s, q};
  }
}

}  // namespace

void WallisFilterBitmap(TIEBitmap& bmp, int windowWidth, int windowHeight, int mean, int deviation, int gain,
                        int meanWeight, int deviationLimit, bool binarize, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty()) return;
  const int W = bmp.Width(), H = bmp.Height();
  const int lastX = W + 2 * kGridBorder - 1, lastY = H + 2 * kGridBorder - 1;
  const std::int64_t base = std::min(lastX, lastY);
  // Trunc(per cent / 100 × base), at least 21.
  const int wx = static_cast<int>(std::clamp<std::int64_t>(windowWidth * base / 100, 21, 1 << 30));
  const int wy = static_cast<int>(std::clamp<std::int64_t>(windowHeight * base / 100, 21, 1 << 30));
  const int hx = (wx + 1) / 2, hy = (wy + 1) / 2;
  const long double md = mean / 100.0L, sd = 3.0L * deviation / 100, A = gain, r = meanWeight / 100.0L;
  const long double smax = 6.0L * deviationLimit / 100;
  const long double area = static_cast<long double>(wx) * wy;
  const TColorBGR white{255, 255, 255};
  auto report = [&](int y) {
    if (progress.Active()) progress.Report(static_cast<int>(static_cast<std::int64_t>(y) * 100 / (H + 30)) + 1);
  };

  // The grid rows processed are firstRow … lastRow, and in each its columns hx … lastProcessed.
  // Grid rows and columns beyond the picture's edges fold onto its edge rows and columns, and
  // of all the grid pixels that land on one picture pixel the last one written is the one that
  // shows. Only that one is worked out: then every picture pixel is read and written once, in
  // place, and any row may be done by any thread. The grid column after the last picture
  // column is the grid's last, never processed, so the picture's last column keeps its pixels.
  const int firstRow = hy, lastRow = lastY - hy, processed = lastRow - firstRow + 1;
  const int lastProcessed = lastX - hx;
  const int firstComputed = std::max(hx, kGridBorder), lastComputed = std::min(lastProcessed, W + kGridBorder - 2);
  auto lastWriterOfItsRow = [&](int y) { return y == lastRow || GridToPicture(y + 1, H) != GridToPicture(y, H); };

  // All the memory first: the picture is written in place.
  const TLuminances& lum = Luminances();
  const double* L = lum.values.data();
  std::unique_ptr<std::uint16_t[]> index;
  // The processed rows go in bands, several for each thread so that a thread the system holds
  // back leaves its bands to the others; each band starts from the column sums at its first
  // row and lays the sums of a few rows at a time aside (at most 48 bands, so that on a machine
  // of many cores what they lay aside stays a small part of the picture's size).
  const int bands = processed > 0 ? std::min({processed, 3 * RowBandCount(processed, 8), 48}) : 0;
  const int rowsAside = std::min(processed, kChunkRows);
  const std::size_t stride = static_cast<std::size_t>(lastX);
  std::vector<TColumnSums> columns;
  std::unique_ptr<TColumnSums[]> bandSums, laid;  // written before they are read
  std::vector<int> pictureColumn;
  std::vector<const std::uint16_t*> leaving, entering;  // the index rows of each processed row's move
  if (processed > 0) {
    pictureColumn = ScratchBuffer<int>(static_cast<std::size_t>(lastX));
    for (int x = 0; x < lastX; ++x) pictureColumn[static_cast<std::size_t>(x)] = GridToPicture(x, W);
    index = ScratchArray<std::uint16_t>(static_cast<std::int64_t>(W) * H);
    columns = ScratchBuffer<TColumnSums>(static_cast<std::size_t>(lastX));
    bandSums = ScratchArray<TColumnSums>(static_cast<std::int64_t>(bands) * lastX);
    laid = ScratchArray<TColumnSums>(static_cast<std::int64_t>(bands) * rowsAside * lastX);
    leaving = ScratchBuffer<const std::uint16_t*>(static_cast<std::size_t>(processed));
    entering = ScratchBuffer<const std::uint16_t*>(static_cast<std::size_t>(processed));
    // The luminance index of every pixel, taken before any pixel is written.
    const std::vector<std::uint16_t>& ofPair = lum.indexOfPair;
    ParallelRows(H, 16, [&](int first, int end, TIEBandRows& rows) {
      for (int y = first; y < end; ++y) {
        const TColorBGR* row = bmp.Row<TColorBGR>(y);
        std::uint16_t* p = index.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
        for (int x = 0; x < W; ++x) {
          const TColorBGR c = row[x];
          const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
          p[x] = ofPair[static_cast<std::size_t>(hi << 8 | lo)];
        }
        rows.Done();
      }
    });
  }
  auto indexRow = [&](int gy) { return index.get() + static_cast<std::size_t>(GridToPicture(gy, H)) * static_cast<std::size_t>(W); };
  for (int k = 0; k < processed; ++k) {
    leaving[static_cast<std::size_t>(k)] = indexRow(firstRow + k - hy);
    entering[static_cast<std::size_t>(k)] = indexRow(firstRow + k - hy + wy);
  }

  // Rows the processing does not reach, and in the rows it does the pixels it leaves, keep the
  // picture's own pixels, or turn white when binarizing.
  const int firstWritten = GridToPicture(firstRow, H), lastWritten = GridToPicture(lastRow, H);
  const int firstComputedPx = firstComputed - kGridBorder, lastComputedPx = lastComputed - kGridBorder;
  if (binarize) {
    for (int y = 0; y < H; ++y) {
      TColorBGR* o = bmp.Row<TColorBGR>(y);
      const bool rowProcessed = processed > 0 && y >= firstWritten && y <= lastWritten;
      for (int x = 0; x < W; ++x)
        if (!rowProcessed || x < firstComputedPx || x > lastComputedPx) o[x] = white;
    }
  }

  for (int y = 0; y < std::min(firstRow, lastY + 1); ++y) report(y);
  if (processed > 0) {
    // Every column's sums over the window's first rows, each in the order of its rows; the
    // columns are independent, so they are banded across.
    ParallelRows(lastX, 64, [&](int first, int end, TIEBandRows& rows) {
      for (int y = 0; y < wy; ++y) {
        const std::uint16_t* in = indexRow(y);
        for (int x = first; x < end; ++x) {
          TColumnSums& c = columns[static_cast<std::size_t>(x)];
          const long double v = L[in[pictureColumn[static_cast<std::size_t>(x)]]];
          c.sum += v;
          c.sq += v * v;
        }
      }
      rows.Done(end - first);
    });

    const TWallisWeights weights{area, smax, A, sd, A * sd, 1 - r, r * md};
    auto processRow = [&](int y, const TColumnSums* c) {
      if (firstComputed > lastComputed) return;
      const int py = GridToPicture(y, H);
      TColorBGR* row = bmp.Row<TColorBGR>(py);
      const std::uint16_t* own = index.get() + static_cast<std::size_t>(py) * static_cast<std::size_t>(W);
      if (binarize) ProcessRow<true>(c, wx, hx, firstComputed, lastComputed, weights, L, own, row);
      else ProcessRow<false>(c, wx, hx, firstComputed, lastComputed, weights, L, own, row);
    };

    // The column sums move down one grid row at a time, each column by the very additions and
    // subtractions of a walk down the whole grid, so any band count gives the same bits. The
    // sums every band starts from are found first, across the columns: a walk down the grid
    // that stops at each band's first row.
    auto bandFirst = [&](int t) { return BandFirstRow(processed, bands, t); };  // from firstRow
    const int columnBands = std::min(lastX, 2 * RowBandCount(lastX, 256));
    ParallelBands(columnBands, columnBands, [&](int first, int end, TIEBandRows& rows) {
      for (int t = first; t < end; ++t) {
        const int x0 = BandFirstRow(lastX, columnBands, t), x1 = BandFirstRow(lastX, columnBands, t + 1);
        for (int b = 0; b < bands; ++b) {
          if (b > 0)
            MoveColumnsDown<false>(columns.data(), nullptr, stride, bandFirst(b) - bandFirst(b - 1), x0, x1,
                                   pictureColumn.data(), leaving.data() + bandFirst(b - 1),
                                   entering.data() + bandFirst(b - 1), L);
          std::copy(columns.begin() + x0, columns.begin() + x1, bandSums.get() + static_cast<std::size_t>(b) * stride + x0);
        }
        rows.Done();
      }
    });
    ParallelBands(
        bands, bands,
        [&](int first, int end, TIEBandRows& rows) {
          for (int b = first; b < end; ++b) {
            TColumnSums* sums = bandSums.get() + static_cast<std::size_t>(b) * stride;
            TColumnSums* aside = laid.get() + static_cast<std::size_t>(b) * static_cast<std::size_t>(rowsAside) * stride;
            for (int k0 = bandFirst(b); k0 < bandFirst(b + 1); k0 += rowsAside) {
              const int n = std::min(rowsAside, bandFirst(b + 1) - k0);
              MoveColumnsDown<true>(sums, aside, stride, n, 0, lastX, pictureColumn.data(), leaving.data() + k0,
                                    entering.data() + k0, L);
              for (int k = 0; k < n; ++k) {
                const int y = firstRow + k0 + k;
                if (lastWriterOfItsRow(y)) processRow(y, aside + static_cast<std::size_t>(k) * stride);
                rows.Done();
              }
            }
          }
        },
        progress.Active() ? TIERowsDoneFn([&](long long done) { report(firstRow + static_cast<int>(done) - 1); })
                          : TIERowsDoneFn());
  }
  for (int y = std::max(firstRow, lastRow + 1); y <= lastY; ++y) report(y);
  bmp.SetFull(false);  // as any rewrite of the pixels says
}
