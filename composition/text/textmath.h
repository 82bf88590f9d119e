// The layout's guarded steps: 64-bit rounding (halves to even) and the saturating narrowing to
// the canvas's int coordinates, so that any font size or zoom stays in range.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/ietypes.h"

namespace textmath {

// Saturates at +-2^62, so that a sum with a coordinate or a size stays in range.
inline std::int64_t Round64(long double v) {
  constexpr std::int64_t kLimit = std::int64_t(1) << 62;
  return std::clamp<std::int64_t>(TruncToInt64(std::nearbyintl(v)), -kLimit, kLimit);
}

inline int Sat(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

inline std::int32_t Sat32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace textmath
