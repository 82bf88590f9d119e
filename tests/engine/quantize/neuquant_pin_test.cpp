// Pins what the neural-network quantizer gives for fixed pictures: palettes, indices and
// reduced pixels. The numbers were taken from the straightforward search before the mapping
// was made faster; any change in learning, ties or mapping shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../core/quantfixtures.h"
#include "quantize/quantize.h"

namespace {

// A 200 x 150 picture with smooth gradients, a few flat patches and fixed noise, so that
// neighbouring pixels are close but seldom equal, as in a photograph.
std::unique_ptr<TIEBitmap> MakePhotoLike() {
  return Make24(200, 150, [](int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
    h = (h ^ (h >> 13)) * 0x5bd1e995u;
    const int noise = int((h >> 24) & 15) - 8;
    if (x / 40 == 2 && y / 30 == 3) return MakeRGB(200, 40, 40);  // a flat patch
    auto byte = [](int v) { return std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    return MakeRGB(byte(x * 255 / 199 + noise), byte(y * 255 / 149 - noise), byte((x + y) * 255 / 348 + noise / 2));
  });
}

std::uint64_t Fnv(std::uint64_t h, std::uint8_t v) { return (h ^ v) * 0x100000001b3ull; }

std::uint64_t Checksum(const std::vector<TColorBGR>& palette, const TIEBitmap& bmp) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const TColorBGR& c : palette) h = Fnv(Fnv(Fnv(h, c.r), c.g), c.b);
  const int bytes = bmp.PixelFormat() == ie8p ? 1 : 3;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width() * bytes; ++x) h = Fnv(h, bmp.RowAddress(y)[x]);
  return h;
}

struct PinCase {
  int n, method, quality;
  std::uint64_t reduced;  // ReduceColors: palette and pixels
};

TEST(NeuQuantPinTest, ReducedPicturesAreUnchanged) {
  const PinCase cases[] = {
      {256, -1, -1, 6846122077253256510ull}, {256, 0, 100, 16906790848511375219ull},
      {64, 0, -1, 7336662482748995912ull},  {1000, -1, 70, 9705910511439943064ull},
      {3, 0, -1, 6640326004453343368ull},   {2, 0, -1, 11171213187600577537ull},
      {37, 0, 50, 10096824772934870386ull}, {130, -1, -1, 2963669556823867120ull},
      {255, 0, -1, 13841655942230430602ull},
  };
  for (const PinCase& c : cases) {
    QuantizerSettingsGuard settings(c.method, c.quality);
    auto bmp = MakePhotoLike();
    std::vector<TColorBGR> palette;
    ASSERT_EQ(TIEQuantizer(*bmp, palette, c.n).Kind(), TIEQuantizerKind::NeuQuant) << c.n;
    ReduceColors(*bmp, c.n, &palette);
    EXPECT_EQ(Checksum(palette, *bmp), c.reduced) << c.n << " " << c.method << " " << c.quality;
  }
}

// The 256-colour palette kind maps every pixel to an index.
TEST(NeuQuantPinTest, PaletteIndicesAreUnchanged) {
  auto bmp = MakePhotoLike();
  bmp->SetPixelFormat(ie8p);
  ASSERT_EQ(bmp->PixelFormat(), ie8p);
  std::vector<TColorBGR> palette(bmp->PaletteData(), bmp->PaletteData() + 256);
  EXPECT_EQ(Checksum(palette, *bmp), 15088106156446607542ull);
}

}  // namespace
