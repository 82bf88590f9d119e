// pictavo_decorate: a frame laid over a picture the way a click on a frame cell lays it.
//   extract LIB.dll NAME OUT.png      writes one resource of a library
//   plan PICTURE.ppm FRAME.png        prints the fitted width, height and offsets
//   frame PICTURE.ppm FRAME.png OUT.ppm
//                                     the frame scaled to the picture (Lanczos3), the picture
//                                     fitted into its window, laid, merged and flattened
//   strip PICTURE.ppm FRAMES_T.dll    builds the 30 preview cells and prints their seconds
// With PICTAVO_OPS_TIME set, frame prints the seconds of the work alone to standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "decor/decorsteps.h"
#include "decor/headlessview.h"
#include "io/imageio.h"
#include "ppmio.h"
#include "reslib/reslib.h"

using namespace pictavo::reslib;

namespace {
bool ReadFrame(const char* path, TIEBitmap& out) {
  TImageIO io(&out);
  return io.ReadPNGFile(path);
}
double Seconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "extract" && argc == 5) {
    TResourceLibrary lib;
    TResourceBytes bytes;
    if (lib.Load(argv[2]) != TResLibStatus::Ok || lib.Find(kRtRcData, argv[3], &bytes) != TResLibStatus::Ok) return 1;
    std::ofstream(argv[4], std::ios::binary).write(reinterpret_cast<const char*>(bytes.Data), std::streamsize(bytes.Size));
    return 0;
  }
  TIEBitmap picture, frame;
  if (argc < 4 || !ReadPNM(argv[2], picture)) {
    std::fprintf(stderr, "usage: pictavo_decorate extract|plan|frame|strip ...\n");
    return 2;
  }
  if (mode == "plan" || mode == "frame") {
    if (!ReadFrame(argv[3], frame)) return 1;
    const auto t = std::chrono::steady_clock::now();
    if (!StretchDecor(frame, picture.Width(), picture.Height(), rfLanczos3)) return 1;
    const TTranspMargins m = ScanTranspMargins(frame);
    if (mode == "plan") {
      const TWindowFit fit = PlanWindowFit(m, picture.Width(), picture.Height(), true);
      const long long w = fit.byWidth ? fit.side : (static_cast<long long>(picture.Width()) * fit.side + picture.Height() / 2) / picture.Height();
      const long long h = fit.byWidth ? (static_cast<long long>(picture.Height()) * fit.side + picture.Width() / 2) / picture.Width() : fit.side;
      std::printf("%lld %lld %lld %lld\n", w, h, (picture.Width() - w) / 2, (picture.Height() - h) / 2);
      return 0;
    }
    if (argc != 5) return 2;
    THeadlessView view;
    view.AssignPicture(picture);
    if (!LayDecoration(view.Layers(), view.Proc(), frame, TDecorKind::Window, true, rfLanczos3)) return 1;
    if (std::getenv("PICTAVO_OPS_TIME")) std::fprintf(stderr, "op-seconds %.6f\n", Seconds(t));
    return WritePNM(argv[4], *view.PictureBitmap()) ? 0 : 1;
  }
  if (mode == "strip") {
    const auto t = std::chrono::steady_clock::now();
    TResourceLibrary lib;
    if (lib.Load(argv[3]) != TResLibStatus::Ok) return 1;
    THeadlessView preview, decor;
    preview.AssignPicture(picture);
    preview.Proc().AutoUndo = false;
    ReduceForPreview(preview.Proc(), 150, rfNearest);
    int made = 0;
    for (int n = 1; n <= 30; ++n) {
      TResourceBytes bytes;
      if (lib.Find(kRtRcData, "THUMBS" + std::to_string(n), &bytes) != TResLibStatus::Ok) return 1;
      TResourceStream s(bytes);
      TImageIO io(decor.PictureBitmap());
      if (!io.ReadPNGStream(s)) return 1;
      TIEBitmap cell;
      made += ComposePreviewCell(preview.Layers(), preview.Proc(), *decor.PictureBitmap(), TDecorKind::Window, true,
                                 rfNearest, cell);
    }
    std::printf("strip of %d frame cells: %.3f s\n", made, Seconds(t));
    return 0;
  }
  return 2;
}
