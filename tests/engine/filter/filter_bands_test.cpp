// Morphology and the Sobel pass banded on the pool: every band count gives the same bytes and
// the same progress reports, and the reports come on the calling thread.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/bandpool.h"
#include "filter/filters.h"
#include "filter_fixtures.h"

using namespace filter_test;

namespace {

struct ForcedBands {
  explicit ForcedBands(int n) { SetForcedBandCount(n); }
  ~ForcedBands() { SetForcedBandCount(0); }
};

struct Outcome {
  std::vector<std::uint8_t> bytes;
  std::vector<int> progress;
  bool otherThread = false;
};

struct Routine {
  std::string name;
  TIEPixelKind kind;
  std::function<void(TIEBitmap&, const TIEProgressRec&)> run;
};

// Few distinct levels in blocks, so that ties and long runs meet the band boundaries.
std::unique_ptr<TIEBitmap> Picture(TIEPixelKind kind) {
  std::mt19937 rng(29);
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieInMemory);
  b->Allocate(83, 97, kind);
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) {
      const int level = ((x / 5 + y / 3) % 3) * 90 + static_cast<int>(rng() % 4) * 20;
      if (kind == ie1g) b->SetBitPixel(x, y, rng() % 5 < 2);
      else if (kind == ie8g) b->RowAddress(y)[x] = static_cast<std::uint8_t>(level);
      else
        b->Row<TColorBGR>(y)[x] = TColorBGR{static_cast<std::uint8_t>(level / 2 + rng() % 3),
                                            static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(255 - level)};
    }
  return b;
}

Outcome RunWith(const Routine& r, int bands) {
  ForcedBands forced(bands);
  auto b = Picture(r.kind);
  Outcome out;
  const std::thread::id caller = std::this_thread::get_id();
  TIEProgressEvent ev = [&](void*, int per) {
    out.progress.push_back(per);
    if (std::this_thread::get_id() != caller) out.otherThread = true;
  };
  r.run(*b, TIEProgressRec{&ev, nullptr});
  // The bytes that hold pixels; the padding past the last one is nobody's.
  const std::size_t used = (static_cast<std::size_t>(b->Width()) * kBitsPerPixel[b->PixelFormat()] + 7) / 8;
  for (int y = 0; y < b->Height(); ++y) {
    out.bytes.insert(out.bytes.end(), b->RowAddress(y), b->RowAddress(y) + used);
    if (b->PixelFormat() == ie1g && b->Width() % 8 != 0)
      out.bytes.back() &= static_cast<std::uint8_t>(0xFF00 >> (b->Width() % 8));
  }
  return out;
}

std::vector<Routine> Routines() {
  std::vector<Routine> all;
  const char* names[] = {"maximum", "minimum", "opening", "closing"};
  for (TIEPixelKind kind : {ie24RGB, ie1g})
    for (int op = 0; op < 4; ++op)
      for (int radius : {1, 2, 5, 40}) {
        all.push_back({std::string(names[op]) + " " + PixelKindName(kind) + " radius " + std::to_string(radius), kind,
                       [op, radius](TIEBitmap& b, const TIEProgressRec& p) { MorphologyFilter(b, 0, 0, b.Width(), b.Height(), radius, op, p); }});
      }
  // An area inside the picture: bands split its rows, not the picture's.
  all.push_back({"closing in an area", ie24RGB,
                 [](TIEBitmap& b, const TIEProgressRec& p) { MorphologyFilter(b, 7, 11, 70, 90, 3, 3, p); }});
  all.push_back({"minimum in an area 1g", ie1g,
                 [](TIEBitmap& b, const TIEProgressRec& p) { MorphologyFilter(b, 9, 5, 60, 93, 2, 1, p); }});
  all.push_back({"sobel 24", ie24RGB, [](TIEBitmap& b, const TIEProgressRec& p) { SobelEdges(b, p); }});
  all.push_back({"sobel 8g", ie8g, [](TIEBitmap& b, const TIEProgressRec& p) { SobelEdges(b, p); }});
  return all;
}

}  // namespace

TEST(FilterBands, EveryBandCountGivesTheSameBytesAndProgressOnTheCallingThread) {
  for (const Routine& r : Routines()) {
    const Outcome one = RunWith(r, 1);
    ASSERT_FALSE(one.progress.empty()) << r.name;
    EXPECT_FALSE(one.otherThread) << r.name;
    // 0: the pool's own count for the rows.
    for (int bands : {2, 3, 7, 0}) {
      const Outcome many = RunWith(r, bands);
      EXPECT_TRUE(many.bytes == one.bytes) << r.name << " bands " << bands;
      EXPECT_EQ(many.progress, one.progress) << r.name << " bands " << bands;
      EXPECT_FALSE(many.otherThread) << r.name << " bands " << bands;
    }
  }
}

// The rows of both passes of a closing are banded: a mistake in the copies at the band
// boundaries would show against the unbanded result when the window crosses several bands.
TEST(FilterBands, WindowsReachingAcrossSeveralBands) {
  const Routine closing{"closing radius 9", ie24RGB,
                        [](TIEBitmap& b, const TIEProgressRec& p) { MorphologyFilter(b, 0, 0, b.Width(), b.Height(), 9, 3, p); }};
  const Outcome one = RunWith(closing, 1);
  for (int bands : {13, 40, 97, 120}) EXPECT_TRUE(RunWith(closing, bands).bytes == one.bytes) << bands;
}
