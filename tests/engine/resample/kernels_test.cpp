// The kernels at their defining points, checked against exact rationals, and the size rule.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "resample/detail/kernelpass.h"
#include "resample/resample.h"

namespace {

struct KernelPoint {
  const char* name;
  double (*k)(double);
  double x;
  long long num, den;  // the exact value num / den
};

void PrintTo(const KernelPoint& p, std::ostream* os) { *os << p.name << "(" << p.x << ")"; }

class KernelAt : public ::testing::TestWithParam<KernelPoint> {};

// Division of two exact integers is correctly rounded, so num / den is the nearest double of
// the exact value: a kernel that keeps its constants exact must land on it.
TEST_P(KernelAt, GivesTheNearestDoubleOfTheExactValue) {
  const KernelPoint& p = GetParam();
  EXPECT_EQ(p.k(p.x), double(p.num) / double(p.den));
  EXPECT_EQ(p.k(-p.x), double(p.num) / double(p.den)) << "symmetric";
}

INSTANTIATE_TEST_SUITE_P(
    Defining, KernelAt,
    ::testing::Values(KernelPoint{"Triangle", TriangleFilter, 0, 1, 1}, KernelPoint{"Triangle", TriangleFilter, 0.5, 1, 2},
                      KernelPoint{"Triangle", TriangleFilter, 0.75, 1, 4}, KernelPoint{"Triangle", TriangleFilter, 1, 0, 1},
                      KernelPoint{"Hermite", HermiteFilter, 0, 1, 1}, KernelPoint{"Hermite", HermiteFilter, 0.5, 1, 2},
                      KernelPoint{"Hermite", HermiteFilter, 0.25, 27, 32}, KernelPoint{"Hermite", HermiteFilter, 1, 0, 1},
                      KernelPoint{"Bell", BellFilter, 0, 3, 4}, KernelPoint{"Bell", BellFilter, 0.25, 11, 16},
                      KernelPoint{"Bell", BellFilter, 0.5, 1, 2}, KernelPoint{"Bell", BellFilter, 1, 1, 8},
                      KernelPoint{"Bell", BellFilter, 1.5, 0, 1},
                      KernelPoint{"BSpline", BSplineFilter, 0, 2, 3}, KernelPoint{"BSpline", BSplineFilter, 0.5, 23, 48},
                      KernelPoint{"BSpline", BSplineFilter, 1, 1, 6}, KernelPoint{"BSpline", BSplineFilter, 1.5, 1, 48},
                      KernelPoint{"BSpline", BSplineFilter, 2, 0, 1},
                      KernelPoint{"Mitchell", MitchellFilter, 0, 8, 9}, KernelPoint{"Mitchell", MitchellFilter, 0.5, 77, 144},
                      KernelPoint{"Mitchell", MitchellFilter, 1, 1, 18}, KernelPoint{"Mitchell", MitchellFilter, 1.5, -5, 144},
                      KernelPoint{"Mitchell", MitchellFilter, 2, 0, 1},
                      KernelPoint{"Lanczos3", Lanczos3Filter, 0, 1, 1}, KernelPoint{"Lanczos3", Lanczos3Filter, 1, 0, 1},
                      KernelPoint{"Lanczos3", Lanczos3Filter, 2, 0, 1}, KernelPoint{"Lanczos3", Lanczos3Filter, 3, 0, 1},
                      KernelPoint{"Linear", LinearFilter, 0, 1, 1}, KernelPoint{"Linear", LinearFilter, 0.25, 3, 4},
                      KernelPoint{"Linear", LinearFilter, 1, 0, 1}));

TEST(Kernels, BoxAndLinearAreDefinedOnTheSignedDistance) {
  EXPECT_EQ(BoxFilter(0.5), 1.0);
  EXPECT_EQ(BoxFilter(-0.5), 0.0);
  EXPECT_EQ(BoxFilter(0), 1.0);
  EXPECT_EQ(BoxFilter(-0.4999), 1.0);
  EXPECT_EQ(BoxFilter(0.5000001), 0.0);
  EXPECT_EQ(LinearFilter(-1), 0.0);  // 1 + x at x = -1
  EXPECT_EQ(LinearFilter(-0.5), 0.5);
  EXPECT_EQ(LinearFilter(0.999), 1 - 0.999);
}

TEST(Kernels, LanczosBetweenItsZerosIsTheProductOfTwoSincs) {
  // Sinc(1.5) = sin(1.5 pi) / (1.5 pi) = -2 / (3 pi); Sinc(0.5) = 2 / pi.
  const double pi = 3.14159265358979323846;
  EXPECT_NEAR(Lanczos3Filter(1.5), (-2 / (3 * pi)) * (2 / pi), 1e-15);
  EXPECT_NEAR(Sinc(0.5), 2 / pi, 1e-16);
  EXPECT_EQ(Sinc(0), 1.0);
  EXPECT_EQ(Lanczos3Filter(3.0001), 0.0);
}

// Each kernel filter resamples with its own kernel and support: the picture that the
// dispatcher makes for filter f is the one the kernel pass makes with the kernel named here,
// and no other kernel gives it (the filters are told apart on this fixture).
TEST(Kernels, TableRowsFollowTheFilterOrdinals) {
  const struct {
    TResampleFilter f;
    double (*k)(double);
    double support;
  } rows[] = {{rfTriangle, TriangleFilter, 1}, {rfHermite, HermiteFilter, 1}, {rfBell, BellFilter, 1.5},
              {rfBSpline, BSplineFilter, 2}, {rfLanczos3, Lanczos3Filter, 3}, {rfMitchell, MitchellFilter, 2},
              {rfNearest, BoxFilter, 1}, {rfLinear, LinearFilter, 1}};
  auto src = std::make_unique<TIEBitmap>(9, 7, ie24RGB);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 27; ++x) src->RowAddress(y)[x] = static_cast<std::uint8_t>((x * 83 + y * 149 + x * y * 7) % 256);
  auto bytes = [](const TIEBitmap& b) {
    std::vector<std::uint8_t> v;
    for (int y = 0; y < b.Height(); ++y) v.insert(v.end(), b.RowAddress(y), b.RowAddress(y) + 3 * b.Width());
    return v;
  };
  std::vector<std::vector<std::uint8_t>> byRow;
  for (const auto& r : rows) {
    TIEBitmap viaTable(13, 4, ie24RGB), viaKernel(13, 4, ie24RGB);
    ResampleBitmap(*src, viaTable, r.f);
    ie_detail::KernelResample24(*src, viaKernel, TIEResampleKernel{r.k, r.support}, {}, ie_detail::TBandRunner({}, 1));
    EXPECT_EQ(bytes(viaTable), bytes(viaKernel)) << int(r.f);
    // The linear kernel is the triangle by another name (they differ only where both are 0).
    for (std::size_t i = 0; i < byRow.size(); ++i)
      if (!(r.f == rfLinear && rows[i].f == rfTriangle)) {
        EXPECT_NE(byRow[i], bytes(viaKernel)) << int(r.f) << " and " << int(rows[i].f);
      }
    byRow.push_back(bytes(viaKernel));
  }
  EXPECT_EQ(int(rfNone), 0);
  EXPECT_EQ(int(rfFastLinear), 9);
  EXPECT_EQ(int(rfProjectWB), 13);
}

// ---- the size rule ----

struct SizeCase {
  int w, h, sw, sh;
  bool fit;
  int ew, eh;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.w << "x" << c.h << " of " << c.sw << "x" << c.sh << (c.fit ? " fit" : "");
}

class SizeRule : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeRule, ResolvesBothSides) {
  const SizeCase& c = GetParam();
  int w = c.w, h = c.h;
  ProportionalResampleSize(w, h, c.sw, c.sh, c.fit);
  EXPECT_EQ(w, c.ew);
  EXPECT_EQ(h, c.eh);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SizeRule,
    ::testing::Values(SizeCase{200, -1, 400, 300, false, 200, 150}, SizeCase{-1, 150, 400, 300, false, 200, 150},
                      SizeCase{0, 100, 400, 300, false, 400, 100}, SizeCase{100, 0, 400, 300, false, 100, 300},
                      SizeCase{-7, 5, 400, 300, false, 7, 5}, SizeCase{5, -7, 400, 300, false, 5, 7},
                      SizeCase{1, -1, 1000, 10, false, 1, 1},      // height 0 raised to 1
                      SizeCase{-1, 0, 400, 300, false, 1, 300},    // 0 x 400 / 300, raised to 1
                      SizeCase{-1, -1, 400, 300, false, -1, -1},   // both negative: unchanged
                      SizeCase{-3, -5, 400, 300, true, -3, -5},
                      SizeCase{201, -1, 400, 300, false, 201, 150},  // 201 x 300 / 400 = 150.75 truncates
                      SizeCase{-1, 3, 7, 3, false, 7, 3},            // whole ratio stays whole
                      SizeCase{200, 200, 400, 300, true, 200, 150}, SizeCase{200, 100, 400, 300, true, 133, 100},
                      SizeCase{0, 200, 400, 300, true, 400, 200},   // fit needs both sides >= 1
                      // 64-bit: 100000 x 100000 / 1 does not wrap; it saturates and the allocation refuses it.
                      SizeCase{100000, -1, 1, 100000, false, 100000, INT_MAX},
                      SizeCase{-1, INT_MAX, 1, 2, false, INT_MAX / 2, INT_MAX},
                      SizeCase{INT_MIN + 1, 5, 10, 10, false, INT_MAX, 5}));

}  // namespace
