// The open road's wait box through the real window: a read that takes a while brings it up,
// and its Cancel, clicked as a user clicks it, stops the read and keeps what is shown.
#include <time.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <random>

#include "apptest.h"
#include "dialogs/progressform.h"
#include "io/imageio.h"

namespace {

// The processor time of the whole test program: unlike the clock on the wall it hardly
// depends on what else the machine runs.
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void ExpectSamePicture(const TIEBitmap& after, const TIEBitmap& before) {
  ASSERT_EQ(after.Width(), before.Width());
  ASSERT_EQ(after.Height(), before.Height());
  ASSERT_EQ(after.PixelFormat(), before.PixelFormat());
  for (int y = 0; y < after.Height(); ++y)
    ASSERT_EQ(std::memcmp(after.RowAddress(y), before.RowAddress(y), static_cast<std::size_t>(after.RowLength())), 0)
        << "row " << y;
}

class OpenCancel : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(pics_.isValid());
    WriteSettings("[FIRSTRUN]\nTRUE=0\n");  // the first-run box would wait for a person
  }
  QString Pic(const QString& name) const { return pics_.path() + "/" + name; }
  // Noise coded arithmetically: seconds to decode, and asked now and then whether to stop.
  void MakeSlowJpeg(const QString& slow) {
    QImage noise(3000, 2500, QImage::Format_RGB888);
    std::mt19937 random(3);
    for (int y = 0; y < noise.height(); ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(noise.scanLine(y));
      for (int k = 0; k < noise.bytesPerLine() / 4; ++k) row[k] = random();
    }
    ASSERT_TRUE(noise.save(Pic("noise.ppm"), "PPM"));
    const QString cmd = "cjpeg -arithmetic -quality 100 -sample 1x1 -outfile '" + slow + "' '" + Pic("noise.ppm") + "'";
    ASSERT_EQ(std::system(cmd.toUtf8().constData()), 0) << cmd.toStdString();
  }
  // The box runs inside the read, so a timer reaches it; it clicks once the box shows.
  struct TCancelClicker {
    bool clicked = false, boxHadCancel = false;
    double clickedAt = 0;
    QTimer watch;
    TCancelClicker() {
      QObject::connect(&watch, &QTimer::timeout, [this] {
        if (clicked) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (w->objectName() != "ProgressForm1" || !w->isVisible()) continue;
          auto* cancel = w->findChild<QPushButton*>("CancelButton1");
          auto* label = w->findChild<QLabel*>("Label1");
          boxHadCancel = cancel != nullptr && cancel->isVisible() && cancel->isEnabled() && label != nullptr &&
                         label->text() == "Loading, please wait....";
          if (cancel == nullptr || !cancel->isVisible()) return;
          clicked = true;
          clickedAt = ProcessSeconds();
          QTest::mouseClick(cancel, Qt::LeftButton);
          return;
        }
      });
      watch.start(10);
    }
  };
  void Open(const QString& path) {
    ui->fileNames.push_back(path);
    form->Action("Open1")->trigger();
  }
  QTemporaryDir pics_;
};

// The first picture is opened and given something to undo; then a slow JPEG is opened and its
// wait box cancelled as soon as it shows.
TEST_F(OpenCancel, TheWaitBoxsCancelStopsTheReadAndKeepsThePictureShown) {
  TMainForm1& f = MakeForm();
  f.show();
  const QString first = Pic("first.png");
  QImage small(40, 30, QImage::Format_RGB888);
  for (int y = 0; y < small.height(); ++y)
    for (int x = 0; x < small.width(); ++x) small.setPixel(x, y, qRgb(x * 6, y * 8, 90));
  ASSERT_TRUE(small.save(first));
  Open(first);
  ASSERT_EQ(CurrentFileName.toStdString(), first.toStdString());
  ASSERT_TRUE(f.ImageProc1.Negative());
  ImageModified = true;
  const TIEBitmap before(*f.ImageView1->PictureBitmap());
  const int undoCount = f.ImageProc1.UndoCount();
  ASSERT_GT(undoCount, 0);
  const QString status0 = f.StatusText(0), status1 = f.StatusText(1);

  if (std::system("command -v cjpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "cjpeg is not installed";
  const QString slow = Pic("slow.jpg");
  ASSERT_NO_FATAL_FAILURE(MakeSlowJpeg(slow));
  // What a whole read of it costs, outside the window.
  double wholeRead = 0;
  {
    TIEBitmap picture;
    TImageIO io(&picture);
    const double start = ProcessSeconds();
    ASSERT_TRUE(io.ReadFileByContent(slow.toStdString())) << io.ErrorText();
    wholeRead = ProcessSeconds() - start;
    ASSERT_EQ(picture.Width(), 3000);
  }

  TCancelClicker clicker;
  int arrivals = 0;
  const int change = f.ImageView1->RegisterChangeCallback([&](int kind) { arrivals += kind == 0; });
  Open(slow);
  const double stoppedAt = ProcessSeconds();
  f.ImageView1->UnregisterChangeCallback(change);
  clicker.watch.stop();
  const bool clicked = clicker.clicked, boxHadCancel = clicker.boxHadCancel;
  const double clickedAt = clicker.clickedAt;

  ASSERT_TRUE(clicked) << "the wait box never showed; the whole read takes " << wholeRead << " s of processor time";
  EXPECT_TRUE(boxHadCancel);
  // The read stopped at its next question and the new picture never came. Run on to its end it
  // would spend most of a whole read after the click, as the box shows 0.7 s into seconds.
  EXPECT_LT(stoppedAt - clickedAt, wholeRead / 4) << "a whole read takes " << wholeRead << " s";
  EXPECT_EQ(arrivals, 0);
  // Nothing said, nothing changed.
  EXPECT_TRUE(ui->messages.empty());
  EXPECT_EQ(CurrentFileName.toStdString(), first.toStdString());
  EXPECT_TRUE(ImageModified);
  EXPECT_EQ(f.ImageProc1.UndoCount(), undoCount);
  ASSERT_NO_FATAL_FAILURE(ExpectSamePicture(*f.ImageView1->PictureBitmap(), before));
  EXPECT_EQ(f.StatusText(0).toStdString(), status0.toStdString());
  EXPECT_EQ(f.StatusText(1).toStdString(), status1.toStdString());
  // The window is as it was before the open: the picture shown, the commands on, no wait box.
  EXPECT_FALSE(f.ImageView1->isHidden());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(f.Action("Close1")->isEnabled());
  EXPECT_TRUE(f.Action("AdvToolBarButton2")->isEnabled());
  EXPECT_TRUE(f.AdvPanel1->isEnabled());
  EXPECT_EQ(f.ProgressForm1, nullptr);
}

// "Original" reads the file again through the same wait box: a cancel there says nothing
// either, and the changed picture and its undo stay.
TEST_F(OpenCancel, TheOriginalButtonsCancelSaysNothingAndKeepsTheChangedPicture) {
  if (std::system("command -v cjpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "cjpeg is not installed";
  TMainForm1& f = MakeForm();
  f.show();
  const QString first = Pic("first.png");
  QImage small(40, 30, QImage::Format_RGB888);
  small.fill(qRgb(20, 120, 200));
  ASSERT_TRUE(small.save(first));
  Open(first);
  ASSERT_EQ(CurrentFileName.toStdString(), first.toStdString());
  // The shown picture stands for the slow file, changed and not yet saved.
  const QString slow = Pic("slow.jpg");
  ASSERT_NO_FATAL_FAILURE(MakeSlowJpeg(slow));
  CurrentFileName = slow;
  ASSERT_TRUE(f.ImageProc1.Negative());
  ImageModified = true;
  const TIEBitmap before(*f.ImageView1->PictureBitmap());
  const int undoCount = f.ImageProc1.UndoCount();
  ui->answers.push_back(mrYes);  // yes, drop the changes

  TCancelClicker clicker;
  f.AdvGlowButton3Click();
  clicker.watch.stop();

  ASSERT_TRUE(clicker.clicked) << "the wait box never showed";
  ASSERT_EQ(ui->messages.size(), 1u);  // the question alone
  EXPECT_EQ(ui->messages.front().kind, mkConfirmation);
  EXPECT_EQ(CurrentFileName.toStdString(), slow.toStdString());
  EXPECT_TRUE(ImageModified);
  EXPECT_EQ(f.ImageProc1.UndoCount(), undoCount);
  ASSERT_NO_FATAL_FAILURE(ExpectSamePicture(*f.ImageView1->PictureBitmap(), before));
  EXPECT_FALSE(f.ImageView1->isHidden());
}

}  // namespace
