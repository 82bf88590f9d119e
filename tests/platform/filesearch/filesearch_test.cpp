#include "filesearch/filesearch.h"

#include "platform/view/testapp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

void Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

QStringList Relative(const QStringList& paths, const QString& root) {
  QStringList out;
  for (const QString& p : paths) out << p.mid(root.size());
  return out;
}

// A tree with mixed-case names, a sub-folder and names that only look like matches.
struct SearchTree {
  QTemporaryDir dir;
  QString root;
  SearchTree() {
    root = dir.path() + "/";
    for (const char* n : {"b.png", "A.PNG", "a.png", "c.Jpg", "d.gif", "e.psd", "fpsd", "g.png.txt", "h.pngx",
                          "sub/z.png", "sub/Y.jpg", "sub/deeper/x.png"})
      Touch(root + n);
  }
};

QStringList SearchSorted(const QString& searchFile, bool recurse) {
  TFileSearch s;
  s.SearchFile = searchFile;
  s.RecurseSubFolders = recurse;
  s.OnFileFind = [](TFileSearch*, const QString&, const QFileInfo&) {};
  s.Execute();
  QStringList found = s.FilesFound();
  TFileSearch::SortPaths(found);
  return found;
}

}  // namespace

TEST(FileSearch, MasksMatchWholeNamesInAnyCase) {
  SearchTree t;
  struct Case {
    const char* masks;
    bool recurse;
    QStringList expected;
  } cases[] = {
      {"*.png", false, {"A.PNG", "a.png", "b.png"}},
      {"*.png", true, {"A.PNG", "a.png", "b.png", "sub/deeper/x.png", "sub/z.png"}},
      // "*psd" as written also takes a name without the dot.
      {"*.png;*.jpg;*.gif;*psd", false, {"A.PNG", "a.png", "b.png", "c.Jpg", "d.gif", "e.psd", "fpsd"}},
      {"?.png", false, {"A.PNG", "a.png", "b.png"}},
      {"*.JPG", true, {"c.Jpg", "sub/Y.jpg"}},
      {"nothing*", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masks);
    EXPECT_EQ(Relative(SearchSorted(t.root + c.masks, c.recurse), t.root), c.expected);
  }
}

TEST(FileSearch, MatchesNeedOnFileFindAndEventsSeeEachFolder) {
  SearchTree t;
  TFileSearch s;
  s.SearchFile = t.root + "*.png";
  QStringList folders;
  s.OnChangeFolder = [&](TFileSearch*, const QString& f, const QFileInfo&) { folders << f; };
  bool finished = false;
  s.OnFinish = [&](TFileSearch* sender) {
    finished = true;
    EXPECT_EQ(sender, &s);
  };
  s.Execute();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(s.FilesFound().isEmpty());  // nobody listens for matches, so none are kept
  EXPECT_EQ(Relative(folders, t.root), (QStringList{"", "sub/", "sub/deeper/"}));
  EXPECT_FALSE(s.Busy());
}

TEST(FileSearch, SortIgnoresCaseAndBreaksTiesByText) {
  QStringList p{"/c/b.png", "/C/a.png", "/c/A.png", "/b/Z.png", "/b/y.png", "/c/a.png"};
  TFileSearch::SortPaths(p);
  EXPECT_EQ(p, (QStringList{"/b/y.png", "/b/Z.png", "/C/a.png", "/c/A.png", "/c/a.png", "/c/b.png"}));
}

TEST(FileSearch, LinkLoopsAreWalkedOnce) {
  SearchTree t;
  ASSERT_EQ(::symlink("..", QFile::encodeName(t.root + "sub/up").constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(t.root + "sub").constData(),
                      QFile::encodeName(t.root + "sub/deeper/again").constData()), 0);
  const QStringList found = Relative(SearchSorted(t.root + "*.png", true), t.root);
  EXPECT_EQ(found, (QStringList{"A.PNG", "a.png", "b.png", "sub/deeper/x.png", "sub/z.png"}));
}

TEST(FileSearch, MissingFolderFindsNothing) {
  QTemporaryDir d;
  EXPECT_TRUE(SearchSorted(d.path() + "/absent/*.png;*.jpg", true).isEmpty());
}

TEST(FileSearch, WorkerFinishesOnTheOwnersThread) {
  TestApp();
  SearchTree t;
  TFileSearch s;
  s.SearchFile = t.root + "*.png;*.gif";
  s.RecurseSubFolders = false;
  s.OnFileFind = [](TFileSearch*, const QString&, const QFileInfo&) {};
  Qt::HANDLE finishThread = nullptr;
  s.OnFinish = [&](TFileSearch*) { finishThread = QThread::currentThreadId(); };
  s.Start();
  EXPECT_TRUE(s.Busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return finishThread != nullptr; }, 5000));
  EXPECT_EQ(finishThread, QThread::currentThreadId());
  EXPECT_FALSE(s.Busy());
  EXPECT_EQ(s.FilesFound().size(), 4);
}

TEST(FileSearch, StopEndsAWalkAndDropsItsFinish) {
  TestApp();
  QTemporaryDir d;
  const QString root = d.path() + "/";
  for (int i = 0; i < 200; ++i) Touch(root + QString("f%1/x.png").arg(i));
  TFileSearch s;
  s.SearchFile = root + "*.png";
  // Each match waits for the stop flag a little, so the walk is surely running when stopped.
  std::atomic<int> seen{0};
  s.OnFileFind = [&](TFileSearch* self, const QString&, const QFileInfo&) {
    ++seen;
    for (int k = 0; k < 200 && !self->Stop(); ++k) QThread::msleep(1);
  };
  int finishes = 0;
  s.OnFinish = [&](TFileSearch*) { ++finishes; };
  s.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.load() > 0; }, 5000));
  s.Cancel();
  EXPECT_FALSE(s.Busy());
  EXPECT_LT(s.FilesFound().size(), 200);
  QTest::qWait(50);
  EXPECT_EQ(finishes, 0);
  // A new search after a stopped one runs whole.
  s.OnFileFind = [](TFileSearch*, const QString&, const QFileInfo&) {};
  s.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finishes == 1; }, 10000));
  EXPECT_EQ(s.FilesFound().size(), 200);
}
