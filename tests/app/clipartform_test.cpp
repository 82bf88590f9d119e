// The "Add Clipart" window on a private clip-art tree: categories, the folder choice, the
// thumbnails it shows and the object Add puts on the picture.

#include "clipartform.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <set>

#include "apptest.h"
#include "dialogs/optionsform.h"
#include "globals.h"
#include "objects/vectobject.h"
#include "view/imagemview.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << l.join(" | ").toStdString(); }
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }
QT_END_NAMESPACE

namespace {

class Clipart : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(tree_.isValid());
    MakeForm();
    LoadPicture(1200, 900);
    savedProgramFolder_ = ProgramFolder;
    savedCategory_ = ClipArtCategory;
    savedFolder_ = ClipArtFolder;
    ProgramFolder = tree_.path() + "/";
    root = ProgramFolder + "Clipart/";
    ClipArtCategory = 0;
    ClipArtFolder.clear();
    ImageModified = false;
  }
  void TearDown() override {
    window.reset();
    ProgramFolder = savedProgramFolder_;
    ClipArtCategory = savedCategory_;
    ClipArtFolder = savedFolder_;
    AppTest::TearDown();
  }
  static void Png(const QString& path, int w, int h) {
    QDir().mkpath(QFileInfo(path).path());
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(qRgba(200, 30, 30, 255));
    ASSERT_TRUE(img.save(path, "PNG"));
  }
  // Files Qt does not write are made by ImageMagick.
  static void Magick(const QStringList& args) {
    QDir().mkpath(QFileInfo(args.last()).path());
    ASSERT_EQ(QProcess::execute("convert", args), 0) << args.join(' ').toStdString();
  }
  void MakeTree() {
    Png(root + "Christmas/b-star.png", 400, 200);
    Png(root + "Christmas/A-tree.PNG", 100, 300);
    Magick({"-size", "60x30", "xc:red", "xc:blue", "xc:green", root + "Christmas/c-frames.gif"});
    Magick({"-size", "50x50", "xc:yellow", root + "Christmas/d-bell.jpg"});
    Magick({"-size", "40x80", "xc:purple", root + "Christmas/e-bag.psd"});
    Png(root + "Love/heart.png", 80, 80);
    Png(root + "Other/deep/inner.png", 30, 30);
    QFile bad(root + "Other/broken.png");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\x89PNG\r\n\x1a\n this is no picture");
  }
  TClipartForm& Open() {
    window = std::make_unique<TClipartForm>(form->ImageView1, form.get());
    window->show();
    WaitLoaded();
    return *window;
  }
  // Until the search has ended and every readable cell holds its thumbnail.
  void WaitLoaded() {
    ASSERT_TRUE(WaitUntil([&] { return !window->FileSearch1.Busy(); }));
    window->ImageMIO1->WaitForReads();
    QTest::qWait(30);
  }
  QStringList Shown() {
    QStringList out;
    TImageMView* v = window->findChild<TImageMView*>("ImageMView1");
    for (int k = 0; k < v->ImageCount(); ++k) out << v->ImageFileName(k).mid(root.size());
    return out;
  }
  void Choose(int index) {
    auto* box = window->findChild<QComboBox*>("ComboBox1");
    box->setCurrentIndex(index);
    emit box->activated(index);
    WaitLoaded();
  }
  void Press(const char* button) { window->findChild<QPushButton*>(button)->click(); }

  QTemporaryDir tree_;
  QString savedProgramFolder_, savedFolder_;
  int savedCategory_ = 0;
  QString root;
  std::unique_ptr<TClipartForm> window;
};

TEST_F(Clipart, CategoriesShowOneSortedCellPerFile) {
  MakeTree();
  Open();
  auto* box = window->findChild<QComboBox*>("ComboBox1");
  ASSERT_EQ(box->count(), 7);
  EXPECT_EQ(box->itemText(0), "< All Cliparts >");
  EXPECT_EQ(box->itemText(6), "Select folder...");
  // All: PNG files only, through every sub-folder, sorted without regard to case.
  EXPECT_EQ(Shown(), (QStringList{"Christmas/A-tree.PNG", "Christmas/b-star.png", "Love/heart.png", "Other/broken.png",
                                  "Other/deep/inner.png"}));
  // One category: four kinds, that folder only; the three-frame GIF is one cell.
  Choose(1);
  EXPECT_EQ(Shown(), (QStringList{"Christmas/A-tree.PNG", "Christmas/b-star.png", "Christmas/c-frames.gif",
                                  "Christmas/d-bell.jpg", "Christmas/e-bag.psd"}));
  TImageMView* v = window->ImageMView1;
  for (int k = 0; k < v->ImageCount(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_FALSE(v->ImageBitmap(k)->IsEmpty());
  }
  EXPECT_EQ(v->ImageBitmap(1)->Width(), 100);  // 400 × 200 in a 100 × 100 cell
  EXPECT_EQ(v->ImageBitmap(1)->Height(), 50);
  Choose(4);
  EXPECT_EQ(Shown(), (QStringList{"Other/broken.png"}));
  EXPECT_TRUE(v->GridLayout());
  EXPECT_EQ(v->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(Clipart, FolderChoiceAndItsCancel) {
  MakeTree();
  ClipArtCategory = 1;
  Open();
  // Cancelled: the folder shown before, searched with the four masks.
  Choose(6);
  EXPECT_EQ(Shown().size(), 5);
  EXPECT_EQ(window->ClipartCurrentFolder, root + "Christmas/");
  // Chosen: that folder, with its separator added.
  ui->fileNames.push_back(root + "Love");
  Choose(6);
  EXPECT_EQ(window->ClipartCurrentFolder, root + "Love/");
  EXPECT_EQ(Shown(), QStringList{"Love/heart.png"});
  // Both times the dialog listed hidden folders, opening at the folder shown.
  ASSERT_EQ(ui->folderRequests.size(), 2u);
  for (const auto& r : ui->folderRequests) EXPECT_TRUE(r.showHidden);
  EXPECT_EQ(ui->folderRequests[0].folder, root + "Christmas/");
}

TEST_F(Clipart, StoredCategoriesOnShowing) {
  MakeTree();
  struct Case {
    int category;
    QString folder;
    int index;
    int cells;
  } cases[] = {
      {3, "", 3, 1},                 // Love
      {9, "", 0, 5},                 // out of range: all
      {6, "Christmas/", 6, 5},       // the stored folder
      {6, "", 6, 0},                 // no stored folder: nothing is searched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    ClipArtCategory = c.category;
    ClipArtFolder = c.folder.isEmpty() ? QString() : root + c.folder;
    Open();
    EXPECT_EQ(window->ComboBox1->currentIndex(), c.index);
    EXPECT_EQ(Shown().size(), c.cells);
  }
}

TEST_F(Clipart, ChangingCategoryDuringASearchStopsIt) {
  for (int i = 0; i < 300; ++i) Png(root + QString("Many/f%1/x.png").arg(i), 2, 2);
  Png(root + "Love/heart.png", 80, 80);
  Open();
  window->LoadImgFolderExecute();  // a second search over the big tree, changed at once
  Choose(3);
  EXPECT_EQ(Shown(), QStringList{"Love/heart.png"});
}

TEST_F(Clipart, AddPutsTheSizedObjectAndCloses) {
  MakeTree();
  ClipArtCategory = 1;
  Open();
  bool up = false;
  window->OnButtonUp = [&] { up = true; };
  window->ImageMView1->SetSelectedItem(1);  // b-star.png, 400 × 200
  Press("Button1");
  ASSERT_EQ(form->ImageView1->ObjectsCount(), 1);
  const int h = form->ImageView1->Objects().DrawingOrder().front();
  TVectObjectRecord* r = form->ImageView1->ObjectRecord(h);
  EXPECT_EQ(r->Kind, okBitmap);
  EXPECT_EQ(form->ImageView1->Objects().GetObjectWidth(h), 200);
  EXPECT_EQ(form->ImageView1->Objects().GetObjectHeight(h), 100);
  EXPECT_EQ(form->ImageView1->Objects().ObjectSelection(), std::vector<int>{h});
  EXPECT_TRUE(ImageModified);
  EXPECT_EQ(ClipArtCategory, 1);
  EXPECT_EQ(ClipArtFolder, root + "Christmas/");
  EXPECT_EQ(window->result(), QDialog::Accepted);
  EXPECT_TRUE(up);
}

TEST_F(Clipart, AddRefusesNoSelectionAndUnreadableFiles) {
  MakeTree();
  ClipArtCategory = 4;
  Open();
  Press("Button1");
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].text, "Please select an image!");
  EXPECT_EQ(ui->messages[0].kind, mkInformation);
  window->ImageMView1->SetSelectedItem(0);  // broken.png
  Press("Button1");
  ASSERT_EQ(ui->messages.size(), 2u);
  EXPECT_EQ(ui->messages[1].text,
            QString("Error loading file: \"%1\", file format not recognized!").arg(root + "Other/broken.png"));
  EXPECT_EQ(form->ImageView1->ObjectsCount(), 0);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(ImageModified);
}

// Folders whose names are no UTF-8: a default save folder set in the options and a clip-art
// folder chosen in the window and saved at exit come back to a new main form by their exact
// bytes, and the window shows and adds the clip art in that folder.
TEST_F(Clipart, FoldersWhoseNamesAreNoUtf8SurviveTheSettings) {
  const QByteArray base = QFile::encodeName(tree_.path());
  const QByteArray clip = base + "/Fotos \xE9t\xE9/", save = base + "/\xFF\xFE/", picture = clip + "\xFF\xFE.png";
  // Qt cannot list these names to remove them.
  struct Remove {
    std::vector<QByteArray> paths;
    ~Remove() {
      for (const QByteArray& p : paths) std::filesystem::remove_all(p.toStdString());
    }
  } remove{{clip, save}};
  ASSERT_EQ(::mkdir(clip.constData(), 0700), 0);
  ASSERT_EQ(::mkdir(save.constData(), 0700), 0);
  Png(tree_.path() + "/made.png", 400, 200);
  ASSERT_EQ(std::rename(QFile::encodeName(tree_.path() + "/made.png").constData(), picture.constData()), 0);
  WriteSettings("[FIRSTRUN]\nTRUE=0\n");

  {
    TOptionsForm1 options(form.get());
    options.FormShow();
    options.findChild<QRadioButton*>("RadioButtonSaveCustom1")->setChecked(true);
    options.findChild<TPathEdit*>("JamPathEdit1")->findChild<QLineEdit*>()->setText(FileNameFromBytes(save));
    options.findChild<QPushButton*>("Button2")->click();
    ASSERT_EQ(options.result(), QDialog::Accepted);
  }
  Open();
  ui->fileNames.push_back(FileNameFromBytes(clip));
  Choose(6);
  TImageMView* cells = window->findChild<TImageMView*>("ImageMView1");
  ASSERT_EQ(cells->ImageCount(), 1);
  EXPECT_EQ(FileNameBytes(cells->ImageFileName(0)).toHex(), picture.toHex());
  cells->SetSelectedItem(0);
  Press("Button1");
  ASSERT_EQ(form->ImageView1->ObjectsCount(), 1) << "the file opened";
  form->SaveSettingsAction1Execute();
  const QByteArray file = ReadAll(SettingsPath());
  EXPECT_TRUE(file.contains("\nSaveFolder=" + save + "\n")) << file.toStdString();
  EXPECT_TRUE(file.contains("\nClipArtFolder=" + clip + "\nClipArtType=6\n")) << file.toStdString();

  window.reset();
  DefaultSaveFolder.clear();
  ClipArtFolder.clear();
  ClipArtCategory = 0;
  MakeForm();
  EXPECT_EQ(FileNameBytes(DefaultSaveFolder).toHex(), save.toHex());
  EXPECT_EQ(FileNameBytes(ClipArtFolder).toHex(), clip.toHex());
  LoadPicture(1200, 900);
  Open();
  EXPECT_EQ(window->findChild<QComboBox*>("ComboBox1")->currentIndex(), 6);
  cells = window->findChild<TImageMView*>("ImageMView1");
  ASSERT_EQ(cells->ImageCount(), 1);
  EXPECT_EQ(FileNameBytes(cells->ImageFileName(0)).toHex(), picture.toHex());
  cells->SetSelectedItem(0);
  Press("Button1");
  EXPECT_EQ(form->ImageView1->ObjectsCount(), 1);
  EXPECT_TRUE(ui->messages.empty()) << ui->messages.front().text.toStdString();

  // A file of another code page names a UTF-8 folder by its characters, read byte for
  // character as always: that folder is still the one taken.
  ASSERT_TRUE(QDir().mkpath(tree_.path() + QString::fromUtf8("/caf\xC3\xA9")));
  WriteSettings("[FIRSTRUN]\nTRUE=0\n[CLIPART]\nClipArtFolder=" + base + "/caf\xE9\n");
  window.reset();
  MakeForm();
  EXPECT_EQ(ClipArtFolder, tree_.path() + QString::fromUtf8("/caf\xC3\xA9/"));
}

#ifdef PICTAVO_BUILT_CLIPART_DIR
// The window on the clip art that comes with the program: its whole size drawn, and the grid
// full of drawn pictures rather than empty cells.
TEST_F(Clipart, Screenshot) {
  ProgramFolder = QFileInfo(PICTAVO_BUILT_CLIPART_DIR).path() + "/";
  root = ProgramFolder + "Clipart/";
  Open();
  ASSERT_GT(window->ImageMView1->ImageCount(), 8);
  window->ImageMView1->SetSelectedItem(2);
  const QImage shot = Screenshot(window.get(), "clipart-window");
  EXPECT_EQ(shot.size(), QSize(557, 489));
  const QRect grid(window->ImageMView1->geometry());
  const QRgb background = window->palette().color(QPalette::Button).rgb();
  const int drawn = CountPixels(shot, grid, [&](QRgb c) { return (c & 0xffffff) != (background & 0xffffff); });
  EXPECT_GT(drawn, grid.width() * grid.height() / 10) << "the grid shows little but its background";
  EXPECT_GT(CountPixels(shot, QRect(window->Button1->geometry()), IsDark), 10) << "no caption on Add";
}
#endif

}  // namespace

namespace {

TEST_F(Clipart, ToolButtonOpensTheWindowAndAddsTheObject) {
  MakeTree();
  ClipArtCategory = 1;
  QAction* button = form->Action("AdvToolBarButton11");
  button->setChecked(true);
  bool added = false;
  WhenModalShows<QDialog>([&](QDialog* d) {
    ASSERT_EQ(d->objectName(), "ClipartForm");
    auto* w = static_cast<TClipartForm*>(d);
    ASSERT_TRUE(WaitUntil([&] { return !w->FileSearch1.Busy(); }));
    w->ImageMView1->SetSelectedItem(1);
    w->findChild<QPushButton*>("Button1")->click();
    added = true;
  });
  button->trigger();
  EXPECT_TRUE(added);
  EXPECT_EQ(form->ImageView1->ObjectsCount(), 1);
  EXPECT_FALSE(button->isChecked());
}

}  // namespace

namespace {

// A folder of many small pictures, each of its own colour, shown through "Select folder...".
class ClipartFolder : public Clipart {
 protected:
  static constexpr int kFiles = 250;
  static QRgb Colour(int i) { return qRgb(i, 255 - i, (i * 37) % 256); }
  void MakeFolder() {
    QDir().mkpath(root + "Many");
    for (int i = 0; i < kFiles; ++i) {
      QImage img(20, 10, QImage::Format_RGB32);
      img.fill(Colour(i));
      ASSERT_TRUE(img.save(root + QString("Many/f%1.png").arg(i, 3, 10, QChar('0')), "PNG"));
    }
    ClipArtCategory = 6;
    ClipArtFolder = root + "Many/";
  }
  TImageMView* View() { return window->findChild<TImageMView*>("ImageMView1"); }
  void Settle() {
    window->ImageMIO1->WaitForReads();
    QApplication::processEvents();
  }
  // Every cell wholly in view is held and drawn in its file's colour.
  void ExpectVisibleCellsRight() {
    TImageMView* v = View();
    const QImage shot = v->viewport()->grab().toImage();
    int seen = 0;
    for (int k = 0; k < v->ImageCount(); ++k) {
      if (!v->viewport()->rect().contains(v->CellRect(k))) continue;
      SCOPED_TRACE(k);
      ++seen;
      EXPECT_TRUE(v->ThumbnailHeld(k));
      EXPECT_EQ(v->ImageFileName(k), root + QString("Many/f%1.png").arg(k, 3, 10, QChar('0')));
      EXPECT_EQ(shot.pixel(v->ImageRect(k).center()) & 0xFFFFFF, Colour(k) & 0xFFFFFF);
    }
    EXPECT_GE(seen, v->GridColumns());
  }
};

TEST_F(ClipartFolder, HoldsAHundredThumbnailsAndReloadsOnScrolling) {
  MakeFolder();
  window = std::make_unique<TClipartForm>(form->ImageView1, form.get());
  int most = 0;
  QObject::connect(window->ImageMView1, &TImageMView::ThumbnailLoaded, [&] {
    most = std::max(most, window->ImageMView1->HeldThumbnails());
  });
  window->show();
  WaitLoaded();
  Settle();
  TImageMView* v = View();
  ASSERT_EQ(v->ImageCount(), kFiles);
  EXPECT_EQ(v->HeldThumbnails(), 100);
  EXPECT_EQ(v->PendingThumbnails(), 0);
  EXPECT_TRUE(v->ThumbnailHeld(0));
  EXPECT_FALSE(v->ThumbnailHeld(kFiles - 1));
  EXPECT_TRUE(v->ImageBitmap(kFiles - 1)->IsEmpty());
  ExpectVisibleCellsRight();

  v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum());
  Settle();
  ExpectVisibleCellsRight();
  EXPECT_TRUE(v->ThumbnailHeld(kFiles - 1));
  EXPECT_FALSE(v->ThumbnailHeld(0));
  EXPECT_LE(v->HeldThumbnails(), 100);

  v->verticalScrollBar()->setValue(0);
  Settle();
  ExpectVisibleCellsRight();
  // Half way, where nothing was held before.
  v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum() / 2);
  Settle();
  ExpectVisibleCellsRight();
  EXPECT_LE(most, 100);
  EXPECT_GT(most, 0);
}

TEST_F(ClipartFolder, AddTakesTheFileOfACellWhoseThumbnailWasDropped) {
  MakeFolder();
  Open();
  TImageMView* v = View();
  v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum());
  Settle();
  ASSERT_FALSE(v->ThumbnailHeld(3));
  // Selecting scrolls the cell back into view; its thumbnail is still on its way when Add runs.
  v->SetSelectedItem(3);
  ASSERT_FALSE(v->ThumbnailHeld(3));
  EXPECT_TRUE(v->viewport()->rect().contains(v->CellRect(3)));
  Press("Button1");
  ASSERT_EQ(form->ImageView1->ObjectsCount(), 1);
  const int h = form->ImageView1->Objects().DrawingOrder().front();
  TVectObjectRecord* r = form->ImageView1->ObjectRecord(h);
  const TIEBitmap* pic = form->ImageView1->Objects().StoredBitmap(r->Picture);
  ASSERT_TRUE(pic);
  ASSERT_EQ(pic->Width(), 20);
  const TColorBGR px = pic->RGBPixel(5, 5);
  EXPECT_EQ(qRgb(px.r, px.g, px.b), Colour(3));
  EXPECT_EQ(form->ImageView1->Objects().GetObjectWidth(h), 200);
  EXPECT_EQ(form->ImageView1->Objects().GetObjectHeight(h), 100);
}

TEST_F(ClipartFolder, ANewSearchDuringReadsShowsOnlyItsOwnPictures) {
  MakeFolder();
  Open();
  TImageMView* v = View();
  // The reads of the cells at the end are still out when the next folder replaces them: none
  // of them may land in the cells shown next.
  v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum());
  MakeTree();
  Choose(0);
  Settle();
  // All: the tree's three PNG files before Many/, then Other/.
  ASSERT_EQ(v->ImageCount(), 5 + kFiles);
  ASSERT_TRUE(v->ImageFileName(3).endsWith("Many/f000.png"));
  // Christmas/A-tree.PNG is 100 × 300: its thumbnail is 33 × 100.
  EXPECT_EQ(v->ImageBitmap(0)->Width(), 33);
  EXPECT_EQ(v->ImageBitmap(0)->Height(), 100);
  const TColorBGR px = v->ImageBitmap(3)->RGBPixel(50, 25);
  EXPECT_EQ(qRgb(px.r, px.g, px.b), Colour(0));
  EXPECT_LE(v->HeldThumbnails(), 100);
}

TEST_F(ClipartFolder, KeysMoveTheSelectionThroughTheGrid) {
  MakeFolder();
  Open();
  TImageMView* v = View();
  v->setFocus();
  QSignalSpy chosen(v, &TImageMView::ImageSelect);
  const int n = kFiles, cols = v->GridColumns();
  const int rows = v->viewport()->height() / (v->ThumbHeight() + 2 * v->VertBorder());
  ASSERT_GT(cols, 1);
  ASSERT_GT(rows, 0);
  auto key = [&](Qt::Key k) {
    QTest::keyClick(v, k);
    return v->SelectedImage();
  };
  auto inView = [&](int k) { return v->viewport()->rect().contains(v->CellRect(k)); };
  EXPECT_EQ(key(Qt::Key_Right), 0);  // nothing selected: the first cell
  EXPECT_EQ(key(Qt::Key_Right), 1);
  EXPECT_EQ(key(Qt::Key_Down), 1 + cols);
  EXPECT_EQ(key(Qt::Key_Down), 1 + 2 * cols);
  EXPECT_EQ(key(Qt::Key_Up), 1 + cols);
  EXPECT_EQ(key(Qt::Key_Left), cols);
  EXPECT_EQ(key(Qt::Key_Up), 0);
  EXPECT_EQ(key(Qt::Key_Up), 0);    // the top row stays
  EXPECT_EQ(key(Qt::Key_Left), 0);  // and the first cell
  EXPECT_EQ(key(Qt::Key_End), n - 1);
  EXPECT_TRUE(inView(n - 1));
  EXPECT_EQ(key(Qt::Key_Right), n - 1);
  EXPECT_EQ(key(Qt::Key_Home), 0);
  EXPECT_EQ(v->verticalScrollBar()->value(), 0);
  EXPECT_EQ(key(Qt::Key_PageDown), rows * cols);
  EXPECT_TRUE(inView(rows * cols));
  EXPECT_EQ(key(Qt::Key_PageDown), 2 * rows * cols);
  EXPECT_EQ(key(Qt::Key_PageUp), rows * cols);
  EXPECT_EQ(key(Qt::Key_PageUp), 0);
  v->SetSelectedItem(cols + 1);
  EXPECT_EQ(key(Qt::Key_PageUp), 1);  // past the top: the same column in the first row
  const int lastRow = (n - 1) / cols * cols;
  v->SetSelectedItem(lastRow - 2 * cols + 1);
  EXPECT_EQ(key(Qt::Key_PageDown), std::min(n - 1, lastRow + 1));
  if (n % cols != 0 && n % cols < cols - 1) {
    // Down into the shorter last row from a column it lacks: its last cell.
    v->SetSelectedItem(lastRow - 1);
    EXPECT_EQ(key(Qt::Key_Down), n - 1);
  }
  EXPECT_GE(chosen.count(), 15);
  EXPECT_EQ(chosen.last().at(0).toInt(), v->SelectedImage());
  // Enter adds the selected cell's file.
  v->SetSelectedItem(7);
  key(Qt::Key_Return);
  ASSERT_EQ(form->ImageView1->ObjectsCount(), 1);
  EXPECT_EQ(window->result(), QDialog::Accepted);
}

TEST_F(ClipartFolder, EnterWithoutSelectionAsksForOne) {
  MakeFolder();
  Open();
  TImageMView* v = View();
  v->setFocus();
  QTest::keyClick(v, Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].text, "Please select an image!");
  EXPECT_EQ(form->ImageView1->ObjectsCount(), 0);
}

}  // namespace

namespace {

// A large folder scrolled half way, once read, and after keys: each time the cells in view
// are drawn in their files' colours, and the keys move to the cells before the last.
TEST_F(ClipartFolder, Screenshot) {
  MakeFolder();
  Open();
  TImageMView* v = View();
  const QRect grid = v->geometry();
  // The colours of the files, as the cells show them.
  auto coloured = [&](const QImage& shot) {
    std::set<QRgb> colours;
    for (int i = 0; i < kFiles; ++i) colours.insert(Colour(i) | 0xff000000);
    return CountPixels(shot, grid, [&](QRgb c) { return colours.count(c | 0xff000000) > 0; });
  };
  // Half way down, before the reads have come back: placeholders beside the cells held.
  v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum() / 2 + 30);
  const QImage scrolled = Screenshot(window.get(), "clipart-folder-scrolled");
  EXPECT_EQ(scrolled.size(), QSize(557, 489));
  Settle();
  const QImage loaded = Screenshot(window.get(), "clipart-folder-loaded");
  EXPECT_GT(coloured(loaded), 20 * 10 * 8) << "fewer than eight cells drawn in their file's colour";
  EXPECT_GE(coloured(loaded), coloured(scrolled));
  v->setFocus();
  QTest::keyClick(v, Qt::Key_End);
  QTest::keyClick(v, Qt::Key_Up);
  QTest::keyClick(v, Qt::Key_Left);
  Settle();
  const QImage keys = Screenshot(window.get(), "clipart-folder-keys");
  EXPECT_LT(v->SelectedImage(), kFiles - 1);
  EXPECT_GT(coloured(keys), 20 * 10 * 8);
}

}  // namespace
