#include "neuquant.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {
constexpr int kNetBiasShift = 4;
constexpr int kCycles = 100;
constexpr int kIntBiasShift = 16;
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusBias = 1 << kRadiusBiasShift;
constexpr int kRadiusDec = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int kAlphaRadBShift = kAlphaBiasShift + kRadBiasShift;
constexpr std::int64_t kAlphaRadBias = std::int64_t(1) << kAlphaRadBShift;
constexpr int kGroup = 4;
constexpr int kFarAway = 1 << 16;  // channel value of the padding neurons
constexpr int kPrime1 = 499, kPrime2 = 491, kPrime3 = 487, kPrime4 = 503;
}  // namespace

int NeuQuantStep(std::int64_t lengthcount) {
  if (lengthcount % kPrime1 != 0) return kPrime1;
  if (lengthcount % kPrime2 != 0) return kPrime2;
  if (lengthcount % kPrime3 != 0) return kPrime3;
  return kPrime4;
}

NeuQuantNet::NeuQuantNet(int netsize) : netsize_(netsize < 1 ? 1 : netsize) {
  const std::size_t n = static_cast<std::size_t>(netsize_);
  // The contest runs over whole groups of kGroup neurons; the ones past the net lie far from
  // every colour and never gain frequency or bias, so they never win.
  const std::size_t padded = (n + kGroup - 1) / kGroup * kGroup;
  nb_.assign(padded, kFarAway);
  ng_.assign(padded, kFarAway);
  nr_.assign(padded, kFarAway);
  index_.resize(n);
  freq_.assign(padded, 0);
  std::fill(freq_.begin(), freq_.begin() + static_cast<std::ptrdiff_t>(n), kIntBias / netsize_);
  bias_.assign(padded, 0);
  dist_.resize(padded);
  biasdist_.resize(padded);
  radpower_.assign(static_cast<std::size_t>(netsize_ >> 3) + 1, 0);
  for (int i = 0; i < netsize_; ++i) {
    const int v = static_cast<int>((std::int64_t(i) << (kNetBiasShift + 8)) / netsize_);
    nb_[static_cast<std::size_t>(i)] = ng_[static_cast<std::size_t>(i)] = nr_[static_cast<std::size_t>(i)] = v;
    index_[static_cast<std::size_t>(i)] = i;
  }
}

namespace {
// The distances of a contest, and the frequency and bias decay, over m neurons (m a multiple
// of kGroup): for each neuron its bias is read before it decays, as in one combined pass.
void ContestDistances(int m, int b, int g, int r, const int* __restrict pb, const int* __restrict pg,
                      const int* __restrict pr, int* __restrict freq, int* __restrict bias, int* __restrict dist,
                      int* __restrict biasdist) {
  for (int i0 = 0; i0 < m; i0 += kGroup)
    for (int i = i0; i < i0 + kGroup; ++i) {
      const int d = std::abs(pb[i] - b) + std::abs(pg[i] - g) + std::abs(pr[i] - r);
      dist[i] = d;
      biasdist[i] = d - (bias[i] >> (kIntBiasShift - kNetBiasShift));
      const int betafreq = freq[i] >> kBetaShift;
      freq[i] -= betafreq;
      bias[i] += betafreq << kGammaShift;
    }
}

// The first place of the least value of v[0, m), for two arrays in one pass: each of kGroup
// lanes keeps the first of its own least, then the lanes' answers are compared.
void FirstLeast(const int* u, const int* v, int m, int& uPos, int& vPos) {
  int ubest[kGroup], upos[kGroup], vbest[kGroup], vpos[kGroup];
  for (int k = 0; k < kGroup; ++k) {
    ubest[k] = vbest[k] = 0x7FFFFFFF;
    upos[k] = vpos[k] = -1;
  }
  for (int i0 = 0; i0 < m; i0 += kGroup)
    for (int k = 0; k < kGroup; ++k) {
      const bool uLess = u[i0 + k] < ubest[k], vLess = v[i0 + k] < vbest[k];
      ubest[k] = uLess ? u[i0 + k] : ubest[k];
      upos[k] = uLess ? i0 + k : upos[k];
      vbest[k] = vLess ? v[i0 + k] : vbest[k];
      vpos[k] = vLess ? i0 + k : vpos[k];
    }
  auto reduce = [](const int* best, const int* pos) {
    int b = best[0], p = pos[0];
    for (int k = 1; k < kGroup; ++k)
      if (best[k] < b || (best[k] == b && pos[k] < p)) {
        b = best[k];
        p = pos[k];
      }
    return p;
  };
  uPos = reduce(ubest, upos);
  vPos = reduce(vbest, vpos);
}
}  // namespace

int NeuQuantNet::Contest(int b, int g, int r) {
  const int m = static_cast<int>(nb_.size());
  ContestDistances(m, b, g, r, nb_.data(), ng_.data(), nr_.data(), freq_.data(), bias_.data(), dist_.data(),
                   biasdist_.data());
  int bestpos, bestbiaspos;
  FirstLeast(dist_.data(), biasdist_.data(), m, bestpos, bestbiaspos);
  freq_[static_cast<std::size_t>(bestpos)] += kBeta;
  bias_[static_cast<std::size_t>(bestpos)] -= kBetaGamma;
  return bestbiaspos;
}

void NeuQuantNet::AlterSingle(int alpha, int i, int b, int g, int r) {
  const std::size_t k = static_cast<std::size_t>(i);
  nb_[k] -= (alpha * (nb_[k] - b)) / kInitAlpha;
  ng_[k] -= (alpha * (ng_[k] - g)) / kInitAlpha;
  nr_[k] -= (alpha * (nr_[k] - r)) / kInitAlpha;
}

void NeuQuantNet::AlterNeighbours(int rad, int i, int b, int g, int r) {
  int lo = i - rad;
  if (lo < -1) lo = -1;
  int hi = i + rad;
  if (hi > netsize_) hi = netsize_;
  int j = i + 1, k = i - 1, m = 0;
  auto move = [&](std::size_t p, std::int64_t a) {
    nb_[p] -= static_cast<int>((a * (nb_[p] - b)) / kAlphaRadBias);
    ng_[p] -= static_cast<int>((a * (ng_[p] - g)) / kAlphaRadBias);
    nr_[p] -= static_cast<int>((a * (nr_[p] - r)) / kAlphaRadBias);
  };
  while (j < hi || k > lo) {
    const std::int64_t a = radpower_[static_cast<std::size_t>(++m)];
    if (j < hi) move(static_cast<std::size_t>(j++), a);
    if (k > lo) move(static_cast<std::size_t>(k--), a);
  }
}

void NeuQuantNet::FillRadPower(int rad, int alpha) {
  for (int k = 0; k < rad; ++k)
    radpower_[static_cast<std::size_t>(k)] =
        alpha * static_cast<int>(((std::int64_t(rad) * rad - std::int64_t(k) * k) * kRadBias) / (std::int64_t(rad) * rad));
}

void NeuQuantNet::Learn(const TIEBitmap& picture, int samplefac) {
  if (picture.PixelFormat() != ie24RGB || picture.IsEmpty()) return;
  if (samplefac < 1) samplefac = 1;
  const int width = picture.Width();
  const std::int64_t pixels = std::int64_t(width) * picture.Height();
  const std::int64_t lengthcount = pixels * 3;
  const int alphadec = 30 + (samplefac - 1) / 3;
  const std::int64_t samplepixels = lengthcount / (3 * std::int64_t(samplefac));
  std::int64_t delta = samplepixels / kCycles;
  if (delta == 0) delta = 1;
  int alpha = kInitAlpha;
  int radius = (netsize_ >> 3) * kRadiusBias;
  int rad = radius >> kRadiusBiasShift;
  if (rad <= 1) rad = 0;
  FillRadPower(rad, alpha);
  const std::int64_t step = NeuQuantStep(lengthcount);
  std::int64_t pos = 0;
  for (std::int64_t i = 0; i < samplepixels;) {
    const TColorBGR* row = picture.Row<TColorBGR>(static_cast<int>(pos / width));
    const TColorBGR c = row[pos % width];
    const int b = c.b << kNetBiasShift, g = c.g << kNetBiasShift, r = c.r << kNetBiasShift;
    const int j = Contest(b, g, r);
    AlterSingle(alpha, j, b, g, r);
    if (rad) AlterNeighbours(rad, j, b, g, r);
    pos += step;
    // A picture smaller than the step would otherwise be read past its end.
    if (pos >= pixels) pos %= pixels;
    ++i;
    if (i % delta == 0) {
      alpha -= alpha / alphadec;
      radius -= radius / kRadiusDec;
      rad = radius >> kRadiusBiasShift;
      if (rad <= 1) rad = 0;
      FillRadPower(rad, alpha);
    }
  }
}

void NeuQuantNet::Finish(TColorBGR* palette) {
  const int n = netsize_;
  auto unbias = [](int v) {
    v = (v + (1 << (kNetBiasShift - 1))) >> kNetBiasShift;
    return v > 255 ? 255 : (v < 0 ? 0 : v);
  };
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    nb_[k] = unbias(nb_[k]);
    ng_[k] = unbias(ng_[k]);
    nr_[k] = unbias(nr_[k]);
    index_[k] = i;
    if (palette) palette[k] = TColorBGR{std::uint8_t(nb_[k]), std::uint8_t(ng_[k]), std::uint8_t(nr_[k])};
  }
  // Selection sort on green and the green index, as the published method builds them (the
  // order of equal greens decides ties in the search).
  const int maxnetpos = n - 1;
  int previouscol = 0, startpos = 0;
  for (int i = 0; i < n; ++i) {
    int smallpos = i, smallval = ng_[static_cast<std::size_t>(i)];
    for (int j = i + 1; j < n; ++j)
      if (ng_[static_cast<std::size_t>(j)] < smallval) {
        smallpos = j;
        smallval = ng_[static_cast<std::size_t>(j)];
      }
    if (i != smallpos) {
      const std::size_t a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(smallpos);
      std::swap(nb_[a], nb_[b]);
      std::swap(ng_[a], ng_[b]);
      std::swap(nr_[a], nr_[b]);
      std::swap(index_[a], index_[b]);
    }
    if (smallval != previouscol) {
      netindex_[static_cast<std::size_t>(previouscol)] = (startpos + i) >> 1;
      for (int j = previouscol + 1; j < smallval; ++j) netindex_[static_cast<std::size_t>(j)] = i;
      previouscol = smallval;
      startpos = i;
    }
  }
  netindex_[static_cast<std::size_t>(previouscol)] = (startpos + maxnetpos) >> 1;
  for (int j = previouscol + 1; j < 256; ++j) netindex_[static_cast<std::size_t>(j)] = maxnetpos;
  cb_.clear();
  cg_.clear();
  cr_.clear();
  cpos_.clear();
  cellStart_.clear();
  cellCount_.clear();
  if (n <= kMaxCellNet) {
    cellStart_.assign(std::size_t(kCellSide) * kCellSide * kCellSide, 0);
    cellCount_.assign(std::size_t(kCellSide) * kCellSide * kCellSide, kNotGathered);
  }
}

// A neuron can be nearest to a colour of the cell only when its least distance to the cell
// is at most the smallest greatest distance any neuron has to it: every colour of the cell
// has some neuron that near. Ties stay among the candidates, so Search decides them as the
// walk does.
void NeuQuantNet::GatherCell(int cell) {
  const int n = netsize_;
  const int lb = (cell / (kCellSide * kCellSide)) << kCellShift, lg = ((cell / kCellSide) % kCellSide) << kCellShift,
            lr = (cell % kCellSide) << kCellShift;
  // Least and greatest distance of v to lo..lo + kCellWidth - 1 on one axis.
  auto reach = [](int v, int lo, int& near, int& far) {
    const int hi = lo + kCellWidth - 1;
    near = v < lo ? lo - v : (v > hi ? v - hi : 0);
    far = std::max(v - lo, hi - v);
  };
  least_.resize(static_cast<std::size_t>(n));
  int bound = 0x7FFFFFFF;
  for (int p = 0; p < n; ++p) {
    const std::size_t k = static_cast<std::size_t>(p);
    int nb, fb, ng, fg, nr, fr;
    reach(nb_[k], lb, nb, fb);
    reach(ng_[k], lg, ng, fg);
    reach(nr_[k], lr, nr, fr);
    least_[k] = nb + ng + nr;
    bound = std::min(bound, fb + fg + fr);
  }
  const std::size_t start = cb_.size();
  for (int p = 0; p < n; ++p) {
    const std::size_t k = static_cast<std::size_t>(p);
    if (least_[k] > bound) continue;
    cb_.push_back(static_cast<std::int16_t>(nb_[k]));
    cg_.push_back(static_cast<std::int16_t>(ng_[k]));
    cr_.push_back(static_cast<std::int16_t>(nr_[k]));
    cpos_.push_back(static_cast<std::int16_t>(p));
  }
  // Padding at 10000 on every channel: farther than any neuron, and three such distances
  // still fit 16 bits.
  while ((cb_.size() - start) % kLanes != 0) {
    cb_.push_back(10000);
    cg_.push_back(10000);
    cr_.push_back(10000);
    cpos_.push_back(0);
  }
  cellStart_[static_cast<std::size_t>(cell)] = static_cast<std::uint32_t>(start);
  cellCount_[static_cast<std::size_t>(cell)] = static_cast<std::uint32_t>(cb_.size() - start);
}

// The walk meets the neurons in the order i0, i0 - 1, i0 + 1, i0 - 2, ... from i0 = the green
// index, and keeps the first of the nearest: the least distance, and of those the least
// place in that order. Both minima run over 16-bit columns in fixed-width steps.
int NeuQuantNet::Search(int b, int g, int r) {
  if (cellCount_.empty()) return SearchByWalk(b, g, r);
  b &= 0xFF;
  g &= 0xFF;
  r &= 0xFF;
  const int cell = (((b >> kCellShift) * kCellSide) + (g >> kCellShift)) * kCellSide + (r >> kCellShift);
  if (cellCount_[static_cast<std::size_t>(cell)] == kNotGathered) GatherCell(cell);
  const std::size_t start = cellStart_[static_cast<std::size_t>(cell)];
  const std::size_t count = cellCount_[static_cast<std::size_t>(cell)] & ~std::size_t(kLanes - 1);
  const std::int16_t* pb = cb_.data() + start;
  const std::int16_t* pg = cg_.data() + start;
  const std::int16_t* pr = cr_.data() + start;
  const std::int16_t* pp = cpos_.data() + start;
  const std::int16_t B = static_cast<std::int16_t>(b), G = static_cast<std::int16_t>(g), R = static_cast<std::int16_t>(r);
  const std::int16_t i0 = static_cast<std::int16_t>(netindex_[static_cast<std::size_t>(g)]);
  auto distance = [&](std::size_t k) {
    const std::int16_t db = static_cast<std::int16_t>(pb[k] - B), dg = static_cast<std::int16_t>(pg[k] - G),
                       dr = static_cast<std::int16_t>(pr[k] - R);
    return static_cast<std::int16_t>((db < 0 ? -db : db) + (dg < 0 ? -dg : dg) + (dr < 0 ? -dr : dr));
  };
  std::int16_t bestd = 0x7FFF;
  for (std::size_t k = 0; k < count; ++k) {
    const std::int16_t d = distance(k);
    bestd = d < bestd ? d : bestd;
  }
  std::int16_t besto = 0x7FFF;
  for (std::size_t k = 0; k < count; ++k) {
    const std::int16_t after = static_cast<std::int16_t>(2 * (pp[k] - i0)), before = static_cast<std::int16_t>(2 * (i0 - pp[k]) - 1);
    // Choices by mask, not by branch, so that the loop stays vector code.
    const std::int16_t onAfter = static_cast<std::int16_t>(-(pp[k] >= i0)), nearest = static_cast<std::int16_t>(-(distance(k) == bestd));
    const std::int16_t order = static_cast<std::int16_t>((((after & onAfter) | (before & ~onAfter)) & nearest) | (0x7FFF & ~nearest));
    besto = order < besto ? order : besto;
  }
  const int pos = (besto & 1) ? i0 - (besto + 1) / 2 : i0 + besto / 2;
  return index_[static_cast<std::size_t>(pos)];
}

int NeuQuantNet::SearchByWalk(int b, int g, int r) const {
  const int n = netsize_;
  int bestd = 1000, best = -1;
  // Neuron p, whose green lies greenDist away: closer than the best so far on all three
  // channels makes it the best. False when its green alone is too far, which ends that side.
  auto examine = [&](std::size_t p, int greenDist) {
    if (greenDist >= bestd) return false;
    int dist = greenDist < 0 ? -greenDist : greenDist;
    dist += std::abs(nb_[p] - b);
    if (dist < bestd) {
      dist += std::abs(nr_[p] - r);
      if (dist < bestd) {
        bestd = dist;
        best = index_[p];
      }
    }
    return true;
  };
  int i = netindex_[static_cast<std::size_t>(g & 0xFF)], j = i - 1;
  while (i < n || j >= 0) {
    if (i < n) {
      if (examine(static_cast<std::size_t>(i), ng_[static_cast<std::size_t>(i)] - g)) ++i;
      else i = n;
    }
    if (j >= 0) {
      if (examine(static_cast<std::size_t>(j), g - ng_[static_cast<std::size_t>(j)])) --j;
      else j = -1;
    }
  }
  return best;
}
