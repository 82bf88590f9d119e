// The neural quantizer's cell search against the published walk it replaces.
#include <gtest/gtest.h>

#include <vector>

#include "quantfixtures.h"
#include "core/neuquant.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 997;  // the sanitizer build checks a thinner sample
#else
constexpr int kStride = 101;
#endif

// Every kStride-th colour of the cube, and every colour of a plane through the grey axis
// where ties between neighbouring neurons are common.
void ExpectSameAsTheWalk(NeuQuantNet& net, const char* what) {
  for (int i = 0; i < (1 << 24); i += kStride) {
    const int b = i & 0xFF, g = (i >> 8) & 0xFF, r = i >> 16;
    ASSERT_EQ(net.Search(b, g, r), net.SearchByWalk(b, g, r)) << what << " " << b << "," << g << "," << r;
  }
  for (int g = 0; g < 256; ++g)
    for (int v = 0; v < 256; ++v) ASSERT_EQ(net.Search(v, g, 255 - v), net.SearchByWalk(v, g, 255 - v)) << what;
}

TEST(NeuQuantSearchTest, TrainedNetsAgreeWithTheWalk) {
  auto bmp = Make24(97, 61, [](int x, int y) {
    return MakeRGB(std::uint8_t(x * 5 % 256), std::uint8_t((x * y) % 251), std::uint8_t(y * 4));
  });
  for (int size : {1, 2, 3, 16, 256, 1024}) {
    NeuQuantNet net(size);
    net.Learn(*bmp, 1);
    std::vector<TColorBGR> palette(static_cast<std::size_t>(size));
    net.Finish(palette.data());
    ExpectSameAsTheWalk(net, ("trained " + std::to_string(size)).c_str());
  }
}

// Untrained nets lie on the grey axis, the larger ones with every grey four times over:
// exact ties everywhere, which only the walk's order settles.
TEST(NeuQuantSearchTest, TiesAreSettledAsTheWalkSettlesThem) {
  for (int size : {256, 1024}) {
    NeuQuantNet net(size);
    std::vector<TColorBGR> palette(static_cast<std::size_t>(size));
    net.Finish(palette.data());
    if (size == 1024) {
      ASSERT_EQ(palette[4], palette[5]);
    }
    ExpectSameAsTheWalk(net, ("grey " + std::to_string(size)).c_str());
  }
}

}  // namespace
