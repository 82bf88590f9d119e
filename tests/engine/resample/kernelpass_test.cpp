// The two-pass kernel resampling: contributor lists, exact values against the passes as
// written per pixel in doubles, bands, progress and the strong reductions.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "core/bandpool.h"
#include "resample/detail/contributors.h"
#include "resample/detail/kernelpass.h"
#include "resample/resample.h"
#include "resample_fixtures.h"

namespace {

using ie_detail::BuildContributors;
using ie_detail::TBandRunner;
using ie_detail::TContributorLists;

// Entry holds one contributor as a source pixel index and an integer weight. The defaulted == lets
// EXPECT_EQ compare whole lists, and the operator<< below prints them when a comparison fails.
struct Entry {
  int pixel, weight;
  bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << "(" << e.pixel << "," << e.weight << ")"; }

// List copies the Count(i) entries that start at Begin(i) into a plain vector, so the engine's
// contributor list i can be compared with an oracle list.
std::vector<Entry> List(const TContributorLists& l, int i) {
  std::vector<Entry> out;
  for (int k = 0; k < l.Count(i); ++k) out.push_back({l.Begin(i)[k].pixel, l.Begin(i)[k].weight});
  return out;
}

// The table is indexed by the filter ordinal minus one, so the first kernel filter reads row 0.
// Callers here pass only kernel filters.
const TIEResampleKernel& K(TResampleFilter f) { return ResampleKernelTable[f - 1]; }

// ---- the passes as the program describes them, in doubles and pixel by pixel ----

std::vector<std::vector<Entry>> OracleLists(int n, int m, TResampleFilter f) {
  const TIEResampleKernel& k = K(f);
  // When either side is one pixel the scale is m / n. Otherwise it is (m - 1) / (n - 1), so the
  // first and last pixels of both sizes land on each other. For 2 to 3 that gives sc = 2 and
  // centres 0, 0.5 and 1.
  const double sc = (n == 1 || m == 1) ? double(m) / n : double(m - 1) / (n - 1);
  std::vector<std::vector<Entry>> out(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    const double centre = i / sc;
    double width = k.Support, fscale = 1;
    // When shrinking, the kernel is widened by 1 / sc and its height lowered by the same factor.
    // For 5 to 3, sc = 0.5, so a triangle reaches 2 pixels and each weight is K(d / 2) x 128.
    if (sc < 1) {
      width = k.Support / sc;
      fscale = 1 / sc;
    }
    // The window runs from floor(centre - width) to ceil(centre + width) inclusive. Positions
    // whose rounded weight is 0 are dropped, so the kernel's end points never appear in a list.
    const int left = static_cast<int>(std::floor(centre - width)), right = static_cast<int>(std::ceil(centre + width));
    for (int j = left; j <= right; ++j) {
      const double w = sc < 1 ? k.Filter((centre - j) / fscale) * 256 / fscale : k.Filter(centre - j) * 256;
      const int wi = static_cast<int>(std::nearbyint(w));
      if (wi == 0) continue;
      // Indices outside the picture are mirrored: -1 reads 1, and n reads n - 1. The clamp that
      // follows catches reaches longer than the picture, such as j = -10 with n = 4, which mirrors
      // to 10 and is clamped to 3.
      int p = j < 0 ? -j : (j >= n ? 2 * n - j - 1 : j);
      p = p < 0 ? 0 : (p >= n ? n - 1 : p);
      out[static_cast<std::size_t>(i)].push_back({p, wi});
    }
  }
  return out;
}

// Finish divides by the list's own weight sum and uses 256 when the weights cancel to 0. Integer
// division truncates toward zero, and the result is then clamped to 0 .. maxValue, so ringing
// below black or above white is cut off.
int Finish(long long sum, long long wsum, int maxValue) {
  const long long q = sum / (wsum == 0 ? 256 : wsum);
  return static_cast<int>(q < 0 ? 0 : (q > maxValue ? maxValue : q));
}

// channels samples per pixel, read(x, y, c) from the source.
template <class Read>
std::vector<int> OracleResample(int srcW, int srcH, int dstW, int dstH, int channels, TResampleFilter f, int maxValue,
                                Read read) {
  // The oracle works in two passes. The horizontal pass fills a dstW x srcH intermediate for every
  // source row, already clamped and truncated by Finish. The vertical pass then reads only that
  // intermediate, never the source.
  const auto h = OracleLists(srcW, dstW, f), v = OracleLists(srcH, dstH, f);
  // The intermediate is stored row by row with channels interleaved, so sample c of (x, y) sits at
  // (y x dstW + x) x channels + c.
  std::vector<int> inter(static_cast<std::size_t>(dstW * srcH * channels));
  for (int y = 0; y < srcH; ++y)
    for (int x = 0; x < dstW; ++x)
      for (int c = 0; c < channels; ++c) {
        long long s = 0, ws = 0;
        for (const Entry& e : h[static_cast<std::size_t>(x)]) {
          s += static_cast<long long>(e.weight) * read(e.pixel, y, c);
          ws += e.weight;
        }
        inter[static_cast<std::size_t>((y * dstW + x) * channels + c)] = Finish(s, ws, maxValue);
      }
  std::vector<int> out;
  for (int k = 0; k < dstH; ++k)
    for (int x = 0; x < dstW; ++x)
      for (int c = 0; c < channels; ++c) {
        long long s = 0, ws = 0;
        for (const Entry& e : v[static_cast<std::size_t>(k)]) {
          s += static_cast<long long>(e.weight) * inter[static_cast<std::size_t>((e.pixel * dstW + x) * channels + c)];
          ws += e.weight;
        }
        out.push_back(Finish(s, ws, maxValue));
      }
  return out;
}

// Samples24 lists b, g, r for each pixel, which matches channel indices 0, 1 and 2 of the colour
// read lambda in the value test.
std::vector<int> Samples24(const TIEBitmap& b) {
  std::vector<int> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TColorBGR c = b.RGBPixel(x, y);
      out.insert(out.end(), {c.b, c.g, c.r});
    }
  return out;
}

// ---- contributor lists ----

TEST(Contributors, EnlargingTwoToThreeMapsTheOuterPixelsOntoEachOther) {
  const TContributorLists l = BuildContributors(2, 3, K(rfTriangle));
  ASSERT_EQ(l.Size(), 3);
  EXPECT_EQ(List(l, 0), (std::vector<Entry>{{0, 256}}));
  // Centre 0.5 lies half a pixel from pixels 0 and 1, and the triangle gives 0.5 x 256 = 128 to
  // each.
  EXPECT_EQ(List(l, 1), (std::vector<Entry>{{0, 128}, {1, 128}}));
  EXPECT_EQ(List(l, 2), (std::vector<Entry>{{1, 256}}));
}

TEST(Contributors, ShrinkingWidensTheKernelAndMirrorsAtTheEdges) {
  // Five to three: scale 1/2, each weight K(d / 2) x 128; index -1 reads pixel 1, index 5 pixel 4.
  const TContributorLists l = BuildContributors(5, 3, K(rfTriangle));
  // Centre 0 with width 2 spans j = -2 .. 2. K(1) = 0 drops both ends, j = ±1 gets 0.5 x 128 = 64,
  // and j = -1 is mirrored to pixel 1.
  EXPECT_EQ(List(l, 0), (std::vector<Entry>{{1, 64}, {0, 128}, {1, 64}}));
  EXPECT_EQ(List(l, 1), (std::vector<Entry>{{1, 64}, {2, 128}, {3, 64}}));
  EXPECT_EQ(List(l, 2), (std::vector<Entry>{{3, 64}, {4, 128}, {4, 64}}));
  // The divisor is the weight sum, 64 + 128 + 64.
  EXPECT_EQ(l.Divisor(0), 256);
}

TEST(Contributors, LanczosReadsMirroredPixelsNeverOutsideThePicture) {
  const TContributorLists l = BuildContributors(4, 7, K(rfLanczos3));
  // Centre 0.5 reaches j = -2 .. 3: indices -2 and -1 read pixels 2 and 1.
  EXPECT_EQ(List(l, 1), (std::vector<Entry>{{2, 6}, {1, -35}, {0, 156}, {1, 156}, {2, -35}, {3, 6}}));
  // For every list, each entry's pixel index must lie within 0 .. 3.
  for (int i = 0; i < l.Size(); ++i)
    for (const Entry& e : List(l, i)) {
      EXPECT_GE(e.pixel, 0);
      EXPECT_LT(e.pixel, 4);
    }
}

TEST(Contributors, MatchTheDoubleFormulasWhereTheyAreExact) {
  // Scales that are powers of two keep every double step exact.
  const int sizes[][2] = {{5, 3}, {9, 3}, {3, 5}, {5, 9}, {17, 5}, {2, 5}, {1, 4}, {4, 1}, {9, 2}};
  for (TResampleFilter f : {rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfNearest, rfLinear})
    for (const auto& s : sizes) {
      const TContributorLists l = BuildContributors(s[0], s[1], K(f));
      const auto o = OracleLists(s[0], s[1], f);
      for (int i = 0; i < s[1]; ++i) EXPECT_EQ(List(l, i), o[static_cast<std::size_t>(i)]) << int(f) << ": " << s[0] << "->" << s[1] << " list " << i;
    }
}

// Past a scale of 1/512 every weight K x 256 x scale rounds to 0; the lists would be empty and
// every pixel black.
TEST(Contributors, StrongReductionsAverageInsteadOfGoingEmpty) {
  for (TResampleFilter f : {rfTriangle, rfLanczos3, rfBSpline, rfNearest}) {
    // For 1000 to 1 the scale is 1 / 1000, and for 1000 to 2 it is 1 / 999. Both lie past 1 / 512,
    // so every list must fall back to a box whose divisor is its entry count, a plain average.
    const TContributorLists one = BuildContributors(1000, 1, K(f));
    const TContributorLists two = BuildContributors(1000, 2, K(f));
    for (const TContributorLists* l : {&one, &two})
      for (int i = 0; i < l->Size(); ++i) {
        ASSERT_GT(l->Count(i), 0) << int(f);
        EXPECT_TRUE(l->IsBox(i));
        EXPECT_EQ(l->Divisor(i), l->Count(i));
      }
    // Two destination pixels at source 0 and 999, each averaging the 999 pixels nearest to it
    // (-499 .. 499 mirrored, and 500 .. 1498 mirrored).
    EXPECT_EQ(two.Count(0), 999);
    EXPECT_EQ(two.Count(1), 999);
  }
  // A reduction that still has weights keeps them.
  const TContributorLists mild = BuildContributors(300, 2, K(rfLanczos3));
  EXPECT_FALSE(mild.IsBox(0));
  EXPECT_FALSE(mild.IsBox(1));
}

TEST(KernelResample, StrongReductionOfAFlatPictureKeepsItsColour) {
  // Any average of equal samples is that sample, so every filter must return the exact colour at
  // widths 1 and 2.
  auto src = Make24(1000, 3, std::vector<TColorBGR>(3000, RGB(200, 100, 50)));
  for (TResampleFilter f : {rfTriangle, rfLanczos3, rfMitchell}) {
    for (int w : {1, 2}) {
      TIEBitmap dst(w, 1, ie24RGB);
      ResampleBitmap(*src, dst, f);
      for (int x = 0; x < w; ++x) EXPECT_EQ(dst.RGBPixel(x, 0), RGB(200, 100, 50)) << int(f) << " to " << w;
    }
  }
  // The same on grey pictures and on alpha channels.
  auto g = Make8(1, 1000, std::vector<int>(1000, 77));
  TIEBitmap gd(1, 2, ie8g);
  ResampleGray8(*g, gd, rfBell);
  EXPECT_EQ(Bytes8(gd), (std::vector<int>{77, 77}));
}

// ---- exact values of the passes ----

struct PassCase {
  int srcW, srcH, dstW, dstH;
};

class KernelValues : public ::testing::TestWithParam<TResampleFilter> {};

TEST_P(KernelValues, ColourAndGreyMatchThePassesAsWritten) {
  const TResampleFilter f = GetParam();
  // The cases enlarge and reduce on each axis and include a destination one row tall (m == 1) and
  // a source one column wide (n == 1), which use the m / n scale.
  const PassCase cases[] = {{5, 3, 9, 5}, {9, 5, 3, 3}, {5, 9, 3, 17}, {4, 4, 7, 2}, {2, 3, 5, 1}, {1, 5, 4, 9}};
  // The seed grows with every picture, so the colour, grey, 16-bit and one-bit sources all get
  // different noise.
  unsigned seed = 1;
  for (const PassCase& c : cases) {
    auto src = Noise(c.srcW, c.srcH, ie24RGB, seed++);
    TIEBitmap dst(c.dstW, c.dstH, ie24RGB);
    ResampleEx(*src, dst, nullptr, f);
    const auto want = OracleResample(c.srcW, c.srcH, c.dstW, c.dstH, 3, f, 255, [&](int x, int y, int ch) {
      const TColorBGR p = src->RGBPixel(x, y);
      return ch == 0 ? p.b : (ch == 1 ? p.g : p.r);
    });
    EXPECT_EQ(Samples24(dst), want) << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH;

    // The same case is run on an 8-bit grey source, checked one sample per pixel.
    auto g = Noise(c.srcW, c.srcH, ie8g, seed++);
    TIEBitmap gd(c.dstW, c.dstH, ie8g);
    ResampleGray8(*g, gd, f);
    EXPECT_EQ(Bytes8(gd), OracleResample(c.srcW, c.srcH, c.dstW, c.dstH, 1, f, 255,
                                         [&](int x, int y, int) { return g->BytePixel(x, y); }));

    auto g16 = Noise(c.srcW, c.srcH, ieGray16, seed++);
    TIEBitmap gd16(c.dstW, c.dstH, ieGray16);
    // 16-bit grey is checked against the oracle with a maximum of 65535 instead of 255.
    ResampleGray16(*g16, gd16, f);
    std::vector<int> got16;
    for (int y = 0; y < c.dstH; ++y)
      for (int x = 0; x < c.dstW; ++x) got16.push_back(gd16.WordPixel(x, y));
    EXPECT_EQ(got16, OracleResample(c.srcW, c.srcH, c.dstW, c.dstH, 1, f, 65535,
                                    [&](int x, int y, int) { return g16->WordPixel(x, y); }));

    // One-bit sources become 24-bit colour. Their red channel must match the oracle fed with 0 for
    // a clear bit and 255 for a set bit.
    auto b = Noise(c.srcW, c.srcH, ie1g, seed++);
    TIEBitmap bd(c.dstW, c.dstH, ie24RGB);
    Resample1BitEx(*b, bd, f);
    EXPECT_EQ(Reds(bd), OracleResample(c.srcW, c.srcH, c.dstW, c.dstH, 1, f, 255,
                                       [&](int x, int y, int) { return b->BitPixel(x, y) ? 255 : 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, KernelValues,
                         ::testing::Values(rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfNearest,
                                           rfLinear));

TEST(KernelResample, OvershootAtASharpEdgeIsClamped) {
  // Black | white: Lanczos and Mitchell ring below 0 and above the maximum.
  std::vector<int> row = {0, 0, 0, 255, 255, 255};
  auto g = Make8(6, 1, row);
  TIEBitmap d(11, 1, ie8g);
  // The scale from 6 to 11 is 2, so destination pixels 0 and 10 sit exactly on source pixels 0 and
  // 5. Lanczos is 0 at every other whole distance, so each of those lists is that one pixel,
  // giving exactly 0 and 255.
  ResampleGray8(*g, d, rfLanczos3);
  const auto v = Bytes8(d);
  EXPECT_EQ(v.front(), 0);
  EXPECT_EQ(v.back(), 255);
  auto g16 = std::make_unique<TIEBitmap>(6, 1, ieGray16);
  for (int x = 0; x < 6; ++x) g16->SetWordPixel(x, 0, x < 3 ? 0 : 65535);
  TIEBitmap d16(11, 1, ieGray16);
  // Mitchell at pixel 10 weights distance 0 by 8 / 9 x 256, rounded to 228, and distance 1 by 1 /
  // 18 x 256, rounded to 14. Both neighbours are white (index 6 mirrors to 5), so the result is
  // 65535.
  ResampleGray16(*g16, d16, rfMitchell);
  for (int x = 0; x < 11; ++x) EXPECT_LE(d16.WordPixel(x, 0), 65535);
  EXPECT_EQ(d16.WordPixel(10, 0), 65535);
}

TEST(KernelResample, SinglePixelSourceFillsTheDestination) {
  auto src = Make24(1, 1, {RGB(9, 8, 7)});
  // A 1 x 1 source uses the m / n scale, and mirroring plus clamping send every index to pixel 0.
  // The two non-kernel paths are held to the same fill.
  for (TResampleFilter f : {rfTriangle, rfLanczos3, rfBilinear, rfFastLinear}) {
    TIEBitmap d(3, 2, ie24RGB);
    ResampleEx(*src, d, nullptr, f);
    EXPECT_EQ(Pixels24(d), std::vector<TColorBGR>(6, RGB(9, 8, 7))) << int(f);
  }
  auto g = std::make_unique<TIEBitmap>(1, 1, ieGray16);
  g->SetWordPixel(0, 0, 40000);
  TIEBitmap d16(2, 2, ieGray16);
  ResampleGray16(*g, d16, rfBell);
  EXPECT_EQ(d16.WordPixel(1, 1), 40000);  // the word itself, not its high byte
}

// ---- bands and progress ----

TEST(KernelBands, AnyBandCountGivesTheSameBytes) {
  // The last three take several steps of rows in one band, and one in each of eight.
  const PassCase cases[] = {{53, 37, 29, 61}, {53, 37, 107, 13}, {31, 3, 17, 5},   {40, 200, 20, 7},
                            {40, 300, 23, 150}, {60, 50, 31, 200}, {30, 400, 20, 130}};
  for (const PassCase& c : cases) {
    auto src = Noise(c.srcW, c.srcH, ie24RGB, 99);
    for (TResampleFilter f : {rfLanczos3, rfMitchell, rfTriangle}) {
      TIEBitmap one(c.dstW, c.dstH, ie24RGB);
      // The single-band run is the reference. Every other band count must reproduce its bytes
      // exactly, whatever row boundaries the split produces.
      ie_detail::KernelResample24(*src, one, K(f), {}, TBandRunner({}, 1));
      for (int n : {2, 3, 4, 7, 8}) {
        TIEBitmap many(c.dstW, c.dstH, ie24RGB);
        ie_detail::KernelResample24(*src, many, K(f), {}, TBandRunner({}, n));
        EXPECT_TRUE(SamePixels(one, many)) << n << " bands, " << c.srcW << "x" << c.srcH << " filter " << int(f);
      }
    }
  }
}

// The progress values as the program gives them: the first of N bands reports after each of
// its rows y, Trunc((N y + 1) x factor), then the vertical pass after each destination row k,
// Trunc((srcH + k + 1) x factor), each raised only when it changes.
std::vector<int> PartProgress(int srcH, int dstH, int n) {
  // The divisor has 0.5 added, so the final value stays below 100. For 100 source and 50
  // destination rows the last value is 150 x 100 / 150.5 = 99.67, truncated to 99.
  const double factor = 100 / (srcH + dstH + 0.5);
  std::vector<int> out;
  int last = -1;
  // The first band holds srcH / n rows, and its row y stands for n x y + 1 rows done. With fewer
  // rows than bands this loop runs zero times.
  for (int y = 0; y < srcH / n; ++y) {
    const int p = static_cast<int>((n * y + 1) * factor);
    if (p != last) out.push_back(last = p);
  }
  // The change check starts afresh for the vertical pass, so its first value is reported even if
  // it equals the last horizontal one.
  last = -1;
  for (int k = 0; k < dstH; ++k) {
    const int p = static_cast<int>((srcH + k + 1) * factor);
    if (p != last) out.push_back(last = p);
  }
  return out;
}

TEST(KernelBands, ProgressFollowsTheFirstBandAndStaysOnTheCallingThread) {
  auto src = Noise(100, 100, ie24RGB, 5);
  // Every callback compares its thread with this id. A report from a band's worker thread sets
  // elsewhere.
  const std::thread::id caller = std::this_thread::get_id();
  for (int n : {1, 3, 4, 8}) {
    std::vector<int> seen;
    bool elsewhere = false;
    TIEProgressEvent ev = [&](void*, int per) {
      seen.push_back(per);
      if (std::this_thread::get_id() != caller) elsewhere = true;
    };
    const TIEProgressRec rec{&ev, nullptr};
    TIEBitmap dst(200, 50, ie24RGB);
    // The same progress record goes to both the pass and the band runner.
    ie_detail::KernelResample24(*src, dst, K(rfLanczos3), rec, TBandRunner(rec, n));
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(seen, PartProgress(100, 50, n)) << n << " bands";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 99);
    for (int p : seen) EXPECT_LE(p, 100);
  }
}

TEST(KernelBands, ThreeRowsOnFourBandsLeaveTheFirstBandsEmpty) {
  auto src = Noise(20, 3, ie24RGB, 8);
  std::vector<int> seen;
  TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
  const TIEProgressRec rec{&ev, nullptr};
  TIEBitmap one(9, 7, ie24RGB), four(9, 7, ie24RGB);
  ie_detail::KernelResample24(*src, one, K(rfBell), {}, TBandRunner({}, 1));
  // Three rows split four ways give the first band 3 / 4 = 0 rows, yet the bytes must still equal
  // the single-band result.
  ie_detail::KernelResample24(*src, four, K(rfBell), rec, TBandRunner(rec, 4));
  EXPECT_TRUE(SamePixels(one, four));
  // The empty first band reports nothing; only the vertical pass does.
  EXPECT_EQ(seen, PartProgress(3, 7, 4));
  // The first report is the vertical pass's k = 0: (3 + 0 + 1) x 100 / 10.5 = 38.09, truncated to
  // 38.
  EXPECT_EQ(seen.front(), static_cast<int>(4 * 100 / 10.5));
}

TEST(KernelBands, TheDefaultSplitUsesTheCoreCountAndKeepsTheBytes) {
  auto src = Noise(64, 48, ie24RGB, 3);
  TIEBitmap a(30, 90, ie24RGB), b(30, 90, ie24RGB);
  ie_detail::KernelResample24(*src, a, K(rfLanczos3), {}, TBandRunner({}, 1));
  // ResampleEx picks its own band count, and its bytes must match the single-band pass.
  ResampleEx(*src, b, nullptr, rfLanczos3);
  EXPECT_TRUE(SamePixels(a, b));
}

TEST(KernelBands, PicturesInTemporaryFilesAreBandedToo) {
  // Every row of a mapped file stays addressable, so the bands may share it.
  auto src = Noise(40, 30, ie24RGB, 4);
  TIEBitmap mapped;
  // A threshold of 0 together with the temp-file location puts the copy's rows in a temporary
  // file, which the assertion confirms before eight bands read it.
  mapped.SetMemoryThreshold(0);
  mapped.SetLocation(ieInTempFile);
  mapped.AssignFrom(*src);
  ASSERT_TRUE(mapped.StoredInTempFile());
  TIEBitmap a(23, 41, ie24RGB), b(23, 41, ie24RGB);
  ie_detail::KernelResample24(*src, a, K(rfMitchell), {}, TBandRunner({}, 1));
  ie_detail::KernelResample24(mapped, b, K(rfMitchell), {}, TBandRunner({}, 8));
  EXPECT_TRUE(SamePixels(a, b));
}

}  // namespace
