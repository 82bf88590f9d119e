// A picture whose file name is not UTF-8 opens, previews and saves under its own bytes: the
// name travels from the dialog to open(2) as the text FileNameFromBytes made of it. The files
// are made by ImageMagick and renamed to the raw bytes; what is saved is read back by it.
#include <gtest/gtest.h>

#include <dirent.h>

#include <QLabel>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "apptest.h"
#include "dialogs/dialogpreview.h"
#include "system/systemui.h"

namespace {

class NameBytes : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(pics_.isValid());
    WriteSettings("[FIRSTRUN]\nTRUE=0\n");
  }
  // Qt cannot list these names, so the folder is emptied here for QTemporaryDir.
  void TearDown() override {
    for (const std::string& e : Entries())
      if (e != "." && e != "..") std::remove((Folder() + "/" + QByteArray::fromStdString(e)).constData());
    AppTest::TearDown();
  }
  // The folder's entries as the system lists them.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    DIR* d = opendir(QFile::encodeName(pics_.path()).constData());
    while (dirent* e = d ? readdir(d) : nullptr) names.insert(e->d_name);
    if (d) closedir(d);
    return names;
  }
  QByteArray Folder() const { return QFile::encodeName(pics_.path()); }
  QTemporaryDir pics_;
};

TEST_F(NameBytes, OpenPreviewAndSaveAsKeepTheBytes) {
  const QByteArray latin1 = Folder() + "/caf\xe9.png";
  ASSERT_EQ(std::system(("convert -size 9x7 xc:'#2040f0' '" + Folder() + "/made.png'").constData()), 0);
  ASSERT_EQ(std::rename((Folder() + "/made.png").constData(), latin1.constData()), 0);
  const QString name = FileNameFromBytes(latin1);

  TMainForm1& f = MakeForm();
  // Picked in the dialog: the pane shows it, and it opens.
  ui->browsedFiles = {name};
  ui->fileNames.push_back(name);
  f.Action("Open1")->trigger();
  EXPECT_TRUE(ui->messages.empty()) << (ui->messages.empty() ? "" : ui->messages.front().text.toStdString());
  EXPECT_TRUE(ImageLoaded);
  EXPECT_EQ(CurrentFileName, name);
  ASSERT_EQ(f.ImageView1->PictureBitmap()->Width(), 9);
  auto* pane = f.findChild<TDialogPreview1*>("DialogPreview1");
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->findChild<QLabel*>("Label1")->text().startsWith("Dimension: 9 x 7\n"));

  // Save As under a name of the same kind: the file is written under exactly those bytes.
  const QByteArray saved = Folder() + "/copie \xe9t\xe9.bmp";
  ui->fileNames.push_back(FileNameFromBytes(saved));
  ui->saveFilterIndexes.push_back(2);  // Windows Bitmap
  f.Action("SaveAs1")->trigger();
  EXPECT_TRUE(ui->messages.empty()) << (ui->messages.empty() ? "" : ui->messages.front().text.toStdString());
  const std::set<std::string> entries = Entries();
  EXPECT_TRUE(entries.count("copie \xe9t\xe9.bmp")) << "written as something else";
  EXPECT_EQ(entries.size(), 4u);  // ".", "..", the picture and its copy: no U+FFFD name beside
  const std::string cmd = "identify -format '%w %h' '" + saved.toStdString() + "' > '" +
                          (Folder() + "/size.txt").toStdString() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  QFile size(pics_.path() + "/size.txt");
  ASSERT_TRUE(size.open(QIODevice::ReadOnly));
  EXPECT_EQ(size.readAll(), "9 7");
  EXPECT_EQ(CurrentFileName, FileNameFromBytes(saved));

  // The "Original" button finds the saved file again by its bytes.
  f.ImageView1->ResetPicture(1, 1);
  f.AdvGlowButton3Click();
  EXPECT_TRUE(ui->messages.empty()) << (ui->messages.empty() ? "" : ui->messages.front().text.toStdString());
  EXPECT_EQ(f.ImageView1->PictureBitmap()->Width(), 9);
}

}  // namespace
