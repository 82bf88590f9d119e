// The open dialog's preview pane reads off the GUI thread: while a large picture is read the
// event loop keeps answering, and a new selection stops the read of the one before.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <cstdlib>
#include <ctime>

#include "apptest.h"
#include "dialogs/dialogpreview.h"
#include "routines.h"

namespace {

class PreviewPane : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(pics_.isValid());
  }
  QString Pic(const QString& name) const { return pics_.path() + "/" + name; }
  // A 24-bit BMP large enough that reading and shrinking it takes a good part of a second.
  QString Large() {
    const QString path = Pic("large.bmp");
    if (QFile::exists(path)) return path;
    constexpr int kSide = 7000;
    const std::uint32_t row = kSide * 3, size = 54 + row * kSide;
    QByteArray head(54, '\0');
    auto put = [&head](int at, std::uint32_t v, int n) {
      for (int k = 0; k < n; ++k) head[at + k] = static_cast<char>(v >> (8 * k));
    };
    head[0] = 'B', head[1] = 'M';
    put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, kSide, 4), put(22, kSide, 4), put(26, 1, 2), put(28, 24, 2);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(head);
    QByteArray line(static_cast<int>(row), '\0');
    for (int x = 0; x < static_cast<int>(row); ++x) line[x] = static_cast<char>(x * 7);
    for (int y = 0; y < kSide; ++y) f.write(line);
    return path;
  }
  QString Small() {
    const QString path = Pic("small.png");
    EXPECT_EQ(std::system(("convert -size 30x20 xc:'#ff0000' '" + path + "'").toUtf8().constData()), 0);
    return path;
  }
  QTemporaryDir pics_;
};

// The GUI thread's own processor time in milliseconds.
double ThreadMillis() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The GUI thread's longest pause while `busy` holds, measured by a 10 ms timer, and how much of
// it the GUI thread itself spent working.
struct TPause {
  qint64 wall = 0;
  double working = 0;
};
TPause LongestPauseWhile(const std::function<void()>& start, const std::function<bool()>& busy) {
  QElapsedTimer clock;
  qint64 last = 0;
  double lastWork = 0;
  TPause longest;
  const auto tick = [&] {
    const qint64 now = clock.elapsed();
    const double work = ThreadMillis();
    if (now - last > longest.wall) longest = TPause{now - last, work - lastWork};
    last = now;
    lastWork = work;
  };
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, tick);
  timer.start(10);
  clock.start();
  lastWork = ThreadMillis();
  start();
  EXPECT_TRUE(WaitUntil([&] { return !busy(); }, 30000));
  tick();
  return longest;
}

// A large picture selected in the open dialog: the event loop answers its timer within 100 ms
// all through the read (which took the whole read on the GUI thread), and the picture and its
// description arrive when it is done. The dialog has been open once before, as a small file was
// chosen: its first opening alone keeps the GUI thread some 40 ms, and on a loaded machine over
// 100, though no picture is read on it.
TEST_F(PreviewPane, ALargePictureNeverHoldsUpTheEventLoop) {
  TMainForm1& f = MakeForm();
  auto* pane = f.findChild<TDialogPreview1*>("DialogPreview1");
  ASSERT_NE(pane, nullptr);
  const QString large = Large(), small = Small();
  ui->browsedFiles = {small};
  f.Action("Open1")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !pane->Busy(); }, 30000));
  ui->browsedFiles = {large};
  QElapsedTimer read;
  read.start();
  const TPause pause = LongestPauseWhile([&] { f.Action("Open1")->trigger(); }, [&] { return pane->Busy(); });
  // Under a heavy load the GUI thread may wait that long for a processor; then it did little of
  // its own in the pause.
  EXPECT_TRUE(pause.wall < 100 || (pause.working < pause.wall / 2 && pause.wall < 1000))
      << "a pause of " << pause.wall << " ms, " << pause.working << " ms of it working; the read took "
      << read.elapsed() << " ms";
  EXPECT_EQ(pane->findChild<QLabel*>("Label1")->text(),
            "Dimension: 7000 x 7000\nResolution: 96 Pixels / Inch\nFile Size: " +
                FormatFileSize(static_cast<std::int32_t>(QFileInfo(large).size())));
  EXPECT_EQ(pane->findChild<TPreviewImageView*>("PictureView1")->Picture().size(), QSize(512, 512));
}

// Moving the selection on stops the stale read: its result never shows, the new file's does,
// and the old read's worker ends without finishing it.
TEST_F(PreviewPane, ANewSelectionStopsTheStaleRead) {
  TMainForm1& f = MakeForm();
  auto* pane = f.findChild<TDialogPreview1*>("DialogPreview1");
  ASSERT_NE(pane, nullptr);
  const QString large = Large(), small = Small();
  const int stoppedBefore = pane->StoppedReads();
  ASSERT_TRUE(pane->ShowFile(large));
  QThread::msleep(30);  // the large read is under way
  ASSERT_TRUE(pane->ShowFile(small));
  ASSERT_TRUE(WaitUntil([&] { return !pane->Busy(); }, 30000));
  EXPECT_TRUE(pane->findChild<QLabel*>("Label1")->text().startsWith("Dimension: 30 x 20\n"));
  EXPECT_TRUE(WaitUntil([&] { return pane->StoppedReads() == stoppedBefore + 1; }, 30000));
  // Nothing of the large file arrives later either.
  WaitUntil([] { return false; }, 300);
  EXPECT_EQ(pane->findChild<TPreviewImageView*>("PictureView1")->Picture().size(), QSize(30, 20));
  // Unchecking "Preview" stops a read as well, and leaves the pane blank.
  ASSERT_TRUE(pane->ShowFile(large));
  pane->findChild<QCheckBox*>("CheckBox1")->click();
  EXPECT_FALSE(pane->Busy());
  EXPECT_TRUE(WaitUntil([&] { return pane->StoppedReads() == stoppedBefore + 2; }, 30000));
  EXPECT_TRUE(pane->findChild<TPreviewImageView*>("PictureView1")->Picture().isNull());
  EXPECT_EQ(pane->findChild<QLabel*>("Label1")->text(), "");
}

}  // namespace
