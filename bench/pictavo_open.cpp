// pictavo_open opens a picture file through TImageIO, detecting its format from the content
// as File > Open does, and writes it as a PPM, so bench/compare can time it beside a format's
// own decoder writing the same PPM. The PPM is written as every bench tool writes its
// result (ppmio.h), so that the race is between the decoders and not between ways of writing
// a file; the open alone is timed too: with PICTAVO_OPS_TIME set it prints its seconds to
// standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "io/imageio.h"
#include "ppmio.h"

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
  if (!WritePNM(argv[2], bmp)) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
