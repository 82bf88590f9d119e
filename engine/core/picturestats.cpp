// The black-and-white reductions and the picture statistics they use.
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "outofmemory.h"
#include "quantizer.h"
#include "rowprogress.h"
#include "rowcolors.h"

namespace {

// Packs white flags (non-zero) into a one-bit row, clearing the padding bits.
void PackBits(const std::uint8_t* white, int w, std::uint8_t* row, int rowLength) {
  // Clearing first means only white bits are ORed in, so bits past w in the last byte stay zero.
  std::memset(row, 0, static_cast<std::size_t>(rowLength));
  for (int x = 0; x < w; ++x)
    if (white[x]) row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
}

}  // namespace

// Each row's sum is divided by w before the row means are averaged over h, so both truncations can
// only lower the result. The 64-bit sums hold wide rows. An empty bitmap gives 0, 0, 0.
void AverageColor(const TIEBitmap& bitmap, int& r, int& g, int& b) {
  r = g = b = 0;
  if (bitmap.IsEmpty()) return;
  const int w = bitmap.Width(), h = bitmap.Height();
  std::vector<TColorBGR> line;
  std::int64_t ar = 0, ag = 0, ab = 0;
  for (int y = 0; y < h; ++y) {
    const TColorBGR* row = RowColors(bitmap, y, line);
    std::int64_t sr = 0, sg = 0, sb = 0;
    for (int x = 0; x < w; ++x) {
      sr += row[x].r;
      sg += row[x].g;
      sb += row[x].b;
    }
    // A three-pixel row with red 1, 1, 0 sums to 2 and adds 2 / 3 = 0.
    ar += sr / w;
    ag += sg / w;
    ab += sb / w;
  }
  r = static_cast<int>(ar / h);
  g = static_cast<int>(ag / h);
  b = static_cast<int>(ab / h);
}

void GreyHistogram(const TIEBitmap& bitmap, std::array<std::int64_t, 256>& counts) {
  counts.fill(0);
  if (bitmap.IsEmpty()) return;
  const int w = bitmap.Width(), h = bitmap.Height();
  // One-bit pixels go straight into bins 0 and 1, most significant bit first, with no grey
  // weighting.
  if (bitmap.PixelFormat() == ie1g) {
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = bitmap.RowAddress(y);
      for (int x = 0; x < w; ++x) ++counts[(row[x >> 3] >> (7 - (x & 7))) & 1];
    }
    return;
  }
  const TIEGreyWeights grey;
  std::vector<TColorBGR> line;
  for (int y = 0; y < h; ++y) {
    const TColorBGR* row = RowColors(bitmap, y, line);
    // Weights that sum past 100 could give greys beyond 255.
    for (int x = 0; x < w; ++x) ++counts[ClampByte(grey(row[x]))];
  }
}

// Counts above INT_MAX are held at INT_MAX rather than wrapped.
void GreyHistogram(const TIEBitmap& bitmap, std::array<int, 256>& counts) {
  std::array<std::int64_t, 256> wide;
  GreyHistogram(bitmap, wide);
  for (int i = 0; i < 256; ++i) counts[static_cast<std::size_t>(i)] = static_cast<int>(std::min<std::int64_t>(wide[static_cast<std::size_t>(i)], INT_MAX));
}

// Picks the t that maximises the entropy of the greys below t plus that of the greys at or above
// t. Each class is normalised by its share, cumP or 1 - cumP. It returns 0 for an empty histogram,
// and when every pixel has one grey, since no split then has pixels on both sides.
int MaxEntropyThreshold(const std::array<std::int64_t, 256>& histogram) {
  std::int64_t total = 0;
  for (std::int64_t c : histogram) total += c;
  if (total <= 0) return 0;
  double p[256], plogp[256];
  double hAll = 0;
  for (int i = 0; i < 256; ++i) {
    p[i] = static_cast<double>(histogram[static_cast<std::size_t>(i)]) / static_cast<double>(total);
    plogp[i] = p[i] > 0 ? p[i] * std::log(p[i]) : 0;  // 0 ln 0 counts as 0
    hAll -= plogp[i];
  }
  int threshold = 0;
  // Because best starts at 0, a split is chosen only when its score is positive.
  double best = 0;
  double cumP = 0, hLow = 0;
  std::int64_t below = 0;
  for (int t = 1; t <= 255; ++t) {
    cumP += p[t - 1];
    hLow -= plogp[t - 1];
    below += histogram[static_cast<std::size_t>(t - 1)];
    // The counts decide whether both sides hold pixels; the rounded sum of shares may not.
    if (below == 0 || below == total) continue;
    // For the lower class, -Σ (p/P) ln(p/P) = hLow / P + ln P, and the upper class likewise gives
    // (hAll - hLow) / (1 - P) + ln(1 - P). Their sum is this score.
    const double score = (hAll - hLow) / (1 - cumP) + hLow / cumP + std::log(cumP * (1 - cumP));
    if (score > best) {
      best = score;
      threshold = t;
    }
  }
  return threshold;
}

void ThresholdToBlackWhite(const TIEBitmap& source, TIEBitmap& dest, int threshold, const TIEProgressRec& progress) {
  // dest is reallocated below, so passing the same bitmap as source and dest does nothing.
  if (source.IsEmpty() || &source == &dest) return;
  const int w = source.Width(), h = source.Height();
  // dest is reallocated only when its kind or size differs. A failed allocation throws bad_alloc
  // through MustHaveMemory.
  if (dest.PixelFormat() != ie1g || dest.Width() != w || dest.Height() != h)
    MustHaveMemory(dest.Allocate(w, h, ie1g));
  dest.SetFull(false);
  // A one-bit source is copied byte for byte, up to the shorter row length, and the threshold is
  // ignored.
  if (source.PixelFormat() == ie1g) {
    const std::size_t n = static_cast<std::size_t>(IntMin(source.RowLength(), dest.RowLength()));
    for (int y = 0; y < h; ++y) std::memcpy(dest.RowAddress(y), source.RowAddress(y), n);
    return;
  }
  const TIEGreyWeights grey;
  // A threshold of -1 means the grey of the average colour, and -2 means the entropy threshold of
  // the grey histogram. Any other value is used as given.
  if (threshold == -1) {
    int r, g, b;
    AverageColor(source, r, g, b);
    threshold = grey(MakeRGB(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)));
  } else if (threshold == -2) {
    std::array<std::int64_t, 256> hist;
    GreyHistogram(source, hist);
    threshold = MaxEntropyThreshold(hist);
  }
  std::vector<TColorBGR> line;
  std::vector<std::uint8_t> white = ScratchBuffer<std::uint8_t>(static_cast<std::size_t>(w));
  TIERowProgress report(progress, TIEProgressScale::BelowHundred(h));
  for (int y = 0; y < h; ++y) {
    const TColorBGR* row = RowColors(source, y, line);
    // Greys at or above the threshold become white.
    for (int x = 0; x < w; ++x) white[static_cast<std::size_t>(x)] = grey(row[x]) >= threshold;
    PackBits(white.data(), w, dest.RowAddress(y), dest.RowLength());
    report.RowsDone(y + 1);
  }
}

void OrderedToBlackWhite(TIEBitmap& bitmap, const TIEProgressRec& progress) {
  if (bitmap.PixelFormat() != ie24RGB || bitmap.IsEmpty()) return;
  const int w = bitmap.Width(), h = bitmap.Height();
  TIEBitmap result(w, h, ie1g);
  MustHaveMemory(!result.IsEmpty());
  const TIEGreyWeights grey;
  std::vector<std::uint8_t> white = ScratchBuffer<std::uint8_t>(static_cast<std::size_t>(w));
  TIERowProgress report(progress, TIEProgressScale::BelowHundred(h));
  for (int y = 0; y < h; ++y) {
    const TColorBGR* row = bitmap.Row<TColorBGR>(y);
    for (int x = 0; x < w; ++x) {
      const TColorBGR c = row[x];
      // Near-white counts as above every matrix value, so white areas stay clean.
      const int v = (c.r > 250 && c.g > 250 && c.b > 250) ? 64 : grey(c) >> 2;
      // The matrix repeats every 8 columns and 8 rows, and a pixel is white only when its value
      // exceeds the matrix entry.
      white[static_cast<std::size_t>(x)] = v > kOrderedDitherMatrix[x & 7][y & 7];
    }
    PackBits(white.data(), w, result.RowAddress(y), result.RowLength());
    report.RowsDone(y + 1);
  }
  result.SetFull(false);
  // The result is built apart and handed over only at the end, so a throw earlier leaves bitmap
  // untouched.
  bitmap.TakePixelsFrom(result, true);
}

void ToBlackWhiteByAverage(TIEBitmap& bitmap, int threshold, const TIEProgressRec& progress) {
  if (bitmap.PixelFormat() != ie24RGB || bitmap.IsEmpty()) return;
  // A separate result bitmap is needed because ThresholdToBlackWhite does nothing when source and
  // dest are the same object.
  TIEBitmap result(bitmap.Width(), bitmap.Height(), ie1g);
  MustHaveMemory(!result.IsEmpty());
  ThresholdToBlackWhite(bitmap, result, threshold, progress);
  bitmap.TakePixelsFrom(result, true);
}
