#include <algorithm>
#include <cmath>
#include <vector>

#include "core/outofmemory.h"
#include "blur/blur.h"
#include "detail/lineconv.h"
#include "core/bandpool.h"
#include "core/rowprogress.h"
#include "core/exactmath.h"

namespace {

struct TMotionLine {
  std::vector<double> weights;
  std::vector<int> dx, dy;  // the rounded offsets, when they do not depend on the pixel
  double columnStep = 0, rowStep = 0;
  double total = 0;
  bool offsetsFixed = true;
};

// Round(x + t) equals x + Round(t) for every whole x the bitmap can have unless t lies next
// to a half, where the even neighbour depends on x.
bool NearHalf(double t) {
  const double f = std::fabs(t - std::floor(t) - 0.5);
  return f < 1e-6;
}

bool MakeLine(TMotionLine& line, double angle, int radius, int sigma) {
  const std::int64_t width = std::max<std::int64_t>(2 * static_cast<std::int64_t>(radius) + 1, 3);
  if (width > (std::int64_t(1) << 24)) return false;  // no picture is that long: refuse the table
  line.weights.assign(static_cast<std::size_t>(width), 0.0);
  const double s = sigma;
  const double norm = std::sqrt(2 * M_PI) * s;
  for (std::int64_t i = 0; i < 3 * width; ++i) {
    const double di = static_cast<double>(i);
    line.weights[static_cast<std::size_t>(i / 3)] += std::exp(-(di * di) / (18 * s * s)) / norm;
  }
  double sum = 0;
  for (double w : line.weights) sum += w;
  for (double& w : line.weights) w /= sum;
  const double theta = M_PI * angle / 180;
  const int a = RoundToInt(std::sin(theta) * static_cast<double>(width));
  const int b = RoundToInt(std::cos(theta) * static_cast<double>(width));
  const double len = std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b);
  if (!(len > 0)) return false;
  line.columnStep = b / len;
  line.rowStep = a / len;
  // Every sample lands inside the bitmap after clamping, so the weight total is the sum of
  // all weights, added in the same order as each pixel's sum.
  for (double w : line.weights) line.total += w;
  for (std::int64_t i = 0; i < width; ++i) {
    const double tx = static_cast<double>(i) * line.columnStep, ty = static_cast<double>(i) * line.rowStep;
    if (NearHalf(tx) || NearHalf(ty)) line.offsetsFixed = false;
    line.dx.push_back(RoundToInt(tx));
    line.dy.push_back(RoundToInt(ty));
  }
  return true;
}

inline std::uint8_t Finish(double sum, double total) {
  return pictavo::TruncMeanToByte(total > 0.000001 ? sum / total : sum);
}

PICTAVO_VECTOR_CLONES
void AccumulateRun(const std::uint8_t* const* rows, const std::ptrdiff_t* offsets, const double* weights, int taps,
                   double* acc, int count) {
  for (int k = 0; k < count; ++k) acc[k] = 0;
  for (int t = 0; t < taps; ++t) {
    const std::uint8_t* p = rows[t] + offsets[t];
    const double w = weights[t];
    for (int k = 0; k < count; ++k) acc[k] += w * p[k];
  }
}

// Rows first..end-1 of src blurred into dst.
void BlurRows(const TIEBitmap& src, TIEBitmap& dst, const TMotionLine& line, int C, int first, int end,
              TIEBandRows& done) {  const int W = src.Width(), H = src.Height();
  const int taps = static_cast<int>(line.weights.size());
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(taps));
  std::vector<std::ptrdiff_t> offsets(static_cast<std::size_t>(taps));
  std::vector<double> acc(static_cast<std::size_t>(W) * static_cast<std::size_t>(C));
  int lo = 0, hi = W;  // columns whose samples all stay inside the row
  if (line.offsetsFixed)
    for (int t = 0; t < taps; ++t) {
      lo = std::max(lo, -line.dx[static_cast<std::size_t>(t)]);
      hi = std::min(hi, W - line.dx[static_cast<std::size_t>(t)]);
    }
  else
    hi = lo;  // every pixel takes the careful path
  auto pixel = [&](int x, int y, std::uint8_t* out) {
    double sum[3] = {0, 0, 0};
    for (int t = 0; t < taps; ++t) {
      int sx, sy;
      if (line.offsetsFixed) {
        sx = x + line.dx[static_cast<std::size_t>(t)];
        sy = y + line.dy[static_cast<std::size_t>(t)];
      } else {
        sx = RoundToInt(x + t * line.columnStep);
        sy = RoundToInt(y + t * line.rowStep);
      }
      const std::uint8_t* p = src.RowAddress(std::clamp(sy, 0, H - 1)) + static_cast<std::ptrdiff_t>(std::clamp(sx, 0, W - 1)) * C;
      for (int c = 0; c < C; ++c) sum[c] += line.weights[static_cast<std::size_t>(t)] * p[c];
    }
    for (int c = 0; c < C; ++c) out[c] = Finish(sum[c], line.total);
  };
  for (int y = first; y < end; ++y) {
    std::uint8_t* out = dst.RowAddress(y);
    const int runLo = std::min(lo, W), runHi = std::max(hi, runLo);
    for (int x = 0; x < runLo; ++x) pixel(x, y, out + static_cast<std::ptrdiff_t>(x) * C);
    if (runHi > runLo) {
      for (int t = 0; t < taps; ++t) {
        rows[static_cast<std::size_t>(t)] = src.RowAddress(std::clamp(y + line.dy[static_cast<std::size_t>(t)], 0, H - 1));
        offsets[static_cast<std::size_t>(t)] = static_cast<std::ptrdiff_t>(runLo + line.dx[static_cast<std::size_t>(t)]) * C;
      }
      const int count = (runHi - runLo) * C;
      AccumulateRun(rows.data(), offsets.data(), line.weights.data(), taps, acc.data(), count);
      std::uint8_t* o = out + static_cast<std::ptrdiff_t>(runLo) * C;
      for (int k = 0; k < count; ++k) o[k] = Finish(acc[static_cast<std::size_t>(k)], line.total);
    }
    for (int x = runHi; x < W; ++x) pixel(x, y, out + static_cast<std::ptrdiff_t>(x) * C);
    done.Done();
  }
}

// Blurs src into dst (same size and kind, 1 or 3 channels), rows banded on the pool;
// rowsDone(n) follows the n-th finished row on the calling thread.
void BlurPlane(const TIEBitmap& src, TIEBitmap& dst, const TMotionLine& line, int C, const TIERowsDoneFn& rowsDone) {
  ParallelRows(
      src.Height(), 32,
      [&](int first, int end, TIEBandRows& rows) { BlurRows(src, dst, line, C, first, end, rows); }, rowsDone);
}

}  // namespace

void MotionBlurBitmap(TIEBitmap& bmp, double angle, int radius, int sigma, const TIEProgressRec& progress) {
  if (sigma < 1 || bmp.IsEmpty()) return;
  if (bmp.PixelFormat() != ie24RGB && bmp.PixelFormat() != ie8g) return;
  TMotionLine line;
  if (!MakeLine(line, angle, radius, sigma)) return;
  const int C = bmp.PixelFormat() == ie24RGB ? 3 : 1;
  // Both copies are had before the picture is written, so that it is never left blurred
  // without its alpha channel.
  TIEBitmap source, alphaSource;
  source.SetLocation(ieInMemory);
  MustHaveMemory(source.CopyFromBitmap(bmp));
  TIEBitmap* alpha = bmp.AlphaChannelIfAny();
  if (alpha) {
    alphaSource.SetLocation(ieInMemory);
    MustHaveMemory(alphaSource.CopyFromBitmap(*alpha));
  }
  {
    // After row y: Trunc(y × 100 / (height − 1)); a picture of one row is done after it.
    TIERowProgress rows(progress, TIEProgressScale::RowIndexOverSpan(bmp.Height()));
    const TIERowsDoneFn rowsDone = rows.RowsDoneFn();
    BlurPlane(source, bmp, line, C, rowsDone);
  }
  bmp.SetFull(false);
  if (alpha) {
    BlurPlane(alphaSource, *alpha, line, 1, {});
    alpha->SetFull(false);
  }
}
