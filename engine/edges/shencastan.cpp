#include <algorithm>
#include <cmath>
#include <cstdint>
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

// A plain raster of the embedded size.
template <class T>
struct TPlane {
  int rows = 0, cols = 0;
  std::vector<T> data;
  TPlane(int r, int c) : rows(r), cols(c), data(ScratchBuffer<T>(static_cast<std::size_t>(r) * static_cast<std::size_t>(c))) {}
  T* Row(int r) { return data.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols); }
  const T* Row(int r) const { return data.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols); }
  T& At(int r, int c) { return Row(r)[c]; }
  T At(int r, int c) const { return Row(r)[c]; }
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
void IsefVertical(const TPlane<float>& x, TPlane<float>& y, double b, double b1, double b2, int c0, int c1) {
  const int n = x.rows;
  const int m = c1 - c0;
  // y first holds the anticausal component B, then y[r] = A[r] + B[r + 1].
  {
    float* last = y.Row(n - 1) + c0;
    const float* xl = x.Row(n - 1) + c0;
    for (int c = 0; c < m; ++c) last[c] = static_cast<float>(b2 * xl[c]);
    for (int r = n - 2; r >= 0; --r) {
      float* yr = y.Row(r) + c0;
      const float* below = y.Row(r + 1) + c0;
      const float* xr = x.Row(r) + c0;
      for (int c = 0; c < m; ++c) yr[c] = static_cast<float>(b2 * xr[c] + b * below[c]);
    }
  }
  std::vector<float> a(static_cast<std::size_t>(m));
  const float* x0 = x.Row(0) + c0;
  for (int c = 0; c < m; ++c) a[static_cast<std::size_t>(c)] = static_cast<float>(b1 * x0[c]);
  for (int r = 0; r < n; ++r) {
    float* yr = y.Row(r) + c0;
    if (r > 0) {
      const float* xr = x.Row(r) + c0;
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

void IsefHorizontal(TPlane<float>& y, double b, double b1, double b2, int r0, int r1) {
  const int m = y.cols;
  std::vector<float> a(static_cast<std::size_t>(m)), bb(static_cast<std::size_t>(m));
  for (int r = r0; r < r1; ++r) {
    float* row = y.Row(r);
    a[0] = static_cast<float>(b1 * row[0]);
    for (int c = 1; c < m; ++c) a[static_cast<std::size_t>(c)] = static_cast<float>(b1 * row[c] + b * a[static_cast<std::size_t>(c - 1)]);
    bb[static_cast<std::size_t>(m - 1)] = static_cast<float>(b2 * row[m - 1]);
    for (int c = m - 2; c >= 0; --c)
      bb[static_cast<std::size_t>(c)] = static_cast<float>(b2 * row[c] + b * bb[static_cast<std::size_t>(c + 1)]);
    row[m - 1] = a[static_cast<std::size_t>(m - 1)];
    for (int c = 0; c < m - 1; ++c) row[c] = a[static_cast<std::size_t>(c)] + bb[static_cast<std::size_t>(c + 1)];
  }
}

// Mean of the smoothed values where the Laplacian is 0, less the mean where it is 1, over the
// window around (r, c). The window is clipped to the image, so a window wider than the border
// reads nothing outside it.
float AdaptiveGradient(const TPlane<std::uint8_t>& lap, const TPlane<float>& smoothed, int r, int c, int window) {
  const int h = window / 2;
  const int r0 = std::max(r - h, 0), r1 = std::min(r + h, lap.rows - 1);
  const int c0 = std::max(c - h, 0), c1 = std::min(c + h, lap.cols - 1);
  double sumOn = 0, sumOff = 0;
  int countOn = 0, countOff = 0;
  for (int i = r0; i <= r1; ++i) {
    const std::uint8_t* l = lap.Row(i);
    const float* s = smoothed.Row(i);
    for (int j = c0; j <= c1; ++j) {
      if (l[j] == 1) {
        sumOn += s[j];
        ++countOn;
      } else {
        sumOff += s[j];
        ++countOff;
      }
    }
  }
  const double meanOn = sumOn == 0 ? 0 : sumOn / countOn;
  const double meanOff = sumOff == 0 ? 0 : sumOff / countOff;
  return static_cast<float>(meanOff - meanOn);
}

// Trunc(rows × ratio × cols), on the ratio as the caller wrote it.
std::int64_t ThresholdTarget(int rows, int cols, double ratio) {
  std::int64_t num = 0, den = 1;
  const std::int64_t area = static_cast<std::int64_t>(rows) * cols;
  if (pictavo::DecimalFraction(ratio, num, den)) return static_cast<std::int64_t>(static_cast<__int128>(area) * num / den);
  return TruncToInt64(static_cast<long double>(rows) * ratio * cols);
}

void EstimateThresholds(const TPlane<float>& grad, double ratio, bool hysteresis, double& high, double& low) {
  const int n = grad.rows, m = grad.cols;
  const int last_r = n - 1 - kInteriorFrom, last_c = m - 1 - kInteriorFrom;
  double vmin = std::fabs(grad.At(20, 20)), vmax = vmin;
  for (int r = kInteriorFrom; r <= last_r; ++r)
    for (int c = kInteriorFrom; c <= last_c; ++c) {
      const double g = grad.At(r, c);
      if (g < vmin) vmin = g;
      if (g > vmax) vmax = g;
    }
  const double scale = 256.0 / (vmax - vmin + 1);
  std::int64_t hist[256] = {};
  for (int r = kInteriorFrom; r <= last_r; ++r)
    for (int c = kInteriorFrom; c <= last_c; ++c) {
      const int bin = TruncToInt((grad.At(r, c) - vmin) * scale);
      ++hist[std::clamp(bin, 0, 255)];
    }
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

// Follows a contour from (i, j). Each step moves to the first neighbour, in a fixed order, that
// is unvisited and has a gradient, so the walk is a single path: a loop replaces the recursion
// of the textbook form, visits the same pixels in the same order at the same depths, and never
// grows the stack however long the contour is. A point that led somewhere is thinned out at
// depths that are not multiples of the thin factor.
void MarkConnected(TPlane<std::uint8_t>& edge, const TPlane<float>& grad, int i, int j, double low, int thin) {
  static constexpr int kStep[8][2] = {{0, 1}, {0, -1}, {1, 1}, {1, 0}, {1, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
  auto open = [&](int r, int c) {
    return r >= 0 && c >= 0 && r < edge.rows && c < edge.cols && edge.At(r, c) == 0 && grad.At(r, c) != 0;
  };
  if (!open(i, j)) return;
  std::int64_t level = 0;
  for (;;) {
    edge.At(i, j) = grad.At(i, j) > low ? 1 : 255;
    int k = 0;
    while (k < 8 && !open(i + kStep[k][0], j + kStep[k][1])) ++k;
    if (k == 8) return;
    if (level > 0 && thin > 0 && level % thin != 0) edge.At(i, j) = 255;
    i += kStep[k][0];
    j += kStep[k][1];
    ++level;
  }
}

}  // namespace

void ShenCastanEdges(const TIEBitmap& source, TIEBitmap& dest, int window, int thinFactor, bool hysteresis,
                     double smoothing, double ratio, const TIEProgressRec& progress) {
  if (source.PixelFormat() != ie24RGB || source.IsEmpty()) return;
  const int w = source.Width(), h = source.Height();
  const int n = h + 2 * kEmbed, m = w + 2 * kEmbed;

  // Grey, then the picture repeated around its edges into the embedded image of levels.
  TPlane<float> level(n, m);
  {
    const TIEGreyWeights weights;
    std::vector<std::uint8_t> grey = ScratchBuffer<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
      const TColorBGR* px = source.Row<TColorBGR>(y);
      std::uint8_t* g = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      for (int x = 0; x < w; ++x) g[x] = weights.Byte(px[x]);
    }
    std::vector<int> column(static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j) column[static_cast<std::size_t>(j)] = Wrap(j - kEmbed, w);
    ParallelRows(n, kMinBandRows, [&](int first, int end, TIEBandRows&) {
      for (int i = first; i < end; ++i) {
        const std::uint8_t* g = grey.data() + static_cast<std::size_t>(Wrap(i - kEmbed, h)) * static_cast<std::size_t>(w);
        float* row = level.Row(i);
        for (int j = 0; j < m; ++j) row[j] = g[column[static_cast<std::size_t>(j)]];
      }
    });
  }
  progress.Report(16);

  const double b = smoothing, b1 = (1 - b) / (1 + b), b2 = b * b1;
  TPlane<float> smooth(n, m);
  ParallelRows(m, kMinBandRows, [&](int first, int end, TIEBandRows&) { IsefVertical(level, smooth, b, b1, b2, first, end); });
  ParallelRows(n, kMinBandRows, [&](int first, int end, TIEBandRows&) { IsefHorizontal(smooth, b, b1, b2, first, end); });
  progress.Report(33);

  const int lastR = n - 1 - kInteriorFrom, lastC = m - 1 - kInteriorFrom;
  TPlane<std::uint8_t> lap(n, m);
  const int interiorRows = lastR - kInteriorFrom + 1;
  ParallelRows(interiorRows, kMinBandRows, [&](int first, int end, TIEBandRows&) {
    for (int r = kInteriorFrom + first; r < kInteriorFrom + end; ++r) {
      const float* s = smooth.Row(r);
      const float* l = level.Row(r);
      std::uint8_t* out = lap.Row(r);
      for (int c = kInteriorFrom; c <= lastC; ++c) out[c] = s[c] - l[c] > 0 ? 1 : 0;
    }
  });
  progress.Report(50);

  // From here on the level image holds the gradients.
  TPlane<float>& grad = level;
  std::fill(grad.data.begin(), grad.data.end(), 0.0f);
  // Each row's gradients read only the Laplacian and the smoothed image.
  ParallelRows(interiorRows, kMinBandRows, [&](int first, int end, TIEBandRows&) {
    for (int r = kInteriorFrom + first; r < kInteriorFrom + end; ++r)
      for (int c = kInteriorFrom; c <= lastC; ++c) {
        if (lap.At(r, c) != 1) continue;
        bool candidate;
        if (lap.At(r + 1, c) == 0) candidate = smooth.At(r + 1, c) - smooth.At(r - 1, c) > 0;
        else if (lap.At(r, c + 1) == 0) candidate = smooth.At(r, c + 1) - smooth.At(r, c - 1) > 0;
        else if (lap.At(r - 1, c) == 0) candidate = smooth.At(r + 1, c) - smooth.At(r - 1, c) < 0;
        else if (lap.At(r, c - 1) == 0) candidate = smooth.At(r, c + 1) - smooth.At(r, c - 1) < 0;
        else candidate = false;
        if (candidate) grad.At(r, c) = AdaptiveGradient(lap, smooth, r, c, window);
      }
  });
  progress.Report(66);

  double high, low;
  EstimateThresholds(grad, ratio, hysteresis, high, low);
  TPlane<std::uint8_t>& edge = lap;  // the Laplacian is not needed any more
  std::fill(edge.data.begin(), edge.data.end(), std::uint8_t(0));
  for (int r = kInteriorFrom; r <= lastR; ++r)
    for (int c = kInteriorFrom; c <= lastC; ++c)
      if (grad.At(r, c) > high) MarkConnected(edge, grad, r, c, low, thinFactor);
  for (auto& e : edge.data)
    if (e == 255) e = 0;
  progress.Report(83);
  // Inversion: edges become 0 (black), everything else 255.
  for (auto& e : edge.data) e = e != 0 ? 0 : 255;
  progress.Report(100);

  // Made aside: dest may be the source itself, which must outlive a map that cannot be had.
  TIEBitmap map;
  map.SetLocation(dest.Location());
  MustHaveMemory(map.Allocate(w, h, ie1g));
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = map.RowAddress(y);
    std::fill(row, row + map.RowLength(), std::uint8_t(0));
    const std::uint8_t* e = edge.Row(y + kEmbed) + kEmbed;
    const bool lastRow = y == h - 1;
    for (int x = 0; x < w; ++x)
      if (lastRow || x == 0 || e[x] != 0) row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
  }
  // A one-bit destination of this size keeps its alpha channel, as it did when written in place.
  dest.TakePixelsFrom(map, dest.PixelFormat() == ie1g);
}
