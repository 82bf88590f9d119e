// mru.ini keeps one full path a line: a file whose name holds a line feed or a carriage return
// is left out of the list, so that no line of it ever names half a path.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "apptest.h"

namespace {

void Touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

using RecentFiles = AppTest;

TEST_F(RecentFiles, NamesWithLineBreaksStayOutOfTheList) {
  QTemporaryDir pics;
  const QString one = pics.filePath("one.png"), two = pics.filePath("two.png");
  Touch(one);
  Touch(two);
  TMainForm1& f = MakeForm();
  const QByteArray before = (two + "\n" + one + "\n").toUtf8();
  QFile mru(f.MruFileName());
  ASSERT_TRUE(mru.open(QIODevice::WriteOnly));
  mru.write(before);
  mru.close();
  for (const QString& name : {QString("line\nfeed.png"), QString("carriage\rreturn.png"), QString("both\r\n.png"),
                              QString("trailing.png\n")}) {
    const QString odd = pics.filePath(name);
    Touch(odd);
    CurrentFileName = odd;
    f.MRUAction1Execute();
    EXPECT_EQ(ReadAll(f.MruFileName()), before) << name.toStdString();
    EXPECT_TRUE(f.Action("RecentItem2")->isVisible());
    EXPECT_FALSE(f.Action("RecentItem3")->isVisible()) << name.toStdString();
  }
  // An ordinary name goes on top as before, and the first item still opens a real file.
  const QString three = pics.filePath("three.png");
  Touch(three);
  CurrentFileName = three;
  f.MRUAction1Execute();
  EXPECT_EQ(ReadAll(f.MruFileName()), (three + "\n" + two + "\n" + one + "\n").toUtf8());
  EXPECT_TRUE(f.Action("RecentItem3")->isVisible());
}

}  // namespace
