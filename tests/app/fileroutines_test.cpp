// The backup copy and the recent-file captions' shortening.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <csignal>

#include "apptest.h"
#include "fileroutines.h"
#include "io/imageio.h"

namespace {
volatile std::sig_atomic_t g_writesRefused = 0;
void OnFileTooLarge(int) { g_writesRefused = 1; }

// Files may grow to `bytes` while this lives, as on a disk that is full beyond that; a write
// past it fails (and is counted) instead of ending the program.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit now = old_;
    now.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &now);
    g_writesRefused = 0;
    previous_ = std::signal(SIGXFSZ, OnFileTooLarge);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

QByteArray Pattern(int size) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i) b[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return b;
}
}  // namespace

TEST(SafeCopy, CopiesWholeOrLeavesTheTargetAsItWas) {
  QTemporaryDir dir;
  const QString src = dir.filePath("source"), dst = dir.filePath("target");
  const QByteArray big = Pattern(3 << 20);
  Write(src, big);
  Write(dst, "old copy");
  ASSERT_TRUE(CopyFileSafely(src, dst));
  EXPECT_EQ(ReadAll(dst), big);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

  // A disk that fills up part way: the old copy stays whole, no part of the new one is left.
  Write(dst, "old copy");
  {
    FileSizeLimit full(1 << 20);
    EXPECT_FALSE(CopyFileSafely(src, dst));
    EXPECT_EQ(g_writesRefused, 1);
  }
  EXPECT_EQ(ReadAll(dst), "old copy");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"source", "target"}));
  pictavo::io::TPendingFile copy;
  EXPECT_FALSE(CopyToPending(dir.filePath("missing"), dir.path(), copy));
  EXPECT_FALSE(CopyToPending(src, dir.filePath("no-folder"), copy));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

using BackupRotation = AppTest;

TEST_F(BackupRotation, AFullDiskCostsNoBackupAndTooLittleRoomSkipsTheCopy) {
  QTemporaryDir pics;
  const QString path = pics.filePath("photo.png");
  ASSERT_EQ(std::system(("convert -size 400x300 plasma:fractal -seed 7 '" + path + "' 2>/dev/null").toUtf8().constData()), 0);
  const qint64 size = QFileInfo(path).size();
  ASSERT_GT(size, 8192);
  TMainForm1& f = MakeForm();
  const QString folder = DataDir() + "Backup/";
  for (int n = 1; n <= 3; ++n) Write(folder + QString("Backup-%1").arg(n), QByteArray("copy ") + QByteArray::number(n));
  Write(DataDir() + "mru.ini", (path + "\n").toUtf8());
  auto backups = [&] {
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
      out << name + "=" + QString::fromLatin1(ReadAll(folder + name).left(8).toHex());
    return out;
  };
  const QStringList before = backups();

  // The disk fills while the copy is written: the rotation is not touched.
  {
    FileSizeLimit full(static_cast<rlim_t>(size / 2));
    f.RecentItem1Click();
    EXPECT_EQ(g_writesRefused, 1);
  }
  EXPECT_EQ(backups(), before);
  EXPECT_EQ(CurrentFileName, path);  // the picture itself still opens

  // A file larger than its disk's free space is not copied at all. A sparse file serves; it
  // is also too large to be read, so the load fails at once.
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(QFile::encodeName(pics.path()).constData(), &vfs), 0);
  const qint64 freeBytes = static_cast<qint64>(vfs.f_bavail) * static_cast<qint64>(vfs.f_frsize);
  const QString huge = pics.filePath("huge.png");
  {
    QFile h(huge);
    ASSERT_TRUE(h.open(QIODevice::WriteOnly));
    ASSERT_TRUE(h.resize(std::max<qint64>(freeBytes, qint64(TImageIO::MaxPixelBytes())) + (qint64(1) << 30)));
  }
  Write(DataDir() + "mru.ini", (huge + "\n").toUtf8());
  {
    // Were the copy tried, it would stop here and be counted.
    FileSizeLimit guard(1 << 20);
    f.RecentItem1Click();
    EXPECT_EQ(g_writesRefused, 0);
  }
  EXPECT_EQ(backups(), before);
  EXPECT_EQ(CurrentFileName, path);
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].text, "Error loading file: \"huge.png\", file format not recognized!");
}

TEST(ShortenPath, KeepsTheFirstFolderAndTheEndThatFits) {
  TestApp();
  const QFontMetrics m(QApplication::font());
  const QString path = "/home/someone/Pictures/Holidays 2026/Seaside/beach at noon.jpg";
  auto width = [&](const QString& s) { return m.horizontalAdvance(s); };
  EXPECT_EQ(ShortenPathMiddle(path, m, width(path)), path);
  for (const QString& expected : {QString("/home/.../Holidays 2026/Seaside/beach at noon.jpg"),
                                  QString("/home/.../Seaside/beach at noon.jpg"), QString("/home/.../beach at noon.jpg"),
                                  QString(".../beach at noon.jpg")})
    EXPECT_EQ(ShortenPathMiddle(path, m, width(expected)), expected);
  // Narrower than the name alone: the name's end gives way.
  const QString cut = ShortenPathMiddle(path, m, width("beach at..."));
  EXPECT_TRUE(cut.startsWith("beach") && cut.endsWith("...")) << cut.toStdString();
  EXPECT_LE(width(cut), width("beach at..."));
}
