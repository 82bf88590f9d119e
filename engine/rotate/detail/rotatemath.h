// The arithmetic that every rotation route shares: sine and cosine of angles in degrees that
// stay exact where the value is (0, 1/2, 1 at multiples of 30 degrees), the test for whole
// quarter turns, and the weighted mix of the shears.
#pragma once

#include <cmath>
#include <cstdint>

namespace ie_detail {

// sin and cos of deg degrees. The angle is reduced exactly (fmod) before it is turned into
// radians, and the multiples of 30 degrees give their exact values, so that sizes rounded
// at a half (13 × sin 30°) round the way the exact value does.
void SinCosDegrees(long double deg, long double& s, long double& c);

// True for a finite whole number of degrees that is a multiple of 90; turns is then the
// count of counter-clockwise quarter turns, 0..3 (−90 and 270 give 3).
bool WholeQuarterTurns(long double deg, int& turns);

// The shears' mix of the previous pixel a (weight w) and the current pixel b (weight
// 4096 − w), rounded to the nearest level with halves to even and held to 0..255. w may be
// negative. With w = 0 the result is b itself.
inline std::uint8_t Mix(int a, int b, int w) {
  const int n = a * w + b * (4096 - w);
  int q = n >> 12;  // floor, also for negative n
  const int r = n & 4095;
  if (r > 2048 || (r == 2048 && (q & 1))) ++q;
  return static_cast<std::uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
}

}  // namespace ie_detail
