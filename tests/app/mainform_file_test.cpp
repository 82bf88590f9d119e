// The file commands through the real window: open with its dialog and refusals, the recent
// list, reopening with backups, close, revert and the import's state. Pictures are written
// by ImageMagick at test time.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDialog>
#include <QTreeView>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

#include "apptest.h"
#include "dialogs/dialogpreview.h"
#include "io/filetypes.h"
#include "routines.h"

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
}

// The colour of pixel (x, y), whatever the picture's kind.
TColor PixelAt(const TIEBitmap& picture, int x, int y) {
  TIEBitmap b(picture);
  if (b.PixelFormat() != ie24RGB) b.SetPixelFormat(ie24RGB);
  const std::uint8_t* p = b.RowAddress(y) + 3 * x;
  return TColor(p[2] | (p[1] << 8) | (p[0] << 16));
}
}  // namespace

class FileCommands : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(pics_.isValid());
    // The first-run box would come up over a shown window and wait for a person.
    WriteSettings("[FIRSTRUN]\nTRUE=0\n");
  }
  QString Pic(const QString& name) const { return pics_.path() + "/" + name; }
  // A picture of one colour ("#rrggbb") written by convert in the format of the name's
  // extension (or of an explicit "format:" prefix).
  QString Make(const QString& name, int w, int h, const QString& colour, const QString& format = QString()) {
    const QString out = Pic(name);
    const QString cmd = QString("convert -size %1x%2 xc:'%3' -depth 8 %4'%5' 2>/dev/null")
                            .arg(w)
                            .arg(h)
                            .arg(colour, format.isEmpty() ? QString() : format + ":", out);
    EXPECT_EQ(std::system(cmd.toUtf8().constData()), 0) << cmd.toStdString();
    return out;
  }
  QStringList Mru() const {
    QStringList lines = QString::fromUtf8(ReadAll(DataDir() + "mru.ini")).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
  // Opens `path` through File > Open with the scripted dialog answering.
  void Open(const QString& path) {
    ui->fileNames.push_back(path);
    form->Action("Open1")->trigger();
  }
  QStringList Messages() const {
    QStringList out;
    for (const auto& m : ui->messages) out << m.text;
    return out;
  }
  // The window's picture state, to tell that a failed command changed nothing.
  struct Snapshot {
    QString file, panel0, panel1, panel2;
    bool loaded, modified, canUndo;
    int width, height, objects;
    TColor corner;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() const {
    const TIEBitmap& b = *form->ImageView1->PictureBitmap();
    return {CurrentFileName, form->StatusText(0), form->StatusText(1), form->StatusText(2), ImageLoaded,
            ImageModified, form->ImageProc1.CanUndo(), b.Width(), b.Height(), form->ImageView1->ObjectsCount(),
            b.IsEmpty() ? TColor(0) : PixelAt(b, 0, 0)};
  }
  QTemporaryDir pics_;
};

TEST_F(FileCommands, OpenAsksWithTheFilterListAndLoadsThePictureIntoTheOpenedState) {
  TMainForm1& f = MakeForm();
  f.show();
  const QString path = Make("first.png", 64, 48, "#204080");
  const QString firstFolder = LastFolder;
  Open(path);
  ASSERT_EQ(ui->openRequests.size(), 1u);
  const TOpenDialogRequest& r = ui->openRequests[0];
  ASSERT_EQ(r.filters.size(), 13);
  EXPECT_TRUE(r.filters[0].startsWith("All Supported Image Formats|*.psd;*.pdd;*.bmp;"));
  EXPECT_TRUE(r.filters[0].endsWith(";*.tga;*.targa;*.vda;*.icb;*.vst;*.pix"));
  EXPECT_EQ(r.filters[7], "JPEG 2000 (*.jp2, *.j2k, *jpc, *.j2c)|*.jp2;*.j2k;*.jpc;*.j2c");
  EXPECT_EQ(r.filters[12], "TGA (*.tga, *.targa, *.vda, *.icb, *.vst, *.pix)|*.tga;*.targa;*.vda;*.icb;*.vst;*.pix");
  EXPECT_EQ(r.filterIndex, 0);
  EXPECT_EQ(r.folder, firstFolder);
  EXPECT_EQ(r.sidePane, f.DialogPreview1);
  EXPECT_TRUE(ui->messages.empty());

  EXPECT_EQ(CurrentFileName, path);
  EXPECT_EQ(CurrentFileType, ioPNG);
  EXPECT_TRUE(ImageLoaded);
  EXPECT_FALSE(ImageModified);
  EXPECT_TRUE(PrintOrientationPending);
  EXPECT_EQ(ActionParam, path);
  EXPECT_EQ(LastFolder, pics_.path());
  EXPECT_EQ(f.StatusText(0), "File: first.png");
  EXPECT_EQ(f.StatusText(1), "Size: 64x48 Pixels");
  EXPECT_EQ(f.ImageView1->Zoom(), 100);
  EXPECT_FALSE(f.ImageView1->isHidden());
  EXPECT_TRUE(f.Action("Close1")->isEnabled());
  EXPECT_TRUE(f.Edit1->menuAction()->isVisible());
  EXPECT_TRUE(f.AdvGlowButton3->isEnabled());
  const TIEBitmap& b = *f.ImageView1->PictureBitmap();
  ASSERT_EQ(b.Width(), 64);
  ASSERT_EQ(b.Height(), 48);
  EXPECT_EQ(PixelAt(b, 63, 47), TColor(0x804020));
  EXPECT_EQ(Mru(), QStringList{path});
  EXPECT_EQ(f.Action("RecentItem1")->text(), path);
  EXPECT_TRUE(f.Action("RecentItem1")->isVisible());
  EXPECT_FALSE(f.Action("NoRecentItems1")->isVisible());

  // The next dialog opens where the user's default open folder is, when there is one.
  QTemporaryDir other;
  DefaultOpenFolder = other.path() + "/";
  f.Action("Open1")->trigger();  // cancelled: nothing else happens
  EXPECT_EQ(ui->openRequests.back().folder, DefaultOpenFolder);
  EXPECT_EQ(CurrentFileName, path);
  DefaultOpenFolder = "/no/such/folder/";
  f.Action("Open1")->trigger();
  EXPECT_EQ(ui->openRequests.back().folder, pics_.path());
  // The tool button and the start panel's picture open the same dialog.
  f.Action("AdvToolBarButton1")->trigger();
  f.Image2->click();
  EXPECT_EQ(ui->openRequests.size(), 5u);
}

TEST_F(FileCommands, APictureLargerThanTheViewIsFittedAndTheLoadIsReportedWhileItRuns) {
  TMainForm1& f = MakeForm();
  f.show();
  // A 24-megapixel photograph.
  const QString path = Pic("big.jpg");
  ASSERT_EQ(std::system(("convert -size 6000x4000 gradient:red-blue -quality 90 '" + path + "'").toUtf8().constData()), 0);
  // The read picture reaches the view (its change callbacks hear kind 0) while the load's
  // scene is still up: the status says so, the view is hidden and the cursor is busy.
  int arrivals = 0;
  bool sceneRight = true;
  const int watch = f.ImageView1->RegisterChangeCallback([&](int kind) {
    if (kind != 0) return;
    ++arrivals;
    sceneRight = sceneRight && f.StatusText(0) == "Loading..." && f.ImageView1->isHidden() &&
                 QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  });
  Open(path);
  f.ImageView1->UnregisterChangeCallback(watch);
  EXPECT_EQ(arrivals, 1);
  EXPECT_TRUE(sceneRight);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(f.StatusText(1), "Size: 6000x4000 Pixels");
  EXPECT_LT(f.ImageView1->Zoom(), 100);
  EXPECT_EQ(CurrentFileType, ioJPEG);
  EXPECT_EQ(ZoomStep, 5);  // set from the fitted zoom
}

TEST_F(FileCommands, RefusedTypesShowTheirMessageAndLeaveThePictureAsItWas) {
  TMainForm1& f = MakeForm();
  const QString shown = Make("shown.png", 20, 10, "#00ff00");
  Open(shown);
  f.ImageProc1.Negative();  // something to undo
  ImageModified = true;
  const Snapshot before = Take();
  const QStringList mru = Mru();

  struct Written {
    const char* name;
    const char* format;  // convert's
    const char* text;
  };
  for (const Written& w : {Written{"scan.tif", "tiff", "TIFF files are not supported."},
                           Written{"a.ico", "ico", "ICON files are not supported."},
                           Written{"pages.dcx", "dcx", "Multipage PCX files are not supported."},
                           Written{"phone.wbmp", "wbmp", "Wireless Bitmap files are not supported."}}) {
    ui->messages.clear();
    Open(Make(w.name, 8, 8, "#123456", w.format));
    ASSERT_EQ(ui->messages.size(), 1u) << w.name;
    EXPECT_EQ(ui->messages[0].text, QString("Error loading file: \"%1\", %2").arg(w.name, w.text));
    EXPECT_EQ(ui->messages[0].kind, mkError);
    EXPECT_EQ(Take(), before) << w.name;
  }
  auto padded = [](QByteArray b) { return b.leftJustified(64, '\0'); };
  QByteArray emf(64, '\0');
  emf[0] = 1, emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
  struct Raw {
    const char* name;
    QByteArray bytes;
    const char* text;
  };
  const Raw raws[] = {
      {"a.cur", padded(QByteArray("\0\0\2\0\1\0", 6)), "CURSOR files are not supported."},
      {"a.wmf", padded("\xD7\xCD\xC6\x9A"), "WMF files are not supported."},
      {"a.emf", emf, "EMF files are not supported."},
      {"a.avi", padded(QByteArray("RIFF\x10\0\0\0AVI ", 12)), "AVI files are not supported."},
      {"a.ps", padded("%!PS-Adobe-3.0\n"), "You can only export Postscript files."},
      {"a.pdf", padded("%PDF-1.4\n"), "You can only export Adobe PDF files."},
      {"a.wmv", padded(QByteArray("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16)),
       "Windows Media files are not supported."},
      {"a.mpg", padded(QByteArray("\0\0\1\xBA", 4)), "Video MPEG files are not supported."},
      {"a.iev", padded("anything"), "IEV files are not supported."},
      {"a.lyr", padded("anything"), "LYR files are not supported."},
      {"a.all", padded("anything"), "Combined layers and vectorial objects files are not supported."},
      {"a.hdp", padded("II\xBC\x01"), "HDP files are not supported."},
  };
  for (const Raw& r : raws) {
    ui->messages.clear();
    WriteAll(Pic(r.name), r.bytes);
    Open(Pic(r.name));
    ASSERT_EQ(ui->messages.size(), 1u) << r.name;
    EXPECT_EQ(ui->messages[0].text, QString("Error loading file: \"%1\", %2").arg(r.name, r.text));
    EXPECT_EQ(Take(), before) << r.name;
  }
  EXPECT_EQ(Mru(), mru);
}

TEST_F(FileCommands, UnrecognisedContentFailsWithoutTouchingWhatIsShown) {
  TMainForm1& f = MakeForm();
  // With nothing open, the failure ends in the state with no picture and a normal cursor.
  WriteAll(Pic("junk.png"), QByteArray(300, '\x5A'));
  Open(Pic("junk.png"));
  EXPECT_EQ(Messages(), QStringList{"Error loading file: \"junk.png\", file format not recognized!"});
  EXPECT_FALSE(ImageLoaded);
  EXPECT_TRUE(CurrentFileName.isEmpty());
  EXPECT_EQ(f.StatusText(0), "No file loaded.");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(f.Action("Close1")->isEnabled());
  EXPECT_FALSE(QFile::exists(DataDir() + "mru.ini"));

  // With a picture open, it stays: pixels, undo, file name, status and recent list.
  const QString shown = Make("shown.bmp", 30, 20, "#ff0000");
  Open(shown);
  f.ImageProc1.Negative();
  ImageModified = true;
  f.ImageView1->AddObjectFromTemplate();
  const Snapshot before = Take();
  ASSERT_EQ(before.objects, 1);
  const QStringList mru = Mru();
  // A PNG cut short, and a picture whose header is fine but whose data is not.
  QByteArray cut = ReadAll(Make("cut.png", 200, 200, "#abcdef"));
  cut.truncate(cut.size() / 2);
  WriteAll(Pic("cut.png"), cut);
  for (const QString& bad : {Pic("junk.png"), Pic("cut.png")}) {
    ui->messages.clear();
    Open(bad);
    EXPECT_EQ(Messages(), QStringList{"Error loading file: \"" + QFileInfo(bad).fileName() +
                                      "\", file format not recognized!"});
    EXPECT_EQ(Take(), before);
    EXPECT_EQ(Mru(), mru);
    EXPECT_FALSE(f.ImageView1->isHidden());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(CurrentFileType, ioBMP);
  // A new picture that does open leaves the old one's objects behind.
  Open(Make("next.png", 5, 5, "#000000"));
  EXPECT_EQ(f.ImageView1->ObjectsCount(), 0);
}

TEST_F(FileCommands, TheRecentListKeepsSixPathsMostRecentFirstWithoutRepeats) {
  TMainForm1& f = MakeForm();
  QStringList paths;
  for (int i = 1; i <= 7; ++i) paths << Make(QString("p%1.png").arg(i), 4, 4, "#808080");
  Open(paths[0]);
  Open(paths[1]);
  Open(paths[0]);  // again: one line, at the top
  EXPECT_EQ(Mru(), (QStringList{paths[0], paths[1]}));
  for (int i = 2; i < 7; ++i) Open(paths[i]);
  // Seven opened: the oldest has gone.
  EXPECT_EQ(Mru(), (QStringList{paths[6], paths[5], paths[4], paths[3], paths[2], paths[0]}));
  for (int i = 1; i <= 6; ++i) {
    QAction* item = f.Action(QString("RecentItem%1").arg(i));
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->text(), Mru()[i - 1]);
  }
  // The menu shows the file's items in order.
  QMenu* recent = f.findChild<QMenu*>("OpenRecent1");
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(recent->actions().indexOf(f.Action("RecentItem1")) + 1, recent->actions().indexOf(f.Action("RecentItem2")));

  // A hand-edited list of nine lines loses one line a call and shows six of them.
  QStringList nine;
  for (int i = 0; i < 9; ++i) nine << QString("/hand/edited/%1.png").arg(i);
  WriteAll(DataDir() + "mru.ini", nine.join('\n').toUtf8() + '\n');
  CurrentFileName.clear();
  f.MRUAction1Execute();
  QStringList eight = nine;
  eight.removeAt(6);
  EXPECT_EQ(Mru(), eight);
  EXPECT_EQ(f.Action("RecentItem6")->text(), nine[5]);
  // A file that is gone is not put at the top, and an empty list is not written.
  WriteAll(DataDir() + "mru.ini", QByteArray());
  CurrentFileName = "/no/such/file.png";
  f.MRUAction1Execute();
  EXPECT_TRUE(ReadAll(DataDir() + "mru.ini").isEmpty());
  EXPECT_TRUE(f.Action("NoRecentItems1")->isVisible());
  EXPECT_FALSE(f.Action("RecentItem1")->isVisible());
}

TEST_F(FileCommands, LongRecentPathsAreShortenedInTheMiddleToFitTheMenu) {
  TMainForm1& f = MakeForm();
  const QString deep = pics_.path() + "/a rather long folder name/and another one/yet one more level/holiday & sea.png";
  QDir().mkpath(QFileInfo(deep).absolutePath());
  ASSERT_EQ(std::system(("convert -size 4x4 xc:white '" + deep + "'").toUtf8().constData()), 0);
  Open(deep);
  const QString caption = f.Action("RecentItem1")->text();
  const QString shown = QString(caption).replace("&&", "&");
  EXPECT_TRUE(shown.contains("/.../")) << caption.toStdString();
  EXPECT_TRUE(shown.endsWith("/holiday & sea.png")) << caption.toStdString();
  EXPECT_TRUE(shown.startsWith("/" + pics_.path().split('/')[1] + "/")) << caption.toStdString();
  EXPECT_LE(QFontMetrics(f.AdvMainMenu1->font()).horizontalAdvance(shown), 250);
  EXPECT_EQ(Mru(), QStringList{deep});  // the file keeps the whole path
  if (const char* shot = std::getenv("PICTAVO_SHOT_MENU")) {
    f.show();
    WaitUntil([&] { return f.isVisible(); });
    QMenu* file = f.File1;
    file->popup(f.mapToGlobal(QPoint(10, 30)));
    WaitUntil([&] { return file->isVisible(); });
    QMenu* recent = f.findChild<QMenu*>("OpenRecent1");
    file->setActiveAction(recent->menuAction());
    recent->popup(file->mapToGlobal(file->actionGeometry(recent->menuAction()).topRight()));
    WaitUntil([&] { return recent->isVisible(); });
    WaitUntil([] { return false; }, 300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
    recent->hide();
    file->hide();
  }
}

TEST_F(FileCommands, ElevenReopensKeepTheTenNewestBackups) {
  TMainForm1& f = MakeForm();
  const QString path = Make("photo.png", 8, 8, "#000000");
  Open(path);
  EXPECT_TRUE(BackupEnabled);
  std::vector<QByteArray> versions;
  for (int i = 1; i <= 11; ++i) {
    // The file as it is when it is reopened: each time a little different.
    Make("photo.png", 8, 8, QString("#%1%1%1").arg(i * 20, 2, 16, QChar('0')));
    versions.push_back(ReadAll(path));
    f.Action("RecentItem1")->trigger();
    ASSERT_TRUE(ui->messages.empty());
    EXPECT_EQ(CurrentFileName, path);
    EXPECT_EQ(PixelAt(*f.ImageView1->PictureBitmap(), 0, 0), TColor(0x010101u * (i * 20)));
    EXPECT_EQ(ReadAll(DataDir() + "Backup/Backup-1"), versions.back()) << i;
  }
  // Backup-n holds the copy made n reopens ago; the first copy has been dropped.
  for (int n = 1; n <= 10; ++n)
    EXPECT_EQ(ReadAll(DataDir() + QString("Backup/Backup-%1").arg(n)), versions[11 - n]) << n;
  EXPECT_EQ(QDir(DataDir() + "Backup").entryList(QDir::Files | QDir::Hidden).size(), 10);
  EXPECT_EQ(f.StatusText(0), "File: photo.png");
  EXPECT_EQ(Mru(), QStringList{path});

  // With backups switched off nothing is copied.
  BackupEnabled = false;
  Make("photo.png", 8, 8, "#ffffff");
  f.Action("RecentItem1")->trigger();
  EXPECT_EQ(ReadAll(DataDir() + "Backup/Backup-1"), versions.back());
}

TEST_F(FileCommands, CloseAsksWhenModifiedAndEndsWithNoPicture) {
  TMainForm1& f = MakeForm();
  Open(Make("c.png", 10, 10, "#ff00ff"));
  ImageModified = true;
  ui->answers.push_back(mrNo);
  f.Action("Close1")->trigger();
  EXPECT_EQ(Messages(), QStringList{"Current image has not been saved, are you sure you want to close the image?"});
  EXPECT_EQ(ui->messages[0].kind, mkConfirmation);
  EXPECT_EQ(ui->messages[0].buttons, mbYesNo);
  EXPECT_TRUE(ImageLoaded);
  f.ImageView1->AddObjectFromTemplate();
  ui->answers.push_back(mrYes);
  f.Action("Close1")->trigger();
  EXPECT_EQ(f.ImageView1->ObjectsCount(), 0);
  EXPECT_FALSE(ImageLoaded);
  EXPECT_FALSE(ImageModified);
  EXPECT_TRUE(CurrentFileName.isEmpty());
  EXPECT_EQ(f.StatusText(0), "No file loaded.");
  EXPECT_EQ(f.StatusText(1), "");
  EXPECT_FALSE(f.Action("Close1")->isEnabled());
  EXPECT_FALSE(f.AdvGlowButton3->isEnabled());
  // Unmodified, it closes without a question.
  ui->messages.clear();
  Open(Pic("c.png"));
  f.Action("Close1")->trigger();
  EXPECT_TRUE(ui->messages.empty());
  EXPECT_FALSE(ImageLoaded);
}

TEST_F(FileCommands, OriginalRestoresTheFilesPixelsAndLeavesNothingToUndo) {
  TMainForm1& f = MakeForm();
  const QString path = Make("orig.png", 12, 9, "#102030");
  Open(path);
  f.ImageProc1.Negative();
  ImageModified = true;
  ASSERT_EQ(PixelAt(*f.ImageView1->PictureBitmap(), 5, 5), TColor(0xCFDFEF));
  ASSERT_TRUE(f.ImageProc1.CanUndo());
  ui->answers.push_back(mrNo);
  f.AdvGlowButton3->click();
  EXPECT_EQ(Messages(), QStringList{"Are you sure you want to load the original image? This will remove all current "
                                    "changes to the image."});
  EXPECT_EQ(PixelAt(*f.ImageView1->PictureBitmap(), 5, 5), TColor(0xCFDFEF));
  f.ImageView1->AddObjectFromTemplate();
  ui->answers.push_back(mrYes);
  f.AdvGlowButton3->click();
  EXPECT_EQ(f.ImageView1->ObjectsCount(), 0);
  EXPECT_EQ(PixelAt(*f.ImageView1->PictureBitmap(), 5, 5), TColor(0x302010));
  EXPECT_FALSE(f.ImageProc1.CanUndo());
  EXPECT_FALSE(f.ImageProc1.CanRedo());
  EXPECT_FALSE(ImageModified);
  EXPECT_EQ(CurrentFileName, path);
  EXPECT_FALSE(f.AdvGlowButton1->isEnabled());
  EXPECT_EQ(f.StatusText(0), "File: orig.png");

  // The file gone meanwhile: the changed picture and its undo stay, and the user is told.
  f.ImageProc1.Negative();
  ImageModified = true;
  const Snapshot before = Take();
  QFile::remove(path);
  ui->messages.clear();
  ui->answers.push_back(mrYes);
  f.AdvGlowButton3->click();
  EXPECT_EQ(Messages().value(1), "Error loading, file does not exist!");
  EXPECT_EQ(Take(), before);
}

TEST_F(FileCommands, TheOpenDialogShowsThePreviewPaneAtItsRight) {
  TMainForm1& f = MakeForm();
  const QString path = Pic("look.png");
  ASSERT_EQ(std::system(("convert -size 300x200 xc:'#3070c0' -units PixelsPerInch -density 150 '" + path + "'")
                            .toUtf8()
                            .constData()),
            0);
  TDesktopSystemUi desktop;
  SetSystemUi(&desktop);
  LastFolder = pics_.path();
  QString label, blanked, again, combo;
  bool paneAtRight = false, pictureShown = false;
  QString dialogName;
  WhenModalShows<QDialog>([&](QDialog* d) {
    dialogName = d->objectName();
    TDialogPreview1* pane = f.DialogPreview1;
    if (auto* types = d->findChild<QComboBox*>("fileTypeCombo"))
      combo = types->currentText() + "|" + types->itemText(2) + "|" + types->itemText(7) + "|" +
              QString::number(types->count());
    // A click on the file in the list makes it current.
    auto* list = d->findChild<QTreeView*>("treeView");
    if (!list) return;
    const QModelIndexList found =
        list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, "look.png", 1, Qt::MatchExactly);
    if (found.isEmpty()) return d->reject();
    list->setCurrentIndex(found.first());
    WaitUntil([&] { return !pane->Label1->text().isEmpty(); }, 3000);
    label = pane->Label1->text();
    pictureShown = !pane->PictureView1->Picture().isNull();
    // Right of the file list and of the dialog's buttons.
    auto rightEdge = [d](const char* name) {
      const QWidget* w = d->findChild<QWidget*>(name);
      return w && w->isVisible() ? w->mapTo(d, QPoint(w->width(), 0)).x() : 1 << 20;
    };
    const int left = pane->mapTo(d, QPoint(0, 0)).x();
    paneAtRight = pane->isVisible() && pane->window() == d && left >= rightEdge("treeView") &&
                  left >= rightEdge("buttonBox");
    if (const char* shot = std::getenv("PICTAVO_SHOT")) d->grab().save(shot);
    pane->CheckBox1->click();  // off: blank
    blanked = pane->Label1->text() + (pane->PictureView1->Picture().isNull() ? "" : "picture");
    pane->CheckBox1->click();  // on again: the same file, read anew off the GUI thread
    WaitUntil([&] { return !pane->Label1->text().isEmpty(); }, 3000);
    again = pane->Label1->text();
    QMetaObject::invokeMethod(d, "accept");
  });
  f.Action("Open1")->trigger();
  SetSystemUi(ui.get());
  EXPECT_EQ(dialogName, "ApOpenDialog");
  EXPECT_EQ(combo, "All Supported Image Formats|BMP (*.bmp, *.dib, *.rle)|JPEG 2000 (*.jp2, *.j2k, *jpc, *.j2c)|13");
  EXPECT_TRUE(paneAtRight);
  EXPECT_TRUE(pictureShown);
  EXPECT_EQ(label, "Dimension: 300 x 200\nResolution: 150 Pixels / Inch\nFile Size: " +
                       FormatFileSize(static_cast<std::int32_t>(QFileInfo(path).size())));
  EXPECT_EQ(blanked, "");
  EXPECT_EQ(again, label);
  EXPECT_EQ(CurrentFileName, path);
  // The pane goes back to the window, hidden, for the next dialog.
  EXPECT_EQ(f.DialogPreview1->parentWidget(), &f);
  EXPECT_TRUE(f.DialogPreview1->isHidden());
}

// The row of the real open dialog's list that shows `shown`, double-clicked as the window
// system sends it; false when no row shows it.
static bool DoubleClickShown(QDialog* d, const QString& shown) {
  auto* list = d->findChild<QTreeView*>("treeView");
  if (!list) return false;
  const QModelIndexList found =
      list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, shown, 1, Qt::MatchExactly);
  if (found.isEmpty()) return false;
  const QPoint at = list->visualRect(found.first()).center();
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at, 1);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at, 1);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at, 1);
  return true;
}

// A picture whose name is not UTF-8 (Latin-1 bytes, as old archives and camera cards have
// them), in a folder named so too, is listed by the real dialog and opens by double clicks;
// beside it, the UTF-8 name that a lossy decoding would take it for holds another picture.
// The next dialog opens in that folder.
TEST_F(FileCommands, TheOpenDialogOpensAPictureWhoseNameIsNotUtf8) {
  TMainForm1& f = MakeForm();
  const QByteArray folder = pics_.path().toUtf8() + "/vieux-d\xE9j\xE0";
  const QByteArray bytes = folder + "/vieux-caf\xE9.png";
  ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
  ASSERT_EQ(std::rename(Make("made.png", 21, 13, "#c03070").toUtf8().constData(), bytes.constData()), 0);
  const QByteArray alike = folder + "/vieux-caf\xC3\xA9.png";
  ASSERT_EQ(std::rename(Make("other.png", 5, 5, "#000000").toUtf8().constData(), alike.constData()), 0);
  TDesktopSystemUi desktop;
  SetSystemUi(&desktop);
  LastFolder = pics_.path();
  bool listed = false;
  WhenModalShows<QDialog>([&](QDialog* d) {
    listed = DoubleClickShown(d, "vieux-d\\xE9j\\xE0") && DoubleClickShown(d, "vieux-caf\\xE9.png");
    if (!listed) d->reject();
  });
  f.Action("Open1")->trigger();
  EXPECT_TRUE(listed);
  EXPECT_EQ(FileNameBytes(CurrentFileName).toHex(), bytes.toHex());
  EXPECT_TRUE(ImageLoaded);
  EXPECT_EQ(f.ImageView1->PictureBitmap()->Width(), 21);
  EXPECT_EQ(PixelAt(*f.ImageView1->PictureBitmap(), 3, 3), TColor(0x7030C0));
  EXPECT_TRUE(ui->messages.empty());
  QString lookIn;
  WhenModalShows<QDialog>([&](QDialog* d) {
    if (auto* box = d->findChild<QComboBox*>("lookInCombo")) lookIn = box->currentText();
    d->reject();
  });
  f.Action("Open1")->trigger();
  SetSystemUi(ui.get());
  EXPECT_EQ(lookIn, pics_.path() + "/vieux-d\\xE9j\\xE0");
  // The folder's own clean-up cannot name these.
  std::filesystem::remove_all(folder.toStdString());
}

// A recent file deleted meanwhile, or one that no longer reads: the message, and nothing else
// changes (the spoilt one is still copied to the backups before the load finds out).
TEST_F(FileCommands, ARecentFileThatIsGoneOrNoLongerReadsChangesNothing) {
  struct Case {
    bool deleted;
    const char* message;
  };
  for (const Case& c : {Case{true, "Error loading, file does not exist!"},
                        Case{false, "Error loading file: \"old.png\", file format not recognized!"}}) {
    TMainForm1& f = MakeForm();
    QDir(DataDir() + "Backup").removeRecursively();
    QDir().mkpath(DataDir() + "Backup");
    QFile::remove(DataDir() + "mru.ini");
    ui->messages.clear();
    const QString old = Make("old.png", 4, 4, "#000000");
    const QString shown = Make("shown.gif", 6, 6, "#0000ff");
    Open(old);
    Open(shown);
    f.ImageProc1.Negative();
    const Snapshot before = Take();
    const QByteArray mru = ReadAll(DataDir() + "mru.ini");
    if (c.deleted) QFile::remove(old);
    else WriteAll(old, QByteArray(100, 'x'));
    f.Action("RecentItem2")->trigger();
    EXPECT_EQ(SelectedItemIndex, 2);
    EXPECT_EQ(Messages(), QStringList{c.message});
    EXPECT_EQ(Take(), before) << c.message;
    EXPECT_EQ(ReadAll(DataDir() + "mru.ini"), mru);
    EXPECT_EQ(ReadAll(DataDir() + "Backup/Backup-1"), c.deleted ? QByteArray() : QByteArray(100, 'x'));
    EXPECT_EQ(QDir(DataDir() + "Backup").entryList(QDir::Files | QDir::Hidden).size(), c.deleted ? 0 : 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
}

TEST_F(FileCommands, ThePreviewPaneFollowsTheDialogOnlyWhilePreviewIsChecked) {
  TMainForm1& f = MakeForm();
  const QString a = Make("a.png", 30, 20, "#ff0000"), b = Make("b.bmp", 7, 9, "#00ff00");
  TDialogPreview1& pane = *f.DialogPreview1;
  ui->browsedFiles = {a};
  f.Action("Open1")->trigger();  // looked at a, then cancelled
  EXPECT_TRUE(pane.Label1->text().startsWith("Dimension: 30 x 20\n")) << pane.Label1->text().toStdString();
  EXPECT_EQ(pane.PictureView1->Picture().size(), QSize(30, 20));
  // Something that is no picture, and then no file at all, blank the pane.
  WriteAll(Pic("notes.txt"), "words");
  for (const QString& none : {Pic("notes.txt"), Pic("missing.png")}) {
    ui->browsedFiles = {a, none};
    f.Action("Open1")->trigger();
    EXPECT_EQ(pane.Label1->text(), "");
    EXPECT_TRUE(pane.PictureView1->Picture().isNull());
  }
  pane.CheckBox1->setChecked(false);
  ui->browsedFiles = {b};
  f.Action("Open1")->trigger();
  EXPECT_EQ(pane.Label1->text(), "");
  EXPECT_TRUE(pane.PictureView1->Picture().isNull());
  EXPECT_FALSE(ImageLoaded);
}
