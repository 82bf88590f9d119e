// pictavo_save reads a PPM (or PGM) and saves it through TImageIO's writers with their safe replace,
// as File > Save does once the picture is flattened, so bench/compare can time it beside
// other encoders reading the same PPM. JPEG is written with the program's default settings:
// quality 90, baseline, standard Huffman tables, no smoothing. With PICTAVO_OPS_TIME set it
// prints the seconds of the read and of the save alone to standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/imageio.h"
#include "ppmio.h"

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "bmp") != 0 && std::strcmp(argv[1], "gif") != 0 &&
                    std::strcmp(argv[1], "jpeg") != 0)) {
    std::fprintf(stderr, "usage: pictavo_save bmp|gif|jpeg IN.ppm OUT\n");
    return 2;
  }
  const auto begin = std::chrono::steady_clock::now();
  TIEBitmap bmp;
  // A PGM gives a grey picture, which the writers convert as they do any other kind.
  if (!ReadPNM(argv[2], bmp)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  TImageIO io(&bmp);
  io.SaveParams.JPEG_Quality = 90;
  io.SaveParams.JPEG_Smooth = 0;
  io.SaveParams.JPEG_OptimalHuffman = false;
  io.SaveParams.JPEG_Progressive = false;
  const auto start = std::chrono::steady_clock::now();
  bool ok = false;
  if (argv[1][0] == 'b') ok = io.WriteBMPFile(argv[3]);
  else if (argv[1][0] == 'g') ok = io.WriteGIFFile(argv[3]);
  else ok = io.WriteJPEGFile(argv[3]);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!ok) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  if (std::getenv("PICTAVO_OPS_TIME")) {
    const std::chrono::duration<double> read = start - begin;
    std::fprintf(stderr, "read-seconds %.4f op-seconds %.4f\n", read.count(), took.count());
  }
  return 0;
}
