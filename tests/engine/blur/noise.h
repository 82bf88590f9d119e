// Random colour pictures for the blur, sharpening and effect tests.
#pragma once

#include <random>

#include "../filter/filter_fixtures.h"

namespace filter_test {

inline std::unique_ptr<TIEBitmap> Noise24(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  return Make24(w, h, [&](int, int) {
    return TColorBGR{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
  });
}

}  // namespace filter_test
