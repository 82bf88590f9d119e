// pictavo_compose PICTURE.ppm OVERLAY.ppm OVERLAY_ALPHA.pgm OUT.ppm: lays the overlay with its
// alpha over the picture as a decoration is laid (a layer, merged, then flattened) and writes
// the result.
#include <cstdio>
#include <memory>

#include "layers/layerview.h"
#include "ppmio.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: pictavo_compose PICTURE.ppm OVERLAY.ppm OVERLAY_ALPHA.pgm OUT.ppm\n");
    return 2;
  }
  auto picture = std::make_unique<TIEBitmap>();
  auto overlay = std::make_unique<TIEBitmap>();
  auto alpha = std::make_unique<TIEBitmap>();
  if (!ReadPNM(argv[1], *picture) || !ReadPNM(argv[2], *overlay) || !ReadPNM(argv[3], *alpha) ||
      alpha->PixelFormat() != ie8g || alpha->Width() != overlay->Width() || alpha->Height() != overlay->Height()) {
    std::fprintf(stderr, "cannot read the pictures\n");
    return 1;
  }
  overlay->AdoptAlphaBitmap(std::move(alpha));
  TIELayerView view;
  view.Background = clWhite;
  view.ReplacePicture(std::move(picture));
  view.AddLayer(*overlay);
  view.MergeAllLayers();
  view.FlattenAlpha(true);
  if (!WritePNM(argv[4], *view.PictureBitmap())) {
    std::fprintf(stderr, "cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
