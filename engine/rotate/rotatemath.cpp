#include "detail/rotatemath.h"

namespace ie_detail {

void SinCosDegrees(long double deg, long double& s, long double& c) {
  if (!std::isfinite(deg)) {
    s = 0;
    c = 1;
    return;
  }
  long double r = std::fmod(deg, 360.0L);
  if (r < 0) r += 360.0L;
  if (r == std::floor(r) && std::fmod(r, 30.0L) == 0) {
    const long double h = std::sqrt(3.0L) / 2;
    const int k = static_cast<int>(r / 30);
    // Sines by 30-degree steps; the cosine is the sine a quarter turn further on.
    const long double sv[12] = {0, 0.5L, h, 1, h, 0.5L, 0, -0.5L, -h, -1, -h, -0.5L};
    s = sv[k];
    c = sv[(k + 3) % 12];
    return;
  }
  const long double rad = r * 3.14159265358979323846264338327950288L / 180.0L;
  s = std::sin(rad);
  c = std::cos(rad);
}

bool WholeQuarterTurns(long double deg, int& turns) {
  turns = 0;
  if (!std::isfinite(deg) || deg != std::trunc(deg) || std::fmod(deg, 90.0L) != 0) return false;
  const long double r = std::fmod(deg, 360.0L);  // sign of the dividend kept
  turns = static_cast<int>(((static_cast<long long>(r / 90) % 4) + 4) % 4);
  return true;
}

}  // namespace ie_detail
