/*
 * Tests for TFileSearch, run on temporary trees. The masks are matched against whole names in any
 * case, with or without sub-folders, and the sorted results are compared. The tests cover folder
 * and finish events, the order SortPaths gives, link loops, and a walk on a worker thread that
 * reports back, can be cancelled and can be started again. Names that are no UTF-8 are made from
 * raw bytes and checked to open the right file. A match is kept only when OnFileFind is set, so
 * every search that counts matches sets one, even if it does nothing.
 */
#include "filesearch/filesearch.h"

#include "platform/view/testapp.h"
#include "system/systemui.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates the parent folders first; an empty file is all that is needed, and a failed open aborts
// only this helper.
void Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Cuts the root off by its length, so each path must start with the root.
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
    // The root ends in a slash, so a mask is appended directly and relative results read like
    // "sub/z.png".
    root = dir.path() + "/";
    // "g.png.txt" and "h.pngx" check that a mask must match the whole name, not just a part of it.
    for (const char* n : {"b.png", "A.PNG", "a.png", "c.Jpg", "d.gif", "e.psd", "fpsd", "g.png.txt", "h.pngx",
                          "sub/z.png", "sub/Y.jpg", "sub/deeper/x.png"})
      Touch(root + n);
  }
};

// Execute runs the walk on the calling thread; the no-op OnFileFind makes the search keep its
// matches.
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
    // The expected lists are in SortPaths order: case is ignored, and "A.PNG" comes before "a.png"
    // only as the tie-break.
    EXPECT_EQ(Relative(SearchSorted(t.root + c.masks, c.recurse), t.root), c.expected);
  }
}

// RecurseSubFolders is left as it stands, and the folder events show that the walk still enters
// sub/ and sub/deeper/.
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
  // Folders are reported with a trailing slash, so the root itself becomes "".
  EXPECT_EQ(Relative(folders, t.root), (QStringList{"", "sub/", "sub/deeper/"}));
  EXPECT_FALSE(s.Busy());
}

TEST(FileSearch, SortIgnoresCaseAndBreaksTiesByText) {
  QStringList p{"/c/b.png", "/C/a.png", "/c/A.png", "/b/Z.png", "/b/y.png", "/c/a.png"};
  TFileSearch::SortPaths(p);
  // y comes before Z once case is ignored; the three a.png paths that differ only in case are
  // ordered by text, with uppercase first.
  EXPECT_EQ(p, (QStringList{"/b/y.png", "/b/Z.png", "/C/a.png", "/c/A.png", "/c/a.png", "/c/b.png"}));
}

// sub/up leads back to the root and sub/deeper/again leads back to sub; the result must match the
// tree without links, with no path through a link.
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
  // The folder comes from the first mask, and "*.jpg" is a second mask in the same folder; a
  // missing folder yields an empty result, not an error.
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
  // Start returns at once and the walk runs elsewhere; qWaitFor turns the event loop so that the
  // finish can be delivered.
  s.Start();
  EXPECT_TRUE(s.Busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return finishThread != nullptr; }, 5000));
  EXPECT_EQ(finishThread, QThread::currentThreadId());
  EXPECT_FALSE(s.Busy());
  // A.PNG, a.png, b.png and d.gif; the sub-folder is not entered.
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
  // Polls Stop for up to 200 ms for each match, so the walk is still running when Cancel comes.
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
  // Gives a queued finish time to arrive; a cancelled walk must deliver none.
  QTest::qWait(50);
  EXPECT_EQ(finishes, 0);
  // A new search after a stopped one runs whole.
  s.OnFileFind = [](TFileSearch*, const QString&, const QFileInfo&) {};
  s.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finishes == 1; }, 10000));
  EXPECT_EQ(s.FilesFound().size(), 200);
}

namespace {

// Folders and files whose names are no UTF-8, made by their bytes, as Qt cannot make them;
// each file holds its own name, so that a path that opens is seen to open the right one.
struct ByteNamedTree {
  QTemporaryDir dir;
  QByteArray root;
  std::map<QByteArray, QByteArray> files;  // full path bytes to content
  ByteNamedTree() {
    root = QFile::encodeName(dir.path()) + "/";
    // The folders come first because the files below are created with open, which makes no parent
    // folders.
    for (const char* f : {"Fotos \xE9t\xE9", "Fotos \xE9t\xE9/\xFF\xFE", "caf\xC3\xA9"})
      EXPECT_EQ(::mkdir((root + f).constData(), 0700), 0) << f;
    for (const char* f : {"\xFF\xFE.png", "Fotos \xE9t\xE9/a.png", "Fotos \xE9t\xE9/\xFF\xFE/\xE9.PNG",
                          "caf\xC3\xA9/caf\xC3\xA9.png", "plain.png"}) {
      const QByteArray path = root + f;
      // O_EXCL makes a name created twice fail instead of overwriting the first file.
      const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      EXPECT_GE(fd, 0) << f;
      // Each file holds its own relative name, which ContentAt reads back.
      EXPECT_EQ(::write(fd, f, strlen(f)), ssize_t(strlen(f)));
      ::close(fd);
      files[path] = f;
    }
    // A link back up from inside a folder of such a name: walked once all the same.
    EXPECT_EQ(::symlink("..", (root + "Fotos \xE9t\xE9/\xFF\xFE/up").constData()), 0);
  }
  // Qt cannot list these names to remove them.
  ~ByteNamedTree() { std::filesystem::remove_all(root.toStdString()); }
};

// Opens the file by the bytes the search's path converts back to; "<cannot open>" never matches a
// stored content.
QByteArray ContentAt(const QString& path) {
  const int fd = ::open(FileNameBytes(path).constData(), O_RDONLY);
  if (fd < 0) return "<cannot open>";
  char buf[256];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return QByteArray(buf, n > 0 ? int(n) : 0);
}

}  // namespace

TEST(FileSearch, NamesThatAreNoUtf8AreFoundByTheirBytesAndOpen) {
  ByteNamedTree t;
  struct Case {
    QByteArray start;  // under the root
    bool recurse;
    std::vector<QByteArray> expected;  // under the root
  } cases[] = {
      {"", true,
       {"\xFF\xFE.png", "Fotos \xE9t\xE9/a.png", "Fotos \xE9t\xE9/\xFF\xFE/\xE9.PNG", "caf\xC3\xA9/caf\xC3\xA9.png",
        "plain.png"}},
      {"Fotos \xE9t\xE9/", false, {"Fotos \xE9t\xE9/a.png"}},
      {"Fotos \xE9t\xE9/", true, {"Fotos \xE9t\xE9/a.png", "Fotos \xE9t\xE9/\xFF\xFE/\xE9.PNG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start.toStdString());
    TFileSearch s;
    // The root bytes are turned into the QString form that FileNameBytes turns back, just as the
    // search's results are.
    s.SearchFile = FileNameFromBytes(t.root + c.start) + "*.png";
    s.RecurseSubFolders = c.recurse;
    QStringList handed;
    s.OnFileFind = [&](TFileSearch*, const QString& path, const QFileInfo&) { handed << path; };
    s.Execute();
    // Matches are kept in the same order they are handed to OnFileFind.
    EXPECT_EQ(handed, s.FilesFound());
    std::vector<QByteArray> found;
    for (const QString& p : s.FilesFound()) {
      const QByteArray bytes = FileNameBytes(p);
      found.push_back(bytes.mid(t.root.size()));
      ASSERT_TRUE(bytes.startsWith(t.root));
      EXPECT_EQ(ContentAt(p), t.files[bytes]) << "opened by what the search handed on";
    }
    // Both lists are sorted by bytes, because the order of the walk is not what is tested here.
    std::sort(found.begin(), found.end());
    std::vector<QByteArray> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
}
