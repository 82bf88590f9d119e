// A picture's two resolutions through the editor: opened through File > Open, written by
// Save As, read back by Qt's own readers.
#include <QAction>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <cmath>

#include "apptest.h"

namespace {

// Metres in an inch; dpi = dots per metre × kInch, e.g. 72 / 0.0254 = 2834.6, stored as 2835.
constexpr double kInch = 0.0254;

class Resolution : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Written before the form is made, so no first-run box waits for a person.
    WriteSettings("[FIRSTRUN]\nTRUE=0\n");
    MakeForm();
    ASSERT_TRUE(dir_.isValid());
  }
  QString P(const QString& name) const { return dir_.path() + "/" + name; }
  QTemporaryDir dir_;
};

TEST_F(Resolution, SaveAsKeepsAVerticalResolutionThatDiffersFromTheHorizontal) {
  QImage source(40, 30, QImage::Format_RGB32);
  source.fill(qRgb(90, 140, 200));
  source.setDotsPerMeterX(std::lround(72 / kInch));
  source.setDotsPerMeterY(std::lround(144 / kInch));
  ASSERT_TRUE(source.save(P("tall-pixels.png"), "PNG"));
  ui->fileNames.push_back(P("tall-pixels.png"));
  form->Action("Open1")->trigger();
  // Both resolutions must arrive through Open, or the save below could only echo one value.
  ASSERT_EQ(form->ImageView1->DpiX, 72);
  ASSERT_EQ(form->ImageView1->DpiY, 144);

  struct Case {
    int type;  // the Save As type list's index
    const char* name;
  };
  // Each pass queues one file name and one type index for the dialogs that Save As shows.
  for (const Case c : {Case{4, "out.jpg"}, Case{2, "out.bmp"}}) {
    SCOPED_TRACE(c.name);
    ui->fileNames.push_back(P(c.name));
    ui->saveFilterIndexes.push_back(c.type);
    form->Action("SaveAs1")->trigger();
    QImageReader reader(P(c.name));
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    // Rounding absorbs the metre round trip: 2835 × 0.0254 = 72.009 gives 72, and 5669 × 0.0254 =
    // 143.99 gives 144.
    EXPECT_EQ(std::lround(back.dotsPerMeterX() * kInch), 72);
    EXPECT_EQ(std::lround(back.dotsPerMeterY() * kInch), 144);
  }
}

}  // namespace
