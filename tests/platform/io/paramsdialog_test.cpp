// The save-options dialog through its widgets: the settings it starts from and hands back,
// the clamped number fields, the GIF page, the result pane against what an independent
// decoder reads from the writer's own file, and the locked scrolling of the two panes.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "io/paramsdialog.h"
#include "platform/view/screenshot.h"
#include "platform/view/testapp.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;
using pictavo::io::TIOParamsDialog;
using pictavo::io::TPreviewPane;

// Smooth shading, hard edges and a little grain, as a photograph has.
void PhotoLike(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  std::uint32_t seed = 99;
  for (int y = 0; y < h; ++y) {
    auto* px = b.Row<TColorBGR>(y);
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 28) - 8;
      const double dx = x - w * 0.35, dy = y - h * 0.45;
      const bool disc = dx * dx + dy * dy < (h * 0.22) * (h * 0.22);
      const bool bar = x > w * 0.62 && x < w * 0.8 && y > h * 0.15;
      int r = int(120 + 100 * std::sin(x * 0.013) * std::cos(y * 0.009));
      int g = int(90 + 80 * y / double(h));
      int bl = int(160 - 90 * x / double(w));
      if (disc) r = 235, g = 200, bl = 40;
      if (bar) r = 30, g = 70 + (x / 7 % 2) * 90, bl = 150;
      auto c = [&](int v) { return std::uint8_t(std::clamp(v + grain, 0, 255)); };
      px[x] = MakeRGB(c(r), c(g), c(bl));
    }
  }
}

std::string Capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The pixels of a binary PPM (as blue, green, red); empty when it is none.
std::vector<TColorBGR> PpmPixels(const std::string& ppm, int& w, int& h) {
  std::istringstream in(ppm);
  std::string magic;
  int maxval = 0;
  w = h = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  std::vector<TColorBGR> px;
  if (magic != "P6" || maxval != 255) return px;
  for (long i = 0; i < long(w) * h; ++i) {
    unsigned char rgb[3];
    if (!in.read(reinterpret_cast<char*>(rgb), 3)) return {};
    px.push_back(MakeRGB(rgb[0], rgb[1], rgb[2]));
  }
  return px;
}

std::vector<TColorBGR> PixelsOf(const TIEBitmap& b) {
  std::vector<TColorBGR> px;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) px.push_back(b.RGBPixel(x, y));
  return px;
}

template <class T>
T* Get(QWidget* dialog, const char* name) {
  T* w = dialog->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

void Type(QSpinBox* box, const QString& text) {
  box->setFocus();
  box->selectAll();
  QTest::keyClicks(box, text);
}

class ParamsDialogTest : public ReaderTest {
 protected:
  void SetUp() override {
    TestApp();
    PhotoLike(picture, 160, 120);
    io.AttachBitmap(&picture);
    io.SaveParams.JPEG_Quality = 80;
    io.SaveParams.JPEG_Smooth = 0;
    io.SaveParams.DpiX = io.SaveParams.DpiY = 96;
    io.PreviewsParams = TImageIO::ioppDefaultLockPreview;
  }
  // Runs the modal dialog with `act` on it once it is up.
  bool RunModal(int page, const std::function<void(QDialog*)>& act) {
    bool acted = false;
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->objectName(), "IOParamsDialog");
      acted = true;
      act(d);
      if (d->isVisible()) d->reject();  // a failed step must not hang the test
    });
    const bool ok = io.DoPreviews(page, nullptr);
    EXPECT_TRUE(acted);
    return ok;
  }
  static void WaitForPreview(TIOParamsDialog& d) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.PreviewPending(); }, 20000));
  }
  static const TIEBitmap& Result(QWidget* d) { return *Get<TPreviewPane>(d, "ResultPreview")->Picture(); }

  TIEBitmap picture;
  TImageIO io;
};

TEST_F(ParamsDialogTest, JpegPageStartsFromTheSettingsOkHandsBackTheEditsCancelNothing) {
  const bool ok = RunModal(kParamsPageJPEG, [](QDialog* d) {
    EXPECT_EQ(Get<QSpinBox>(d, "QualityEdit")->value(), 80);
    EXPECT_EQ(Get<QSpinBox>(d, "SmoothEdit")->value(), 0);
    EXPECT_FALSE(Get<QCheckBox>(d, "OptimalHuffmanBox")->isChecked());
    EXPECT_FALSE(Get<QCheckBox>(d, "ProgressiveBox")->isChecked());
    EXPECT_TRUE(Get<QCheckBox>(d, "LockPreviewBox")->isChecked());
    Type(Get<QSpinBox>(d, "QualityEdit"), "37");
    Type(Get<QSpinBox>(d, "SmoothEdit"), "12");
    Get<QCheckBox>(d, "OptimalHuffmanBox")->click();
    Get<QCheckBox>(d, "ProgressiveBox")->click();
    Get<QCheckBox>(d, "LockPreviewBox")->click();
    Get<QPushButton>(d, "OkButton")->click();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(io.SaveParams.JPEG_Quality, 37);
  EXPECT_EQ(io.SaveParams.JPEG_Smooth, 12);
  EXPECT_TRUE(io.SaveParams.JPEG_OptimalHuffman);
  EXPECT_TRUE(io.SaveParams.JPEG_Progressive);
  EXPECT_EQ(io.SaveParams.DpiX, 96);  // what the page does not show stays
  EXPECT_FALSE(io.PreviewLocked);

  // The next opening starts from these; Cancel after edits leaves every one as it is.
  io.PreviewsParams = 0;
  io.PreviewLocked = true;
  const bool cancelled = RunModal(kParamsPageJPEG, [](QDialog* d) {
    EXPECT_EQ(Get<QSpinBox>(d, "QualityEdit")->value(), 37);
    EXPECT_EQ(Get<QSpinBox>(d, "SmoothEdit")->value(), 12);
    EXPECT_TRUE(Get<QCheckBox>(d, "OptimalHuffmanBox")->isChecked());
    EXPECT_TRUE(Get<QCheckBox>(d, "ProgressiveBox")->isChecked());
    EXPECT_FALSE(Get<QCheckBox>(d, "LockPreviewBox")->isChecked());
    Type(Get<QSpinBox>(d, "QualityEdit"), "90");
    Get<QCheckBox>(d, "ProgressiveBox")->click();
    Get<QCheckBox>(d, "LockPreviewBox")->click();
    Get<QPushButton>(d, "CancelButton")->click();
  });
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(io.SaveParams.JPEG_Quality, 37);
  EXPECT_EQ(io.SaveParams.JPEG_Smooth, 12);
  EXPECT_TRUE(io.SaveParams.JPEG_OptimalHuffman);
  EXPECT_TRUE(io.SaveParams.JPEG_Progressive);
  EXPECT_TRUE(io.PreviewLocked);
  // A page the dialog does not have opens nothing.
  EXPECT_FALSE(io.DoPreviews(8, nullptr));
}

TEST_F(ParamsDialogTest, TypedValuesBeyondTheRangeTakeTheNearestBound) {
  struct Case {
    const char* field;
    const char* typed;
    int expected;
  } cases[] = {
      {"QualityEdit", "150", 100}, {"QualityEdit", "0", 1},    {"QualityEdit", "-7", 1},
      {"QualityEdit", "99999999999999999", 100}, {"SmoothEdit", "101", 100}, {"SmoothEdit", "-3", 0},
      {"QualityEdit", "64", 64},  // in range: as typed
  };
  for (const Case& c : cases) {
    io.SaveParams.JPEG_Quality = 50;
    io.SaveParams.JPEG_Smooth = 50;
    TIOParamsDialog d(io, kParamsPageJPEG);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    auto* box = Get<QSpinBox>(&d, c.field);
    Type(box, c.typed);
    QTest::keyClick(box, Qt::Key_Return);  // ends the typing, and Return is OK
    EXPECT_EQ(d.result(), QDialog::Accepted) << c.field << " " << c.typed;
    const int got = QString(c.field) == "QualityEdit" ? io.SaveParams.JPEG_Quality : io.SaveParams.JPEG_Smooth;
    EXPECT_EQ(got, c.expected) << c.field << " " << c.typed;
    EXPECT_EQ(box->text(), QString::number(c.expected)) << c.field << " " << c.typed;
  }
}

// The result pane against djpeg's reading of the file the writer makes with the settings
// the dialog hands back: a preview made with any other settings shows other pixels.
TEST_F(ParamsDialogTest, JpegResultIsWhatTheWritersFileDecodesTo) {
  if (!ToolPresent("djpeg")) GTEST_SKIP() << "djpeg is missing";
  struct Case {
    int quality, smooth;
    bool huffman, progressive;
  } cases[] = {{5, 0, false, false}, {5, 30, true, true}, {60, 0, false, true}, {95, 10, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quality " << c.quality << " smooth " << c.smooth);
    io.SaveParams.JPEG_Quality = 80;
    io.SaveParams.JPEG_Smooth = 0;
    io.SaveParams.JPEG_OptimalHuffman = io.SaveParams.JPEG_Progressive = false;
    TIOParamsDialog d(io, kParamsPageJPEG);
    d.show();
    WaitForPreview(d);
    const std::vector<TColorBGR> at80 = PixelsOf(Result(&d));
    Type(Get<QSpinBox>(&d, "QualityEdit"), QString::number(c.quality));
    Type(Get<QSpinBox>(&d, "SmoothEdit"), QString::number(c.smooth));
    if (c.huffman) Get<QCheckBox>(&d, "OptimalHuffmanBox")->click();
    if (c.progressive) Get<QCheckBox>(&d, "ProgressiveBox")->click();
    EXPECT_TRUE(d.PreviewPending());
    WaitForPreview(d);
    const std::vector<TColorBGR> shown = PixelsOf(Result(&d));
    const long long bytes = d.ResultBytes();
    EXPECT_EQ(Get<QLabel>(&d, "ResultSizeLabel")->text(), QString("%1 bytes").arg(bytes));
    Get<QPushButton>(&d, "OkButton")->click();

    ASSERT_TRUE(io.WriteJPEGFile(Path("w.jpg")));
    EXPECT_EQ(bytes, static_cast<long long>(ReadFile(Path("w.jpg")).size()));
    int w = 0, h = 0;
    const auto decoded = PpmPixels(Capture("djpeg -ppm '" + Path("w.jpg") + "'"), w, h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 120);
    EXPECT_TRUE(shown == decoded);
    EXPECT_FALSE(shown == PixelsOf(picture));
    if (c.quality <= 60) {
      EXPECT_FALSE(shown == at80);
    }
  }
}

TEST_F(ParamsDialogTest, GifPageHasNoJpegSettingsAndShowsTheWritersPalette) {
  if (!ToolPresent("convert")) GTEST_SKIP() << "ImageMagick is missing";
  io.SimplifiedParamsDialogs = true;
  io.SaveParams.JPEG_Quality = 42;
  {
    TIOParamsDialog d(io, kParamsPageGIF);
    d.show();
    for (const char* name : {"QualityEdit", "SmoothEdit", "OptimalHuffmanBox", "ProgressiveBox"})
      EXPECT_EQ(d.findChild<QWidget*>(name), nullptr) << name;
    for (const char* name : {"OriginalPreview", "ResultPreview", "LockPreviewBox", "NoSettingsLabel", "OkButton"})
      EXPECT_NE(d.findChild<QWidget*>(name), nullptr) << name;
    WaitForPreview(d);
    const std::vector<TColorBGR> shown = PixelsOf(Result(&d));
    ASSERT_TRUE(io.WriteGIFFile(Path("w.gif")));
    EXPECT_EQ(d.ResultBytes(), static_cast<long long>(ReadFile(Path("w.gif")).size()));
    int w = 0, h = 0;
    const auto decoded = PpmPixels(Capture("convert '" + Path("w.gif") + "' -depth 8 ppm:-"), w, h);
    ASSERT_EQ(w, 160);
    EXPECT_TRUE(shown == decoded);
    EXPECT_FALSE(shown == PixelsOf(picture));  // far more than 256 colours
    Get<QCheckBox>(&d, "LockPreviewBox")->click();
    Get<QPushButton>(&d, "OkButton")->click();
  }
  EXPECT_EQ(io.SaveParams.JPEG_Quality, 42);
  EXPECT_FALSE(io.PreviewLocked);
}

TEST_F(ParamsDialogTest, LockedPanesScrollTogether) {
  PhotoLike(picture, 1400, 1000);
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "locked" : "free");
    io.PreviewsParams = locked ? TImageIO::ioppDefaultLockPreview : 0u;
    TIOParamsDialog d(io, kParamsPageJPEG);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    WaitForPreview(d);
    auto* original = Get<TPreviewPane>(&d, "OriginalPreview");
    auto* result = Get<TPreviewPane>(&d, "ResultPreview");
    ASSERT_GT(original->horizontalScrollBar()->maximum(), 300);
    ASSERT_GT(original->verticalScrollBar()->maximum(), 300);
    original->horizontalScrollBar()->setValue(250);
    original->verticalScrollBar()->setValue(180);
    EXPECT_EQ(result->horizontalScrollBar()->value(), locked ? 250 : 0);
    EXPECT_EQ(result->verticalScrollBar()->value(), locked ? 180 : 0);
    result->verticalScrollBar()->setValue(20);  // either way round
    EXPECT_EQ(original->verticalScrollBar()->value(), locked ? 20 : 180);
    // A new result keeps the panes where they are.
    Type(Get<QSpinBox>(&d, "QualityEdit"), "20");
    WaitForPreview(d);
    EXPECT_EQ(result->verticalScrollBar()->value(), 20);
  }
  // Ticking the box lines the result up with the original.
  io.PreviewsParams = 0;
  TIOParamsDialog d(io, kParamsPageJPEG);
  d.show();
  auto* original = Get<TPreviewPane>(&d, "OriginalPreview");
  auto* result = Get<TPreviewPane>(&d, "ResultPreview");
  original->horizontalScrollBar()->setValue(300);
  Get<QCheckBox>(&d, "LockPreviewBox")->click();
  EXPECT_EQ(result->horizontalScrollBar()->value(), 300);
}

// The encode runs on a worker: the dialog is up, and can go, while a large picture's preview
// is still being made; a picture that is not 24-bit is shown and encoded as the writer does.
TEST_F(ParamsDialogTest, LargePicturesAndOtherKindsAreHandled) {
  PhotoLike(picture, 3000, 2000);
  {
    TIOParamsDialog d(io, kParamsPageGIF);
    d.show();
    EXPECT_TRUE(d.PreviewPending());
    EXPECT_EQ(Get<QLabel>(&d, "OriginalSizeLabel")->text(), "3000 x 2000 pixels");
    Get<QPushButton>(&d, "CancelButton")->click();
  }  // gone while the worker may still run
  picture.Allocate(50, 40, ie8g);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) picture.RowAddress(y)[x] = std::uint8_t(x * 5);
  TIOParamsDialog d(io, kParamsPageJPEG);
  WaitForPreview(d);
  ASSERT_NE(Get<TPreviewPane>(&d, "ResultPreview")->Picture(), nullptr);
  EXPECT_EQ(Result(&d).Width(), 50);
  EXPECT_GT(d.ResultBytes(), 0);
  // No picture at all: nothing to preview, the settings still work.
  TImageIO empty;
  TIOParamsDialog none(empty, kParamsPageJPEG);
  WaitForPreview(none);
  EXPECT_EQ(none.ResultBytes(), -1);
}

// The dialog as the user sees it on both pages, with a photograph scrolled away from its
// corner: each pane shows its own picture at 100 % from the same scroll position (the panes
// are locked), the result visibly the writer's (JPEG's loss at quality 10, GIF's palette),
// and the size lines are drawn under them.
TEST_F(ParamsDialogTest, Screenshot) {
  PhotoLike(picture, 900, 650);
  io.SaveParams.JPEG_Quality = 10;
  for (int page : {kParamsPageJPEG, kParamsPageGIF}) {
    const char* label = page == kParamsPageJPEG ? "JPEG" : "GIF";
    TIOParamsDialog d(io, page);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    WaitForPreview(d);
    auto* original = Get<TPreviewPane>(&d, "OriginalPreview");
    auto* result = Get<TPreviewPane>(&d, "ResultPreview");
    original->horizontalScrollBar()->setValue(180);
    original->verticalScrollBar()->setValue(120);
    QTest::qWait(50);
    const QImage shot = Screenshot(&d, page == kParamsPageJPEG ? "saveoptions-jpeg" : "saveoptions-gif");
    ASSERT_EQ(shot.size(), d.size()) << label;
    EXPECT_EQ(result->horizontalScrollBar()->value(), 180) << label;
    EXPECT_EQ(result->verticalScrollBar()->value(), 120) << label;
    // The pixels of a pane's viewport against its bitmap from the scroll position: how many
    // agree exactly, and the mean difference from the original picture there.
    struct Seen {
      int total = 0, same = 0;
      double offOriginal = 0;
    };
    const auto look = [&](TPreviewPane* pane, const TIEBitmap& shown) {
      Seen s;
      const QRect area(pane->viewport()->mapTo(&d, QPoint(0, 0)), pane->viewport()->size());
      EXPECT_GT(area.width(), 300) << label;
      EXPECT_GT(area.height(), 300) << label;
      long long diff = 0;
      for (int y = 0; y < area.height(); y += 3)
        for (int x = 0; x < area.width(); x += 3) {
          const QRgb c = shot.pixel(area.left() + x, area.top() + y);
          const TColorBGR want = shown.RGBPixel(180 + x, 120 + y), was = picture.RGBPixel(180 + x, 120 + y);
          ++s.total;
          s.same += c == qRgb(want.r, want.g, want.b);
          diff += std::abs(qRed(c) - was.r) + std::abs(qGreen(c) - was.g) + std::abs(qBlue(c) - was.b);
        }
      s.offOriginal = double(diff) / (3.0 * s.total);
      return s;
    };
    const Seen left = look(original, picture);
    EXPECT_EQ(left.same, left.total) << label << ": the original at 100 %";
    ASSERT_NE(result->Picture(), nullptr) << label;
    const Seen right = look(result, Result(&d));
    EXPECT_EQ(right.same, right.total) << label << ": the result at 100 %";
    // The writer's own mark on the result: close to the picture, but not the picture.
    EXPECT_GT(right.offOriginal, page == kParamsPageJPEG ? 3.0 : 0.5) << label;
    EXPECT_LT(right.offOriginal, 25.0) << label;
    // The lines under the panes say the sizes, and are drawn.
    EXPECT_EQ(Get<QLabel>(&d, "OriginalSizeLabel")->text(), "900 x 650 pixels") << label;
    EXPECT_EQ(Get<QLabel>(&d, "ResultSizeLabel")->text(), QString("%1 bytes").arg(d.ResultBytes())) << label;
    for (const char* name : {"OriginalSizeLabel", "ResultSizeLabel"}) {
      QLabel* line = Get<QLabel>(&d, name);
      const QRect at(line->mapTo(&d, QPoint(0, 0)), line->size());
      EXPECT_GT(CountPixels(shot, at, IsDark), 30) << label << " " << name;
    }
  }
}

}  // namespace
