// mkreslib OUT.dll NAME=FILE...: packs files as raw-data resources into a resource-only
// library. The library is written beside OUT and renamed over it, so a failed run leaves no
// half-written library for the build to take as done.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "peresources.h"

int main(int argc, char** argv) {
  using namespace pictavo::mkreslib;
  if (argc < 3) {
    std::fprintf(stderr, "usage: mkreslib OUT.dll NAME=FILE...\n");
    return 2;
  }
  std::vector<TResourceInput> inputs;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::fprintf(stderr, "mkreslib: '%s' is no NAME=FILE pair\n", argv[i]);
      return 2;
    }
    std::ifstream in(arg.substr(eq + 1), std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "mkreslib: cannot read %s\n", arg.substr(eq + 1).c_str());
      return 1;
    }
    inputs.push_back({arg.substr(0, eq), std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})});
  }
  std::string error;
  const std::vector<std::uint8_t> bytes = BuildLibrary(std::move(inputs), &error);
  if (bytes.empty()) {
    std::fprintf(stderr, "mkreslib: %s\n", error.c_str());
    return 1;
  }
  const std::string out = argv[1];
  const std::string tmp = out + ".part";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f.flush()) {
      std::fprintf(stderr, "mkreslib: cannot write %s\n", tmp.c_str());
      std::remove(tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "mkreslib: cannot replace %s\n", out.c_str());
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
