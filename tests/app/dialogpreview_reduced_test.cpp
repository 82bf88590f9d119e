// The preview pane asks the readers for no more than its thumbnail: a large JPEG previews
// for a fraction of the memory of a whole read, its picture is the whole read's shrunk within
// a small tolerance, and its description still gives the file's own size.
#include <gtest/gtest.h>

#include <QLabel>
#include <cstdlib>

#include "apptest.h"
#include "dialogs/dialogpreview.h"
#include "io/imageio.h"
#include "peakmemory.h"
#include "qimage/qimagewrap.h"

namespace {

class PreviewReduced : public AppTest {};

TEST_F(PreviewReduced, ALargeJpegPreviewsSmallAndLooksLikeTheWholeRead) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.path() + "/photo.jpg";
  ASSERT_EQ(std::system(("convert -size 3200x2400 -seed 11 plasma:fractal -quality 90 jpg:'" + path + "'")
                            .toUtf8()
                            .constData()),
            0);
  TDialogPreview1 pane;
  // A first read brings up the pane's worker threads, which the measured one then reuses.
  ASSERT_TRUE(pane.ShowFile(path));
  ASSERT_TRUE(WaitUntil([&] { return !pane.Busy(); }, 30000));
  const std::int64_t growth = PeakGrowthBytes([&] {
    ASSERT_TRUE(pane.ShowFile(path));
    ASSERT_TRUE(WaitUntil([&] { return !pane.Busy(); }, 30000));
  });
  const std::int64_t wholePixels = std::int64_t{3200} * 2400 * 3;
  if (growth >= 0) {
    EXPECT_LT(growth, wholePixels / 4) << "the preview's peak grew by " << growth << " bytes";
  }
  EXPECT_TRUE(pane.Label1->text().startsWith("Dimension: 3200 x 2400\n")) << pane.Label1->text().toStdString();

  TIEBitmap whole;
  TImageIO io(&whole);
  ASSERT_TRUE(io.ReadFileByContent(path.toStdString()));
  const QImage shown = pane.PictureView1->Picture().convertToFormat(QImage::Format_RGB32);
  const QImage want = WrapAsQImage(whole)
                          .scaled(TDialogPreview1::kThumbSide, TDialogPreview1::kThumbSide, Qt::KeepAspectRatio,
                                  Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), want.size());
  std::int64_t sum = 0;
  int worst = 0;
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x) {
      const QRgb a = shown.pixel(x, y), b = want.pixel(x, y);
      for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
        sum += std::abs(d);
        worst = std::max(worst, std::abs(d));
      }
    }
  const double mean = double(sum) / (3.0 * want.width() * want.height());
  EXPECT_LT(mean, 2.0) << "worst " << worst;
  EXPECT_LT(worst, 40) << "mean " << mean;
}

}  // namespace
