// The "Add Clipart" window on a private clip-art tree: categories, the folder choice, the
// thumbnails it shows and the object Add puts on the picture.

#include "clipartform.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "apptest.h"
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

TEST(ClipartSize, FromThePictureAndTheAspect) {
  struct Case {
    int W, H;
    double aspect;
    QSize expected;
  } cases[] = {
      {1200, 900, 2.0, {200, 100}}, {900, 1200, 2.0, {400, 200}}, {5, 5, 1.0, {1, 1}},  // below 1 becomes 1
      {1200, 900, 1e-9, {200, 1000000000}}, {601, 600, 2.5, {100, 40}}, {600, 601, 0.25, {25, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
    EXPECT_EQ(TClipartForm::ClipartObjectSize(c.W, c.H, c.aspect), c.expected);
  }
}

#ifdef PICTAVO_BUILT_CLIPART_DIR
TEST_F(Clipart, Screenshot) {
  const QByteArray dir = qgetenv("PICTAVO_SCREENSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "set PICTAVO_SCREENSHOT_DIR to write screenshots";
  ProgramFolder = QFileInfo(PICTAVO_BUILT_CLIPART_DIR).path() + "/";
  root = ProgramFolder + "Clipart/";
  Open();
  window->ImageMView1->SetSelectedItem(2);
  QApplication::processEvents();
  window->grab().save(QString::fromUtf8(dir) + "/clipart-window.png");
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
