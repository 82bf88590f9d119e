// mru.ini keeps each name's own bytes: a recent file whose name is not UTF-8 is written as
// those bytes, listed, and reopens from the menu, whether it went in this run or stood in a
// list written before.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "apptest.h"
#include "system/systemui.h"

namespace {

class RecentBytes : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(pics_.isValid());
    WriteSettings("[FIRSTRUN]\nTRUE=0\n");
    ASSERT_EQ(std::system(("convert -size 9x7 xc:'#2040f0' '" + Folder() + "/made.png'").constData()), 0);
    ASSERT_EQ(std::rename((Folder() + "/made.png").constData(), latin1_.constData()), 0);
  }
  // Qt cannot list the name, so it goes here before QTemporaryDir empties the folder.
  void TearDown() override {
    std::remove(latin1_.constData());
    AppTest::TearDown();
  }
  QByteArray Folder() const { return QFile::encodeName(pics_.path()); }
  QByteArray MruBytes(TMainForm1& f) const {
    QFile mru(f.MruFileName());
    return mru.open(QIODevice::ReadOnly) ? mru.readAll() : QByteArray();
  }
  // Reopens the first recent item into a blank view; true when the picture came back.
  bool ReopenFirst(TMainForm1& f) {
    f.ImageView1->ResetPicture(1, 1);
    f.RecentItem1Click();
    EXPECT_TRUE(ui->messages.empty()) << (ui->messages.empty() ? "" : ui->messages.front().text.toStdString());
    return f.ImageView1->PictureBitmap()->Width() == 9 && CurrentFileName == FileNameFromBytes(latin1_);
  }
  QTemporaryDir pics_;
  const QByteArray latin1_ = QFile::encodeName(pics_.path()) + "/r\xe9" "cent.png";
};

TEST_F(RecentBytes, ALatin1NameIsKeptAndReopens) {
  TMainForm1& f = MakeForm();
  const QString other = pics_.filePath("other.png");
  {
    QFile touched(other);
    ASSERT_TRUE(touched.open(QIODevice::WriteOnly));
  }
  // Put in by this run: written as its bytes, listed first.
  CurrentFileName = FileNameFromBytes(latin1_);
  f.MRUAction1Execute();
  EXPECT_EQ(MruBytes(f), latin1_ + "\n");
  EXPECT_TRUE(f.Action("RecentItem1")->isVisible());
  EXPECT_TRUE(ReopenFirst(f));

  // Read from a list on disk, line ends of either kind: kept through a rewrite, and reopened.
  {
    QFile mru(f.MruFileName());
    ASSERT_TRUE(mru.open(QIODevice::WriteOnly));
    mru.write(latin1_ + "\r\n" + QFile::encodeName(other) + "\n");
  }
  CurrentFileName = other;
  f.MRUAction1Execute();
  EXPECT_EQ(MruBytes(f), QFile::encodeName(other) + "\n" + latin1_ + "\n");
  EXPECT_TRUE(f.Action("RecentItem2")->isVisible());
  f.ImageView1->ResetPicture(1, 1);
  f.RecentItem2Click();
  EXPECT_TRUE(ui->messages.empty()) << (ui->messages.empty() ? "" : ui->messages.front().text.toStdString());
  EXPECT_EQ(f.ImageView1->PictureBitmap()->Width(), 9);
  EXPECT_EQ(CurrentFileName, FileNameFromBytes(latin1_));
}

}  // namespace
