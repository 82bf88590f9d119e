// The run that opened Add Clipart and then ends: the window and its thumbnail reader go with
// the main window. ./test runs this file alone under AddressSanitizer, where a read of the
// freed thumbnail grid ends the run.

#include <QAction>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>

#include "apptest.h"
#include "clipartform.h"
#include "globals.h"
#include "view/imagemview.h"

namespace {

class ClipartExit : public AppTest {};

TEST_F(ClipartExit, OpeningAddClipartThenEndingTheRunFreesItsWindowCleanly) {
  QTemporaryDir tree;
  ASSERT_TRUE(tree.isValid());
  for (const char* name : {"Love/heart.png", "Other/star.png"}) {
    const QString path = tree.path() + "/Clipart/" + name;
    QDir().mkpath(QFileInfo(path).path());
    QImage img(64, 48, QImage::Format_ARGB32);
    img.fill(qRgba(200, 30, 30, 255));
    ASSERT_TRUE(img.save(path, "PNG"));
  }
  TMainForm1& f = MakeForm();
  LoadPicture(320, 240);
  const QString savedFolder = ProgramFolder;
  const int savedCategory = ClipArtCategory;
  ProgramFolder = tree.path() + "/";
  ClipArtCategory = 0;
  int cells = -1;
  WhenModalShows<QDialog>([&](QDialog* d) {
    auto* w = dynamic_cast<TClipartForm*>(d);
    if (!w) return;
    // The reader is at work on the cells when the window goes.
    WaitUntil([&] { return w->ImageMView1->ImageCount() == 2; });
    cells = w->ImageMView1->ImageCount();
    w->Button2->click();
  });
  f.Action("AdvToolBarButton11")->trigger();
  EXPECT_EQ(cells, 2);
  ASSERT_NE(f.ClipartForm1, nullptr);
  form.reset();  // the end of the run: the main window takes the clip-art window with it

  ProgramFolder = savedFolder;
  ClipArtCategory = savedCategory;
}

}  // namespace
