// The clip art the build draws beside the program: what each category holds and that every
// picture is a transparent-backed RGBA shape.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <map>

#ifdef PICTAVO_BUILT_CLIPART_DIR

TEST(ShippedClipart, InventoryOfEveryCategory) {
  const QString root = PICTAVO_BUILT_CLIPART_DIR;
  struct Category {
    const char* name;
    int count;
  } table[] = {{"Christmas", 10}, {"Easter", 8}, {"Love", 8}, {"Other", 10}, {"Speech Bubbles", 8}};
  std::map<std::pair<int, int>, int> sizes;
  EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 5);
  for (const Category& c : table) {
    SCOPED_TRACE(c.name);
    QDir dir(root + "/" + c.name);
    ASSERT_TRUE(dir.exists());
    const QStringList all = dir.entryList(QDir::Files, QDir::Name);
    const QStringList png = dir.entryList({"*.png"}, QDir::Files, QDir::Name);
    EXPECT_EQ(all, png);  // PNG only, so "< All Cliparts >" (which looks for PNG alone) holds them all
    ASSERT_EQ(png.size(), c.count);
    for (int i = 0; i < png.size(); ++i) {
      const QString& f = png[i];
      SCOPED_TRACE(f.toStdString());
      EXPECT_TRUE(f.startsWith(QString("%1-").arg(i + 1, 2, 10, QChar('0'))));
      // The file's own header says 8-bit RGBA (colour type 6), whatever a reader makes of it.
      QFile raw(dir.filePath(f));
      ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
      const QByteArray head = raw.read(26);
      ASSERT_EQ(head.size(), 26);
      EXPECT_EQ(head.mid(12, 4), "IHDR");
      EXPECT_EQ(int(head[24]), 8);
      EXPECT_EQ(int(head[25]), 6);
      QImageReader reader(dir.filePath(f));
      EXPECT_EQ(reader.format(), "png");
      const QImage img = reader.read();
      ASSERT_FALSE(img.isNull());
      EXPECT_TRUE(img.hasAlphaChannel());
      ++sizes[{img.width(), img.height()}];
      const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
      const int w = argb.width(), h = argb.height();
      for (QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(w / 2, 0)})
        EXPECT_EQ(qAlpha(argb.pixel(p)), 0) << p.x() << "," << p.y();
      // Opaque inside the shape, partial coverage at its antialiased edge.
      int opaque = 0, partial = 0;
      for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
          const int a = qAlpha(argb.pixel(x, y));
          opaque += a == 255;
          partial += a > 0 && a < 255;
        }
      EXPECT_GT(opaque, w * h / 4 / 20);
      EXPECT_GT(partial, 20);
    }
  }
  EXPECT_EQ(sizes, (std::map<std::pair<int, int>, int>{{{512, 512}, 15}, {{640, 480}, 15}, {{400, 600}, 14}}));
}

#endif
