// pictavo_ops OPERATION IN.ppm OUT.ppm: reads the picture, runs one operation through the
// processing component, writes the result. With PICTAVO_OPS_TIME set it prints the seconds
// of the operation alone (without the file reading and writing) to standard error; with
// PICTAVO_BANDS=n the operation runs in n bands.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "core/bandpool.h"
#include "core/globalsettings.h"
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
      {"gaussblur05", [](TImageProc& p) { p.Blur(0.5); }},
      {"gaussblur9", [](TImageProc& p) { p.Blur(9.0); }},
      {"unsharp", [](TImageProc& p) { p.UnsharpMask(2.0, 0.5, 0.05); }},
      {"motionblur", [](TImageProc& p) { p.MotionBlur(45.0, 6, 7); }},
      {"edges", [](TImageProc& p) { p.EdgeDetect(7, 0, 0.99, 0.9, true); }},
      {"autosharp", [](TImageProc& p) { p.AutoSharp(68, 0.035); }},
      {"lanczos-down", [](TImageProc& p) { p.Resample(1500, 1000, rfLanczos3); }},
      {"lanczos-quarter", [](TImageProc& p) { p.Resample(p.Image()->Width() / 4, p.Image()->Height() / 4, rfLanczos3); }},
      {"lanczos-up", [](TImageProc& p) { p.Resample(12000, 8000, rfLanczos3); }},
      {"fastlinear-down", [](TImageProc& p) { p.Resample(1500, 1000, rfFastLinear); }},
      {"nearest-down", [](TImageProc& p) { p.Resample(1500, 1000, rfNone); }},
      {"rotate30", [](TImageProc& p) { p.Rotate(3, clBlack, 30); }},
      {"rotate-17.3", [](TImageProc& p) { p.Rotate(3, 0x336699, -17.3); }},
      {"rotate30-bilinear", [](TImageProc& p) { p.Rotate(2, clBlack, 30); }},
      {"rotate90", [](TImageProc& p) { p.Rotate(3, clBlack, 90); }},
      {"flip", [](TImageProc& p) { p.Flip(0); }},
      {"wave", [](TImageProc& p) { p.Wave(12, 40, 30, false); }},
      {"wave-reflective", [](TImageProc& p) { p.Wave(7, 23, 0, true); }},
      // The Wallis filter as the menu runs it, binarized, with a window taller than wide (its
      // outer rows stay unprocessed), with windows as wide as the picture, nearly as large and
      // larger, with a gain that drives the luminance past both ends, and with every weight at
      // zero.
      {"wallis", [](TImageProc& p) { p.WallisFilter(2, 2, 50, 50, 50, 10, 50, false); }},
      {"wallis-binarize", [](TImageProc& p) { p.WallisFilter(2, 2, 50, 50, 50, 10, 50, true); }},
      {"wallis-tall", [](TImageProc& p) { p.WallisFilter(7, 20, 40, 60, 8, 30, 70, false); }},
      {"wallis-wide", [](TImageProc& p) { p.WallisFilter(100, 2, 30, 80, 4, 40, 50, false); }},
      {"wallis-huge-binarize", [](TImageProc& p) { p.WallisFilter(150, 120, 30, 80, 4, 40, 50, true); }},
      {"wallis-nearly-grid", [](TImageProc& p) { p.WallisFilter(90, 97, 50, 50, 50, 10, 50, false); }},
      {"wallis-steep", [](TImageProc& p) { p.WallisFilter(3, 1, 70, 100, 200, 90, 100, false); }},
      {"wallis-steep-binarize", [](TImageProc& p) { p.WallisFilter(1, 4, 20, 100, 200, 60, 100, true); }},
      {"wallis-zero", [](TImageProc& p) { p.WallisFilter(0, 0, 0, 0, 0, 0, 0, false); }},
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
  if (const char* b = std::getenv("PICTAVO_BANDS")) {
    const int n = std::atoi(b);
    GlobalSettings().SetProcessorCoreCount(n);
    SetForcedBandCount(n);
  }
  auto proc = TImageProc::CreateForBitmap(&bmp);
  const auto start = std::chrono::steady_clock::now();
  ops.at(argv[1])(*proc);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (std::getenv("PICTAVO_OPS_TIME")) std::fprintf(stderr, "op-seconds %.4f\n", took.count());
  if (!WritePNM(argv[3], bmp)) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
