// pictavo_open opens a picture file through TImageIO, detecting its format from the content
// as File > Open does, and writes it as a PPM, so bench/compare can time it beside a format's
// own decoder writing the same PPM. The PPM goes out front to back from one thread, as the
// decoders write theirs. With PICTAVO_OPS_TIME set it prints the seconds of the open alone to
// standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "io/imageio.h"
#include "ppmio.h"

namespace {

bool WritePPM(const char* path, TIEBitmap& bmp) {
  if (bmp.PixelFormat() != ie24RGB && !bmp.SetPixelFormat(ie24RGB)) return false;
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fprintf(f, "P6\n%d %d\n255\n", bmp.Width(), bmp.Height()) > 0;
  constexpr int kRows = 32;
  const std::size_t rowBytes = static_cast<std::size_t>(bmp.Width()) * 3;
  std::vector<std::uint8_t> buf(rowBytes * kRows);
  for (int y = 0; ok && y < bmp.Height(); y += kRows) {
    const int rows = std::min(kRows, bmp.Height() - y);
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t* s = bmp.RowAddress(y + r);
      std::uint8_t* d = buf.data() + rowBytes * static_cast<std::size_t>(r);
      SwapRedBlue(d, s, static_cast<std::size_t>(bmp.Width()));
    }
    ok = std::fwrite(buf.data(), rowBytes, static_cast<std::size_t>(rows), f) == static_cast<std::size_t>(rows);
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pictavo_open IN OUT.ppm\n");
    return 2;
  }
  TIEBitmap bmp;
  TImageIO io(&bmp);
  const auto start = std::chrono::steady_clock::now();
  if (!io.ReadFileByContent(argv[1])) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (std::getenv("PICTAVO_OPS_TIME")) std::fprintf(stderr, "op-seconds %.4f\n", took.count());
  if (!WritePPM(argv[2], bmp)) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
