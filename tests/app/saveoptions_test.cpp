// Save As through the program's own save-options dialog, answered through its widgets: what
// OK puts in the file and in the settings, and what Cancel leaves alone. Files are read back
// by ImageMagick.
#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "apptest.h"
#include "io/imageio.h"

void PrintTo(const QString& s, std::ostream* os);

namespace {

// What ImageMagick's identify says of a file in the given format.
QString Identify(const QString& format, const QString& path) {
  QProcess p;
  p.start("identify", {"-format", format, path});
  return p.waitForFinished(20000) ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

class SaveOptions : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (std::system("command -v identify >/dev/null") != 0) GTEST_SKIP() << "ImageMagick is missing";
    ASSERT_TRUE(dir_.isValid());
    WriteSettings("[FIRSTRUN]\nTRUE=0\n");
    MakeForm();
    LoadPicture(64, 48);
    ASSERT_TRUE(saveOptionsDialog);
    form->OpenSaveOptionsDialog = saveOptionsDialog;  // the program's own dialog
  }
  QString P(const QString& name) const { return dir_.path() + "/" + name; }
  // Save As to path as type index, with `act` run on the options dialog once it is up.
  void SaveAs(const QString& path, int index, std::function<void(QDialog*)> act) {
    bool seen = false;
    WhenModalShows<QDialog>([&seen, act](QDialog* d) {
      seen = d->objectName() == "IOParamsDialog";
      if (seen) act(d);
      if (d->isVisible()) d->reject();
    });
    ui->fileNames.push_back(path);
    ui->saveFilterIndexes.push_back(index);
    form->Action("SaveAs1")->trigger();
    EXPECT_TRUE(seen) << "the options dialog did not show";
  }
  static void Type(QSpinBox* box, const QString& text) {
    box->selectAll();
    QTest::keyClicks(box, text);
  }
  QTemporaryDir dir_;
};

TEST_F(SaveOptions, JpegOkWritesTheDialogsSettingsAndKeepsThem) {
  JpegQuality = 80;
  JpegSmooth = 0;
  JpegHuffman = 0;
  JpegProgressive = 0;
  SaveLockPreview = false;
  SaveAs(P("ok.jpg"), 4, [](QDialog* d) {
    auto* quality = d->findChild<QSpinBox*>("QualityEdit");
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->value(), 80);
    EXPECT_FALSE(d->findChild<QCheckBox*>("LockPreviewBox")->isChecked());
    Type(quality, "50");
    d->findChild<QCheckBox*>("ProgressiveBox")->click();
    d->findChild<QCheckBox*>("LockPreviewBox")->click();
    d->findChild<QPushButton*>("OkButton")->click();
  });
  ASSERT_TRUE(QFileInfo::exists(P("ok.jpg")));
  EXPECT_EQ(Identify("%Q %[interlace]", P("ok.jpg")), "50 JPEG");
  EXPECT_EQ(JpegQuality, 50);
  EXPECT_EQ(JpegProgressive, 1);
  EXPECT_EQ(JpegSmooth, 0);
  EXPECT_EQ(JpegHuffman, 0);
  EXPECT_TRUE(SaveLockPreview);
  EXPECT_EQ(CurrentFileName, P("ok.jpg"));

  // Cancel, after edits, writes nothing and changes nothing.
  SaveAs(P("no.jpg"), 4, [](QDialog* d) {
    EXPECT_EQ(d->findChild<QSpinBox*>("QualityEdit")->value(), 50);
    EXPECT_TRUE(d->findChild<QCheckBox*>("ProgressiveBox")->isChecked());
    EXPECT_TRUE(d->findChild<QCheckBox*>("LockPreviewBox")->isChecked());
    Type(d->findChild<QSpinBox*>("QualityEdit"), "12");
    d->findChild<QCheckBox*>("LockPreviewBox")->click();
    d->findChild<QPushButton*>("CancelButton")->click();
  });
  EXPECT_FALSE(QFileInfo::exists(P("no.jpg")));
  EXPECT_EQ(JpegQuality, 50);
  EXPECT_EQ(JpegProgressive, 1);
  EXPECT_TRUE(SaveLockPreview);
  EXPECT_EQ(CurrentFileName, P("ok.jpg"));
}

TEST_F(SaveOptions, GifGoesThroughItsOwnPage) {
  JpegQuality = 77;
  SaveLockPreview = true;
  SaveAs(P("no.gif"), 3, [](QDialog* d) {
    EXPECT_EQ(d->findChild<QSpinBox*>("QualityEdit"), nullptr);
    d->findChild<QPushButton*>("CancelButton")->click();
  });
  EXPECT_FALSE(QFileInfo::exists(P("no.gif")));
  SaveAs(P("ok.gif"), 3, [](QDialog* d) {
    EXPECT_TRUE(d->findChild<QCheckBox*>("LockPreviewBox")->isChecked());
    d->findChild<QCheckBox*>("LockPreviewBox")->click();
    d->findChild<QPushButton*>("OkButton")->click();
  });
  EXPECT_EQ(Identify("%m", P("ok.gif")), "GIF");
  EXPECT_FALSE(SaveLockPreview);
  EXPECT_EQ(JpegQuality, 77);
}

}  // namespace
