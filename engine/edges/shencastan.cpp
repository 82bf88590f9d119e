#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/bandpool.h"
#include "core/greyweights.h"
#include "core/outofmemory.h"
#include "edges/edges.h"
#include "core/exactmath.h"

namespace {

using ie_detail::kEmbed;
using ie_detail::kInteriorFrom;

constexpr int kMinBandRows = 64;

// A plain raster of the embedded size, left uninitialised: every pass writes whole rows
// before any reads them.
template <class T>
struct TPlane {
  int rows = 0, cols = 0;
  std::unique_ptr<T[]> data;
  TPlane(int r, int c) : rows(r), cols(c), data(ScratchArray<T>(static_cast<std::int64_t>(r) * c)) {}
  T* Row(int r) { return data.get() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols); }
  const T* Row(int r) const { return data.get() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols); }
  T& At(int r, int c) { return Row(r)[c]; }
  T At(int r, int c) const { return Row(r)[c]; }
  void Free() { data.reset(); }
};

// A modulo that stays in 0..n-1 for any a: the picture repeats around its edges as often as
// the border needs, even when a side is shorter than the border.
inline int Wrap(int a, int n) {
  const int m = a % n;
  return m < 0 ? m + n : m;
}

// Infinite symmetric exponential filter: a causal and an anticausal first-order pass per
// direction. Each component is kept in single precision after every step, as the images that
// hold them are float images. The vertical pass runs row by row over whole rows so that the
// recursion walks down all columns at once; bands take ranges of columns.
void IsefVertical(const TPlane<std::uint8_t>& x, TPlane<float>& y, double b, double b1, double b2, int c0, int c1) {
  const int n = x.rows;
  const int m = c1 - c0;
  // y first holds the anticausal component B, then y[r] = A[r] + B[r + 1].
  {
    float* last = y.Row(n - 1) + c0;
    const std::uint8_t* xl = x.Row(n - 1) + c0;
    for (int c = 0; c < m; ++c) last[c] = static_cast<float>(b2 * xl[c]);
    for (int r = n - 2; r >= 0; --r) {
      float* yr = y.Row(r) + c0;
      const float* below = y.Row(r + 1) + c0;
      const std::uint8_t* xr = x.Row(r) + c0;
      for (int c = 0; c < m; ++c) yr[c] = static_cast<float>(b2 * xr[c] + b * below[c]);
    }
  }
  std::vector<float> a(static_cast<std::size_t>(m));
  const std::uint8_t* x0 = x.Row(0) + c0;
  for (int c = 0; c < m; ++c) a[static_cast<std::size_t>(c)] = static_cast<float>(b1 * x0[c]);
  for (int r = 0; r < n; ++r) {
    float* yr = y.Row(r) + c0;
    if (r > 0) {
      const std::uint8_t* xr = x.Row(r) + c0;
      for (int c = 0; c < m; ++c)
        a[static_cast<std::size_t>(c)] = static_cast<float>(b1 * xr[c] + b * a[static_cast<std::size_t>(c)]);
    }
    if (r == n - 1) {
      for (int c = 0; c < m; ++c) yr[c] = a[static_cast<std::size_t>(c)];
    } else {
      const float* below = y.Row(r + 1) + c0;  // still B[r + 1]
      for (int c = 0; c < m; ++c) yr[c] = a[static_cast<std::size_t>(c)] + below[c];
    }
  }
}

// K rows at once, their values interleaved, so that the K recursions along them (each a chain
// of dependent steps) overlap; every row still takes its own steps in its own order.
template <int K>
void IsefRows(float* const* rows, int m, double b, double b1, double b2, float* a, float* bb) {
  for (int k = 0; k < K; ++k) a[k] = static_cast<float>(b1 * rows[k][0]);
  for (int c = 1; c < m; ++c)
    for (int k = 0; k < K; ++k) a[c * K + k] = static_cast<float>(b1 * rows[k][c] + b * a[(c - 1) * K + k]);
  for (int k = 0; k < K; ++k) bb[(m - 1) * K + k] = static_cast<float>(b2 * rows[k][m - 1]);
  for (int c = m - 2; c >= 0; --c)
    for (int k = 0; k < K; ++k) bb[c * K + k] = static_cast<float>(b2 * rows[k][c] + b * bb[(c + 1) * K + k]);
  for (int k = 0; k < K; ++k) {
    float* row = rows[k];
    row[m - 1] = a[(m - 1) * K + k];
    for (int c = 0; c < m - 1; ++c) row[c] = a[c * K + k] + bb[(c + 1) * K + k];
  }
}

void IsefHorizontal(TPlane<float>& y, double b, double b1, double b2, int r0, int r1) {
  constexpr int kRows = 8;
  const int m = y.cols;
  std::vector<float> a(static_cast<std::size_t>(m) * kRows), bb(static_cast<std::size_t>(m) * kRows);
  int r = r0;
  for (; r + kRows <= r1; r += kRows) {
    float* rows[kRows];
    for (int k = 0; k < kRows; ++k) rows[k] = y.Row(r + k);
    IsefRows<kRows>(rows, m, b, b1, b2, a.data(), bb.data());
  }
  for (; r < r1; ++r) {
    float* const row = y.Row(r);
    IsefRows<1>(&row, m, b, b1, b2, a.data(), bb.data());
  }
}

// The mean of the off values less the mean of the on values.
inline float GradientOfSums(double sumOn, double sumOff, int countOn, int count) {
  const double meanOn = sumOn == 0 ? 0 : sumOn / countOn;
  const double meanOff = sumOff == 0 ? 0 : sumOff / (count - countOn);
  return static_cast<float>(meanOff - meanOn);
}

// Mean of the smoothed values where the Laplacian is 0, less the mean where it is 1, over the
// window around (r, c). The window is clipped to the image, so a window wider than the border
// reads nothing outside it.
float AdaptiveGradient(const TPlane<std::uint8_t>& lap, const TPlane<float>& smoothed, int r, int c, int window) {
  const int h = window / 2;
  const int r0 = std::max(r - h, 0), r1 = std::min(r + h, lap.rows - 1);
  const int c0 = std::max(c - h, 0), c1 = std::min(c + h, lap.cols - 1);
  // Each sum takes its values in the textbook's order; the other side adds +0, which leaves
  // a sum that started at +0 exactly as it was, and keeps the loop free of guesses.
  double sumOn = 0, sumOff = 0;
  int countOn = 0;
  for (int i = r0; i <= r1; ++i) {
    const std::uint8_t* l = lap.Row(i);
    const float* s = smoothed.Row(i);
    for (int j = c0; j <= c1; ++j) {
      const bool on = l[j] == 1;
      const double v = s[j];
      sumOn += on ? v : 0.0;
      sumOff += on ? 0.0 : v;
      countOn += on;
    }
  }
  return GradientOfSums(sumOn, sumOff, countOn, (r1 - r0 + 1) * (c1 - c0 + 1));
}

// The same for kLanes points of one row whose windows lie wholly inside the image, two to a
// vector: each lane's sums take their values in the same order as one point alone would,
// and the lanes' separate chains of additions no longer wait for each other. A value that is
// not the lane's side is masked to +0 and added all the same, as in the single form.
constexpr int kLanes = 8;
using TDoublePair = double __attribute__((vector_size(16)));
using TMaskPair = std::int64_t __attribute__((vector_size(16)));
void AdaptiveGradients(const TPlane<std::uint8_t>& lap, const TPlane<float>& smoothed, int r, const int* cols, int window,
                       float* out) {
  const int h = window / 2;
  const int r0 = std::max(r - h, 0), r1 = std::min(r + h, lap.rows - 1);
  TDoublePair on0 = {}, on1 = {}, on2 = {}, on3 = {}, off0 = {}, off1 = {}, off2 = {}, off3 = {};
  int countOn[kLanes] = {};
  for (int i = r0; i <= r1; ++i) {
    const std::uint8_t* l = lap.Row(i);
    const float* s = smoothed.Row(i);
    for (int j = -h; j <= h; ++j) {
      auto add = [&](int k, TDoublePair& on, TDoublePair& off) {
        const int a = cols[k] + j, b = cols[k + 1] + j;
        const bool onA = l[a] == 1, onB = l[b] == 1;
        countOn[k] += onA;
        countOn[k + 1] += onB;
        const TDoublePair v = {s[a], s[b]};
        const TMaskPair mask = {-static_cast<std::int64_t>(onA), -static_cast<std::int64_t>(onB)};
        on += reinterpret_cast<TDoublePair>(reinterpret_cast<TMaskPair>(v) & mask);
        off += reinterpret_cast<TDoublePair>(reinterpret_cast<TMaskPair>(v) & ~mask);
      };
      add(0, on0, off0);
      add(2, on1, off1);
      add(4, on2, off2);
      add(6, on3, off3);
    }
  }
  const int count = (r1 - r0 + 1) * (2 * h + 1);
  const TDoublePair on[4] = {on0, on1, on2, on3}, off[4] = {off0, off1, off2, off3};
  for (int k = 0; k < kLanes; ++k) out[cols[k]] = GradientOfSums(on[k / 2][k % 2], off[k / 2][k % 2], countOn[k], count);
}

// Trunc(rows × ratio × cols), on the ratio as the caller wrote it.
std::int64_t ThresholdTarget(int rows, int cols, double ratio) {
  std::int64_t num = 0, den = 1;
  const std::int64_t area = static_cast<std::int64_t>(rows) * cols;
  if (pictavo::DecimalFraction(ratio, num, den)) return static_cast<std::int64_t>(static_cast<__int128>(area) * num / den);
  return TruncToInt64(static_cast<long double>(rows) * ratio * cols);
}

// Trunc(v) held to 0 … 255, NaN as 0, without the long double round trip.
inline int Bin(double v) { return v >= 255.0 ? 255 : (v >= 1.0 ? static_cast<int>(v) : 0); }

// The smallest and largest interior gradient, each band's own merged: extremes do not depend
// on the order they are taken in. Both start from the gradient at (20, 20), which lies outside
// the interior and is 0.
struct TExtremes {
  double lo = 0, hi = 0;
  void Take(const float* g, int c0, int c1) {
    for (int c = c0; c <= c1; ++c) {
      const double v = g[c];
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
  }
  void Merge(const TExtremes& o) {
    lo = std::min(lo, o.lo);
    hi = std::max(hi, o.hi);
  }
};

// The histogram is gathered per band and merged: counts do not depend on the order they are
// taken in, so any band count gives the same thresholds.
void EstimateThresholds(const TPlane<float>& grad, const TExtremes& extremes, double ratio, bool hysteresis, double& high,
                        double& low) {
  const int n = grad.rows, m = grad.cols;
  const int last_r = n - 1 - kInteriorFrom, last_c = m - 1 - kInteriorFrom;
  const int rows = last_r - kInteriorFrom + 1;
  const double vmin = extremes.lo, vmax = extremes.hi;
  std::mutex merge;
  const double scale = 256.0 / (vmax - vmin + 1);
  std::int64_t hist[256] = {};
  ParallelRows(rows, kMinBandRows, [&](int first, int end, TIEBandRows&) {
    std::int64_t own[256] = {};
    for (int r = kInteriorFrom + first; r < kInteriorFrom + end; ++r) {
      const float* g = grad.Row(r);
      for (int c = kInteriorFrom; c <= last_c; ++c) ++own[Bin((g[c] - vmin) * scale)];
    }
    const std::lock_guard<std::mutex> hold(merge);
    for (int k = 0; k < 256; ++k) hist[k] += own[k];
  });
  const std::int64_t target = ThresholdTarget(n, m, ratio);
  int k = 255;
  std::int64_t count = hist[255];
  while (count < target) {
    --k;
    if (k < 0) break;
    count += hist[k];
  }
  high = k / scale + vmin;
  low = hysteresis ? high / 2 : high;
}

// The states of the walk, one byte a point. A point is open while it is unvisited and has a
// gradient; a seed is an open point whose gradient passes the high threshold. Visited points
// become kStrong (an edge) or kWeak.
constexpr std::uint8_t kOpen = 0, kSeed = 0x40, kStrong = 1, kBlocked = 2, kWeak = 255;
inline bool IsOpen(std::uint8_t state) { return (state & ~kSeed) == 0; }

// Follows a contour from point p (an index into the embedded planes). Each step moves to the
// first neighbour, in a fixed order, that is open, so the walk is a single path: a loop
// replaces the recursion of the textbook form, visits the same points in the same order at
// the same depths, and never grows the stack however long the contour is. A point that led
// somewhere is thinned out at depths that are not multiples of the thin factor. Only interior
// points are ever open, so every neighbour looked at lies inside the planes.
void MarkConnected(std::uint8_t* state, const float* grad, std::ptrdiff_t cols, std::ptrdiff_t p, double low, int thin) {
  const std::ptrdiff_t step[8] = {1, -1, cols + 1, cols, cols - 1, -cols - 1, -cols, -cols + 1};
  if (!IsOpen(state[p])) return;
  std::int64_t level = 0;
  for (;;) {
    state[p] = grad[p] > low ? kStrong : kWeak;
    int k = 0;
    while (k < 8 && !IsOpen(state[p + step[k]])) ++k;
    if (k == 8) return;
    if (level > 0 && thin > 0 && level % thin != 0) state[p] = kWeak;
    p += step[k];
    ++level;
  }
}

// The gradient of row r (0 off the zero crossings and outside the interior) into out, read
// from the Laplacian and the smoothed image. It reads smoothed rows r − reach … r + reach.
// points is room for a row's columns.
void GradientRow(const TPlane<std::uint8_t>& lap, const TPlane<float>& smooth, int r, int window, float* out, int* points,
                 TExtremes& seen) {
  const int m = lap.cols, lastC = m - 1 - kInteriorFrom;
  std::fill(out, out + m, 0.0f);
  const std::uint8_t* l = lap.Row(r);
  const std::uint8_t* lAbove = lap.Row(r - 1);
  const std::uint8_t* lBelow = lap.Row(r + 1);
  const float* s = smooth.Row(r);
  const float* above = smooth.Row(r - 1);
  const float* below = smooth.Row(r + 1);
  // The zero crossings first, without a branch a point (the Laplacian holds 0 and 1 only).
  int count = 0;
  for (int c = kInteriorFrom; c <= lastC; ++c) {
    const float down = below[c] - above[c], across = s[c + 1] - s[c - 1];
    const bool candidate = l[c] == 1 && (lBelow[c] == 0   ? down > 0
                                         : l[c + 1] == 0  ? across > 0
                                         : lAbove[c] == 0 ? down < 0
                                         : l[c - 1] == 0  && across < 0);
    points[count] = c;
    count += candidate;
  }
  // Points whose window reaches past the image's sides go one at a time.
  const int h = window / 2;
  int k = 0;
  while (k < count && points[k] - h < 0) out[points[k]] = AdaptiveGradient(lap, smooth, r, points[k], window), ++k;
  int end = count;
  while (end > k && points[end - 1] + h > m - 1) --end;
  for (; k + kLanes <= end; k += kLanes) AdaptiveGradients(lap, smooth, r, points + k, window, out);
  for (; k < count; ++k) out[points[k]] = AdaptiveGradient(lap, smooth, r, points[k], window);
  seen.Take(out, kInteriorFrom, lastC);
}

// The gradients written over the smoothed image they are made from, so that no third
// picture-sized plane is needed. A row may be overwritten once no row still to be worked out
// reads it: inside a band that is `reach` rows later, held meanwhile in a ring; the rows within
// reach of a band's ends are read by the neighbouring band too, so they are held until every
// band has finished. Each gradient is still made from the untouched smoothed values.
// Gives the extremes of the interior gradients.
TExtremes GradientsOverSmoothed(const TPlane<std::uint8_t>& lap, TPlane<float>& smooth, int window) {
  const int n = smooth.rows, m = smooth.cols;
  const int lastR = n - 1 - kInteriorFrom;
  const int rows = lastR - kInteriorFrom + 1;
  const int reach = std::max(window / 2, 1);
  const int bands = RowBandCount(rows, kMinBandRows);
  struct TBandRows {
    int first, end, topEnd, bottomFirst, ring;
    std::size_t at;  // its first held row in the store
  };
  std::vector<TBandRows> plan(static_cast<std::size_t>(bands));
  std::size_t held = 0;
  for (int t = 0; t < bands; ++t) {
    TBandRows& p = plan[static_cast<std::size_t>(t)];
    p.first = kInteriorFrom + BandFirstRow(rows, bands, t);
    p.end = kInteriorFrom + BandFirstRow(rows, bands, t + 1);
    p.topEnd = std::min(p.first + reach, p.end);
    p.bottomFirst = std::max(p.end - reach, p.topEnd);
    p.ring = std::min(reach + 1, p.bottomFirst - p.topEnd);
    p.at = held;
    held += static_cast<std::size_t>(p.topEnd - p.first + p.end - p.bottomFirst + p.ring);
  }
  std::unique_ptr<float[]> store = ScratchArray<float>(static_cast<std::int64_t>(std::max<std::size_t>(held, 1)) * m);
  auto storeRow = [&](std::size_t k) { return store.get() + k * static_cast<std::size_t>(m); };
  TExtremes extremes;
  std::mutex merge;
  ParallelBands(rows, bands, [&](int first, int end, TIEBandRows&) {
    if (first == end) return;
    const auto it = std::find_if(plan.begin(), plan.end(), [&](const TBandRows& p) {
      return p.first == kInteriorFrom + first && p.end == kInteriorFrom + end;
    });
    const TBandRows& p = *it;
    std::vector<int> points(static_cast<std::size_t>(m));
    TExtremes seen;
    const std::size_t bottomAt = p.at + static_cast<std::size_t>(p.topEnd - p.first);
    const std::size_t ringAt = bottomAt + static_cast<std::size_t>(p.end - p.bottomFirst);
    for (int r = p.first; r < p.topEnd; ++r) GradientRow(lap, smooth, r, window, storeRow(p.at + static_cast<std::size_t>(r - p.first)), points.data(), seen);
    for (int r = p.topEnd; r < p.bottomFirst; ++r) {
      float* slot = storeRow(ringAt + static_cast<std::size_t>((r - p.topEnd) % p.ring));
      const int done = r - p.ring;  // the row that held this slot, read by nothing from here on
      if (done >= p.topEnd) std::memcpy(smooth.Row(done), slot, static_cast<std::size_t>(m) * sizeof(float));
      GradientRow(lap, smooth, r, window, slot, points.data(), seen);
    }
    for (int r = p.bottomFirst; r < p.end; ++r)
      GradientRow(lap, smooth, r, window, storeRow(bottomAt + static_cast<std::size_t>(r - p.bottomFirst)), points.data(), seen);
    // The middle rows still in the ring are read only by this band's own rows.
    for (int r = std::max(p.topEnd, p.bottomFirst - p.ring); r < p.bottomFirst; ++r)
      std::memcpy(smooth.Row(r), storeRow(ringAt + static_cast<std::size_t>((r - p.topEnd) % p.ring)),
                  static_cast<std::size_t>(m) * sizeof(float));
    const std::lock_guard<std::mutex> hold(merge);
    extremes.Merge(seen);
  });
  for (const TBandRows& p : plan) {
    for (int r = p.first; r < p.topEnd; ++r)
      std::memcpy(smooth.Row(r), storeRow(p.at + static_cast<std::size_t>(r - p.first)), static_cast<std::size_t>(m) * sizeof(float));
    const std::size_t bottomAt = p.at + static_cast<std::size_t>(p.topEnd - p.first);
    for (int r = p.bottomFirst; r < p.end; ++r)
      std::memcpy(smooth.Row(r), storeRow(bottomAt + static_cast<std::size_t>(r - p.bottomFirst)),
                  static_cast<std::size_t>(m) * sizeof(float));
  }
  for (int r = 0; r < n; ++r)
    if (r < kInteriorFrom || r > lastR) std::fill(smooth.Row(r), smooth.Row(r) + m, 0.0f);
  return extremes;
}

}  // namespace

void ShenCastanEdges(const TIEBitmap& source, TIEBitmap& dest, int window, int thinFactor, bool hysteresis,
                     double smoothing, double ratio, const TIEProgressRec& progress) {
  if (source.PixelFormat() != ie24RGB || source.IsEmpty()) return;
  const int w = source.Width(), h = source.Height();
  const int n = h + 2 * kEmbed, m = w + 2 * kEmbed;

  // The grey levels, the picture repeated around its edges into the embedded image. A row's
  // border is copied from its own greys.
  TPlane<std::uint8_t> level(n, m);
  {
    const TIEGreyWeights weights;
    ParallelRows(n, kMinBandRows, [&](int first, int end, TIEBandRows&) {
      for (int i = first; i < end; ++i) {
        const TColorBGR* px = source.Row<TColorBGR>(Wrap(i - kEmbed, h));
        std::uint8_t* row = level.Row(i);
        std::uint8_t* g = row + kEmbed;
        for (int x = 0; x < w; ++x) g[x] = weights.Byte(px[x]);
        for (int j = 0; j < kEmbed; ++j) row[j] = g[Wrap(j - kEmbed, w)];
        for (int j = kEmbed + w; j < m; ++j) row[j] = g[Wrap(j - kEmbed, w)];
      }
    });
  }
  progress.Report(16);

  const double b = smoothing, b1 = (1 - b) / (1 + b), b2 = b * b1;
  TPlane<float> smooth(n, m);
  ParallelRows(m, kMinBandRows, [&](int first, int end, TIEBandRows&) { IsefVertical(level, smooth, b, b1, b2, first, end); });
  ParallelRows(n, kMinBandRows, [&](int first, int end, TIEBandRows&) { IsefHorizontal(smooth, b, b1, b2, first, end); });
  progress.Report(33);

  // The Laplacian's sign takes the place of the levels, each value made from its own level
  // alone; 0 outside the interior.
  const int lastR = n - 1 - kInteriorFrom, lastC = m - 1 - kInteriorFrom;
  TPlane<std::uint8_t>& lap = level;
  ParallelRows(n, kMinBandRows, [&](int first, int end, TIEBandRows&) {
    for (int r = first; r < end; ++r) {
      std::uint8_t* l = lap.Row(r);
      if (r < kInteriorFrom || r > lastR) {
        std::fill(l, l + m, std::uint8_t(0));
        continue;
      }
      const float* s = smooth.Row(r);
      std::fill(l, l + kInteriorFrom, std::uint8_t(0));
      for (int c = kInteriorFrom; c <= lastC; ++c) l[c] = s[c] - static_cast<float>(l[c]) > 0 ? 1 : 0;
      std::fill(l + lastC + 1, l + m, std::uint8_t(0));
    }
  });
  progress.Report(50);

  // From here on the smoothed image holds the gradients.
  const TExtremes extremes = GradientsOverSmoothed(lap, smooth, window);
  const TPlane<float>& grad = smooth;
  progress.Report(66);

  double high, low;
  EstimateThresholds(grad, extremes, ratio, hysteresis, high, low);
  // The Laplacian is not needed any more: its plane takes the walk's states.
  TPlane<std::uint8_t>& edge = lap;
  ParallelRows(n, kMinBandRows, [&](int first, int end, TIEBandRows&) {
    for (int r = first; r < end; ++r) {
      const float* g = grad.Row(r);
      std::uint8_t* e = edge.Row(r);
      for (int c = 0; c < m; ++c) e[c] = g[c] != 0 ? (g[c] > high ? kSeed : kOpen) : kBlocked;
    }
  });
  // The seeds in row order; a seed that an earlier walk has visited is one no longer.
  {
    std::uint8_t* state = edge.Row(0);
    const std::size_t size = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    for (std::size_t at = 0; at < size; ++at) {
      const void* seed = std::memchr(state + at, kSeed, size - at);
      if (!seed) break;
      at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(seed) - state);
      MarkConnected(state, grad.Row(0), m, static_cast<std::ptrdiff_t>(at), low, thinFactor);
    }
  }
  progress.Report(83);
  progress.Report(100);
  smooth.Free();

  // Made aside: dest may be the source itself, which must outlive a map that cannot be had.
  TIEBitmap map;
  map.SetLocation(dest.Location());
  MustHaveMemory(map.Allocate(w, h, ie1g));
  ParallelRows(h, kMinBandRows, [&](int first, int end, TIEBandRows&) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* row = map.RowAddress(y);
      std::fill(row, row + map.RowLength(), std::uint8_t(0));
      const std::uint8_t* e = edge.Row(y + kEmbed) + kEmbed;
      // Weak points (and thinned-out ones) are no edges after all: only strong points become
      // black, and never in the first column or the last row.
      if (y == h - 1) {
        for (int x = 0; x < w; ++x) row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
        continue;
      }
      for (int x0 = 0; x0 < w; x0 += 8) {
        const int x1 = std::min(x0 + 8, w);
        std::uint8_t bits = 0;
        for (int x = x0; x < x1; ++x)
          if (e[x] != kStrong) bits = static_cast<std::uint8_t>(bits | (0x80 >> (x - x0)));
        row[x0 >> 3] = bits;
      }
      row[0] = static_cast<std::uint8_t>(row[0] | 0x80);
    }
  });
  // A one-bit destination of this size keeps its alpha channel, as it did when written in place.
  dest.TakePixelsFrom(map, dest.PixelFormat() == ie1g);
}
