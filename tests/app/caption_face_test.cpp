// The face of a caption, as the Text window lists them, is the face its glyphs are drawn in:
// two listed faces give two different inkings of the same text, neither of them the fallback's.
#include <memory>

#include "apptest.h"
#include "dialogs/fontform.h"
#include "objects/vectobject.h"
#include "strip/samebytes.h"
#include "widgets/fontcombobox.h"

namespace {

class CaptionFace : public AppTest {
 protected:
  // The flattened picture of one caption in face on white, as Save and Print draw it.
  std::unique_ptr<TIEBitmap> Drawn(const char* face) {
    LoadPicture(320, 60);
    TImageView& v = *form->ImageView1;
    v.PictureBitmap()->FillAll(double(0xFFFFFF));
    v.DeleteAllObjects();
    TImageVect& o = v.Objects();
    o.SetObjectKind(-1, okMemo);
    TIELogFont font;
    font.Height = -28;
    font.SetFaceName(face);
    o.SetObjectFont(-1, font, clBlack);
    o.SetObjectText(-1, "Hamburgefonstiv 0123");
    o.SetObjectBrushStyle(-1, bsClear);
    o.SetObjectBorderStyle(-1, psClear);
    const int h = v.AddObjectFromTemplate();
    o.SetObjectRect(h, 4, 4, 315, 55);
    v.DeselectAllObjects();
    auto out = std::make_unique<TIEBitmap>();
    v.DrawLayersTo(*out);
    return out;
  }
  static int Inked(const TIEBitmap& b) {
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) n += b.RGBPixel(x, y).g < 128;
    return n;
  }
};

TEST_F(CaptionFace, EveryListedFaceIsDrawnAsItself) {
  MakeForm();
  TFontComboBox* listed = form->FontForm1->FontComboBox1;
  for (const char* face : {"DejaVu Serif", "DejaVu Sans Mono"})
    if (!listed->HasFace(face)) GTEST_SKIP() << face << " is not installed";
  const auto serif = Drawn("DejaVu Serif");
  const auto mono = Drawn("DejaVu Sans Mono");
  // A face that is not installed falls back to DejaVu Sans.
  const auto fallback = Drawn("No Such Face");
  const auto sans = Drawn("DejaVu Sans");
  for (const TIEBitmap* b : {serif.get(), mono.get(), fallback.get()}) ASSERT_GT(Inked(*b), 200);
  EXPECT_TRUE(SameBytes(*fallback, *sans));
  EXPECT_FALSE(SameBytes(*serif, *sans));
  EXPECT_FALSE(SameBytes(*mono, *sans));
  EXPECT_FALSE(SameBytes(*serif, *mono));
  // The three core names keep their metric-compatible stand-ins.
  EXPECT_TRUE(SameBytes(*Drawn("Arial"), *Drawn("Liberation Sans")));
  EXPECT_TRUE(SameBytes(*Drawn("times new roman"), *Drawn("Liberation Serif")));
}

}  // namespace
