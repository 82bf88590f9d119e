// Placeholder until the colour-reduction family lands: a grey ramp and a plain threshold.
#include "quantize.h"

struct TIEQuantizer::Impl {};

// The palette always becomes 256 greys with entry i equal to (i, i, i), whatever the picture or n,
// so the grey value of a colour is also its index.
TIEQuantizer::TIEQuantizer(const TIEBitmap&, std::vector<TColorBGR>& palette, int n) : impl_(std::make_unique<Impl>()) {
  palette.assign(256, TColorBGR{0, 0, 0});
  for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = TColorBGR{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
  (void)n;
}
TIEQuantizer::~TIEQuantizer() = default;
int TIEQuantizer::ColorIndex(TColorBGR c) { return GrayValue(c); }

void ThresholdToBlackWhite(const TIEBitmap& source, TIEBitmap& dest, int threshold, const TIEProgressRec&) {
  // A negative threshold means 128. The loops follow dest's size and read source at the same
  // coordinates; a pixel whose grey is at least the threshold becomes a set bit.
  if (threshold < 0) threshold = 128;
  for (int y = 0; y < dest.Height(); ++y)
    for (int x = 0; x < dest.Width(); ++x) dest.SetBitPixel(x, y, GrayValue(source.PixelColor(x, y)) >= threshold);
}
void OrderedToBlackWhite(TIEBitmap&, const TIEProgressRec&) {}
void ToBlackWhiteByAverage(TIEBitmap&, int, const TIEProgressRec&) {}
void ReduceColors(TIEBitmap&, int, std::vector<TColorBGR>*, const TIEProgressRec&) {}
void AverageColor(const TIEBitmap&, int& r, int& g, int& b) { r = g = b = 0; }
void GreyHistogram(const TIEBitmap&, std::array<int, 256>& counts) { counts.fill(0); }
bool ExactPalette(const TIEBitmap&, int, std::vector<TColorBGR>&) { return false; }
