// pictavo_objects clipart PICTURE.ppm ART.ppm ART_ALPHA.pgm OUT.ppm: a clip-art object with its
// alpha, stretched by Lanczos3 to 2000 x 2000 and laid at half strength, drawn into the
// flattened picture as saving does.
// pictavo_objects flatten PICTURE.ppm ART.ppm ART_ALPHA.pgm OUT.ppm: the flattened picture with
// 50 captions, every other one half translucent, and a shadowed clip art.
#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <string>

#include "objects/imagevect.h"
#include "ppmio.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: pictavo_objects clipart|flatten PICTURE.ppm ART.ppm ART_ALPHA.pgm OUT.ppm\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // the caption fonts need it
  auto picture = std::make_unique<TIEBitmap>();
  TIEBitmap art, alpha;
  if (!ReadPNM(argv[2], *picture) || !ReadPNM(argv[3], art) || !ReadPNM(argv[4], alpha) ||
      alpha.PixelFormat() != ie8g || alpha.Width() != art.Width() || alpha.Height() != art.Height()) {
    std::fprintf(stderr, "cannot read the pictures\n");
    return 1;
  }
  art.AdoptAlphaBitmap(std::make_unique<TIEBitmap>(alpha));
  art.AlphaChannelIfAny()->SetFull(false);
  TImageVect view;
  view.Background = clWhite;
  view.ShareBitmaps = false;
  view.BitmapResampleFilter = rfLanczos3;
  view.ReplacePicture(std::move(picture));

  view.SetObjectKind(-1, okBitmap);
  const int clip = view.AddObjectFromTemplate();
  view.SetObjectPicture(clip, &art);
  view.SetObjectRect(clip, 2000, 1000, 3999, 2999);
  if (mode == "clipart") {
    view.SetObjectTransparency(clip, 128);
  } else if (mode == "flatten") {
    view.ObjectRecord(clip)->SoftShadow->Enabled = true;
    view.ObjectRecord(clip)->SoftShadow->OffsetX = 8;
    view.ObjectRecord(clip)->SoftShadow->OffsetY = 8;
    TIELogFont font;
    font.SetFaceName("Arial");
    font.Height = -32;
    view.SetObjectKind(-1, okMemo);
    for (int i = 0; i < 50; ++i) {
      const int h = view.AddObjectFromTemplate();
      const int x = 100 + (i % 5) * 1150, y = 80 + (i / 5) * 390;
      view.SetObjectRect(h, x, y, x + 999, y + 299);
      view.SetObjectFont(h, font, i % 3 == 0 ? clWhite : clBlack);
      view.SetObjectFillStyle(h, bsClear);  // the characters without cells, as the text tool makes them
      view.SetObjectText(h, "Caption number " + std::to_string(i + 1) + "\nsecond line of the caption");
      if (i % 2) view.SetObjectTransparency(h, 128);
    }
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  TIEBitmap flat;
  view.DrawLayersTo(flat);
  if (!WritePNM(argv[5], flat)) {
    std::fprintf(stderr, "cannot write %s\n", argv[5]);
    return 1;
  }
  return 0;
}
