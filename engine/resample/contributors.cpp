#include "detail/contributors.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/exactmath.h"

namespace ie_detail {

namespace {

// Floor and ceiling of a / b for b > 0.
using pictavo::FloorDiv;
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return -FloorDiv(-a, b); }

}  // namespace

int MirrorIndex(std::int64_t j, int n) {
  if (j < 0) j = -j;
  else if (j >= n) j = 2 * std::int64_t(n) - j - 1;
  return static_cast<int>(j < 0 ? 0 : (j >= n ? n - 1 : j));
}

TContributorLists BuildContributors(int n, int m, const TIEResampleKernel& kernel) {
  TContributorLists out;
  if (n < 1 || m < 1) return out;
  // Scale = M / N.
  const std::int64_t M = (n == 1 || m == 1) ? m : m - 1;
  const std::int64_t N = (n == 1 || m == 1) ? n : n - 1;
  const bool shrinking = M < N;
  // Twice the support: 2, 3, 4 or 6, so that the window edges are ratios of integers.
  const std::int64_t s2 = static_cast<std::int64_t>(std::llround(kernel.Support * 2));
  // Positions are in units of 1 / (2 M) source pixels: centre i N / M is 2 i N.
  const std::int64_t halfWidth = shrinking ? s2 * N : s2 * M;  // support (or support / scale) in those units
  out.divisor_.reserve(static_cast<std::size_t>(m));
  out.start_.reserve(static_cast<std::size_t>(m) + 1);
  out.box_.reserve(static_cast<std::size_t>(m));
  std::vector<std::int32_t> dense;
  for (std::int64_t i = 0; i < m; ++i) {
    const std::int64_t c2 = 2 * i * N;
    const std::int64_t left = FloorDiv(c2 - halfWidth, 2 * M);
    const std::int64_t right = CeilDiv(c2 + halfWidth, 2 * M);
    const std::size_t first = out.items_.size();
    std::int64_t sum = 0, abs = 0;
    std::int64_t dl = 0, dr = -1;  // first and last position with a weight
    dense.clear();
    for (std::int64_t j = left; j <= right; ++j) {
      const std::int64_t num = i * N - j * M;  // centre - j, times M
      long double w;
      if (shrinking) {
        // K((centre - j) / fscale) x 256 / fscale, with (centre - j) / fscale = num / N.
        const double k = kernel.Filter(static_cast<double>(num) / static_cast<double>(N));
        w = static_cast<long double>(k) * 256 * M / N;
      } else {
        w = static_cast<long double>(kernel.Filter(static_cast<double>(num) / static_cast<double>(M))) * 256;
      }
      const int weight = RoundToInt(w);
      if (weight == 0) {
        if (dr >= dl) dense.push_back(0);
        continue;
      }
      if (dr < dl) dl = j;
      else dense.resize(static_cast<std::size_t>(j - dl), 0);
      dense.push_back(weight);
      dr = j;
      out.items_.push_back({MirrorIndex(j, n), weight});
      sum += weight;
      abs += std::llabs(weight);
    }
    bool box = false;
    if (out.items_.size() == first) {
      // Every weight rounded to 0: average the source pixels whose centres lie under the
      // destination pixel, -fscale / 2 < j - centre <= fscale / 2 (the nearest pixel when
      // enlarging, which never comes here with a kernel of support 1 or more).
      box = true;
      const std::int64_t lo = FloorDiv(2 * i * N - N, 2 * M) + 1;  // first j with 2 (jM - iN) > -N
      const std::int64_t hi = FloorDiv(2 * i * N + N, 2 * M);      // last j with 2 (jM - iN) <= N
      dense.clear();
      dl = lo;
      for (std::int64_t j = lo; j <= hi; ++j) {
        out.items_.push_back({MirrorIndex(j, n), 1});
        dense.push_back(1);
      }
      if (out.items_.size() == first) {
        dl = FloorDiv(2 * i * N + M, 2 * M);
        out.items_.push_back({MirrorIndex(dl, n), 1});
        dense.push_back(1);
      }
      dr = dl + static_cast<std::int64_t>(dense.size()) - 1;
      sum = abs = static_cast<std::int64_t>(out.items_.size() - first);
    }
    out.start_.push_back(static_cast<int>(out.items_.size()));
    out.divisor_.push_back(sum == 0 ? 256 : static_cast<int>(sum));
    out.box_.push_back(box ? 1 : 0);
    dense.resize(static_cast<std::size_t>(dr - dl + 1));  // trailing zeros dropped
    out.denseLeft_.push_back(static_cast<int>(dl));
    out.dense_.insert(out.dense_.end(), dense.begin(), dense.end());
    out.denseStart_.push_back(static_cast<int>(out.dense_.size()));
    if (i == 0 || dl < out.minLeft_) out.minLeft_ = static_cast<int>(dl);
    if (i == 0 || dr > out.maxRight_) out.maxRight_ = static_cast<int>(dr);
    if (abs > out.maxAbs_) out.maxAbs_ = abs;
  }
  return out;
}

void EnsureKind(TIEBitmap& dest, TIEPixelKind k) {
  if (dest.PixelFormat() == k && !dest.IsEmpty()) return;
  const int w = dest.Width(), h = dest.Height();
  if (!dest.Allocate(w, h, k)) throw std::bad_alloc();
}

void CopyPixels(const TIEBitmap& source, TIEBitmap& dest) {
  if (dest.Width() != source.Width() || dest.Height() != source.Height() || dest.PixelFormat() != source.PixelFormat()) {
    if (!dest.Allocate(source.Width(), source.Height(), source.PixelFormat())) throw std::bad_alloc();
  }
  const std::size_t n = static_cast<std::size_t>(source.RowLength());
  for (int y = 0; y < source.Height(); ++y) std::memcpy(dest.RowAddress(y), source.RowAddress(y), n);
  if (source.PixelFormat() == ie8p && source.PaletteData() && dest.PaletteData())
    std::memcpy(dest.PaletteData(), source.PaletteData(), sizeof(TColorBGR) * 256);
}

}  // namespace ie_detail
