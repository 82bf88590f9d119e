// The run as a whole: the real event loop, the captions the window system is given, the
// keys of the first-run box and the menus' mnemonics.
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "appsetup.h"
#include "io/safesave.h"
#include "apptest.h"
#include "dialogs/firstruninfo.h"
#include "dialogs/fullscreen.h"
#include "objects/imagevect.h"

using Shell = AppTest;

namespace {
// Runs the application's own loop until it ends; a guard ends it with 99 after `ms`.
int RunLoop(int ms = 5000) {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(ms);
  const int status = QApplication::exec();
  guard.stop();
  return status;
}
}  // namespace

TEST_F(Shell, ExitAndTheCloseBoxEndTheLoopWithStatusZero) {
  WriteSettings("[FIRSTRUN]\nTRUE=0\n");
  for (const char* road : {"File > Exit", "close box", "Exit while a modal box is up"}) {
    SCOPED_TRACE(road);
    TMainForm1& f = MakeForm();
    f.show();
    const QString r = road;
    QTimer::singleShot(20, &f, [&f, r] {
      if (r == "close box") {
        f.close();
      } else if (r == "File > Exit") {
        f.Action("exit1")->trigger();
      } else {
        WhenModalShows<TFullScreenForm1>([&f](TFullScreenForm1*) { f.exit1Click(); });
        LoadPictureFor(f);
        f.FullScreen1Click();
      }
    });
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_TRUE(QFile::exists(SettingsPath()));
    // Once on the road out, the close box closes the window.
    f.close();
    EXPECT_FALSE(f.isVisible());
  }
}

TEST_F(Shell, WindowsShowTheirOwnCaptions) {
  SetUpApplication(TestApp());
  TMainForm1& f = MakeForm();
  QString firstRun, full;
  Qt::WindowModality modality = Qt::NonModal;
  WhenModalShows<TFirstRunInfo1>([&](TFirstRunInfo1* box) {
    firstRun = box->windowHandle()->title();
    modality = box->windowModality();
    box->reject();
  });
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return !firstRun.isEmpty(); }));
  EXPECT_EQ(f.windowHandle()->title(), "Pictavo");
  EXPECT_EQ(firstRun, "First Run Information");
  EXPECT_EQ(modality, Qt::WindowModal);  // the help window stays usable beside it
  LoadPicture(20, 20);
  WhenModalShows<TFullScreenForm1>([&](TFullScreenForm1* w) {
    full = w->windowHandle()->title();
    w->reject();
  });
  f.FullScreen1Click();
  EXPECT_EQ(full, "Full Screen");
}

TEST_F(Shell, F1InTheFirstRunBoxOpensTheHelp) {
  TMainForm1& f = MakeForm();
  bool done = false;
  WhenModalShows<TFirstRunInfo1>([&](TFirstRunInfo1* box) {
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(box->Button1, &f1);  // the key goes to the focused OK button
    EXPECT_TRUE(box->isVisible());
    box->reject();
    done = true;
  });
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return done; }));
  ASSERT_EQ(ui->helpCalls.size(), 1u);
  EXPECT_EQ(ui->helpCalls[0].file, HelpFileName);
  EXPECT_EQ(ui->helpCalls[0].topic, "");
}

// Every menu's Alt letters are its own; the clashes left come from the commands' own texts.
TEST_F(Shell, MenuMnemonicsAreUnique) {
  TMainForm1& f = MakeForm();
  LoadPicture(10, 10);
  const QMap<QString, QString> allowed{{"Colors1", "tg"}};
  auto letters = [](const QList<QAction*>& actions) {
    QMap<QChar, QStringList> seen;
    for (QAction* a : actions) {
      if (a->isSeparator() || !a->isVisible()) continue;
      const QString text = a->text().section('\t', 0, 0);
      for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
          ++i;
          continue;
        }
        seen[text[i + 1].toLower()] << text;
        break;
      }
    }
    return seen;
  };
  int menus = 0;
  auto check = [&](const QString& name, const QList<QAction*>& actions) {
    ++menus;
    const auto seen = letters(actions);
    for (auto it = seen.begin(); it != seen.end(); ++it)
      if (it.value().size() > 1 && !allowed.value(name).contains(it.key()))
        ADD_FAILURE() << name.toStdString() << ": " << it.value().join(", ").toStdString();
  };
  check("AdvMainMenu1", f.AdvMainMenu1->actions());
  for (QMenu* m : f.findChildren<QMenu*>()) check(m->objectName(), m->actions());
  EXPECT_GE(menus, 14);
  EXPECT_EQ(f.Filter1->title(), "Filte&r");
}

// A picture object named by a file reads it through the program's own readers, once the
// application is set up; a file that does not read leaves the object as it was.
TEST_F(Shell, PictureObjectsReadTheirFilesThroughThePictureReaders) {
  SetUpApplication(TestApp());
  QTemporaryDir dir;
  const QString png = dir.filePath("art.png");
  ASSERT_EQ(QProcess::execute("convert", {"-size", "7x5", "xc:#204080", png}), 0);
  const QString bad = dir.filePath("bad.png");
  {
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
  }
  TImageVect objects;
  objects.SetObjectKind(-1, okBitmap);
  const int h = objects.AddObjectFromTemplate();
  ASSERT_TRUE(objects.LoadObjectPicture(h, png.toStdString()));
  const int stored = objects.ObjectRecord(h)->Picture;
  const TIEBitmap* picture = objects.StoredBitmap(stored);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->Width(), 7);
  EXPECT_EQ(picture->Height(), 5);
  const TColorBGR c = picture->PixelColor(3, 2);
  EXPECT_EQ(c.r, 0x20);
  EXPECT_EQ(c.g, 0x40);
  EXPECT_EQ(c.b, 0x80);
  EXPECT_FALSE(objects.LoadObjectPicture(h, bad.toStdString()));
  EXPECT_EQ(objects.ObjectRecord(h)->Picture, stored);
}

// A save that meets the process's file-size limit fails like any other full disk: the program
// goes on, the old file stays.
TEST_F(Shell, AFileSizeLimitFailsTheSaveInsteadOfEndingTheProgram) {
  SetUpApplication(TestApp());
  QTemporaryDir dir;
  const std::string target = dir.filePath("big.bin").toStdString();
  {
    QFile old(QString::fromStdString(target));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    static char block[1 << 16] = {};
    const bool saved = pictavo::io::SafeSave(target, [](int fd) {
      return pictavo::io::WriteAllToFd(fd, block, sizeof block);
    });
    _exit(saved ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  QFile old(QString::fromStdString(target));
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("old"));
}
