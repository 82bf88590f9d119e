// Writes resource-only i386 libraries: one .rsrc section of raw-data resources, no code,
// entry point, imports or relocations, and no time stamps, so the same images always give
// the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pictavo::mkreslib {

struct TResourceInput {
  std::string Name;  // ASCII; stored upper-case
  std::vector<std::uint8_t> Bytes;
};

// The library's bytes, or an empty vector with *error set (bad or duplicate name, no data,
// a library over the format's 32-bit sizes).
std::vector<std::uint8_t> BuildLibrary(std::vector<TResourceInput> resources, std::string* error);

}  // namespace pictavo::mkreslib
