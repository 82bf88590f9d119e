// pictavo_ops OPERATION IN.ppm OUT.ppm: reads the picture, runs one operation through the
// processing component, writes the result.
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "filter/filters.h"
#include "ppmio.h"
#include "proc/imageproc.h"

namespace {
using Op = std::function<void(TImageProc&)>;
const std::map<std::string, Op>& Operations() {
  static const std::map<std::string, Op> ops = {
      {"copy", [](TImageProc&) {}},
      {"colors256", [](TImageProc& p) { p.ConvertTo(256, 0); }},
      {"negative", [](TImageProc& p) { p.Negative(); }},
      {"gamma2", [](TImageProc& p) { p.GammaCorrect(2.0); }},
      {"convolve3x3", [](TImageProc& p) { p.ApplyFilter(TIEFilterKernel{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9}); }},
      {"grey", [](TImageProc& p) { p.Image()->SetPixelFormat(ie8g); }},
      {"lab", [](TImageProc& p) { p.Image()->SetPixelFormat(ieCIELab); }},
      {"gaussblur2", [](TImageProc& p) { p.Blur(2.0); }},
      {"unsharp", [](TImageProc& p) { p.UnsharpMask(2.0, 0.5, 0.05); }},
      {"motionblur", [](TImageProc& p) { p.MotionBlur(45.0, 6, 7); }},
      {"edges", [](TImageProc& p) { p.EdgeDetect(7, 0, 0.99, 0.9, true); }},
  };
  return ops;
}
}  // namespace

int main(int argc, char** argv) {
  const auto& ops = Operations();
  if (argc != 4 || !ops.count(argv[1])) {
    std::fprintf(stderr, "usage: pictavo_ops OPERATION IN.ppm OUT.ppm\noperations:");
    for (const auto& [name, op] : ops) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  TIEBitmap bmp;
  if (!ReadPNM(argv[2], bmp)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  auto proc = TImageProc::CreateForBitmap(&bmp);
  ops.at(argv[1])(*proc);
  if (!WritePNM(argv[3], bmp)) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
