/*
 * Runs the Add Clipart dialog and the thumbnail reader behind its grid. TImageMIO appends one grid
 * cell per file. When the grid asks for a thumbnail, TImageMIO reads the file on a pool thread and
 * posts the result back to the GUI thread. TClipartForm takes a folder from the category box or a
 * folder dialog, starts a file search there, and fills the grid in sorted order when the search
 * finishes. Add reads the chosen file and places it on the picture as a bitmap object sized by
 * ClipartObjectSize; the folder and category are stored only then, and FormShow restores them the
 * next time the dialog shows.
 */
#include "clipartform.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollBar>

#include <cmath>

#include "dialogs/dialogmath.h"
#include "globals.h"
#include "io/imageio.h"
#include "objects/vectobject.h"
#include "system/systemui.h"
#include "view/imagemview.h"
#include "view/imageview.h"

// From here on, every thumbnail the grid wants goes through Read; the destructor must unhook this
// before the reader goes.
TImageMIO::TImageMIO(TImageMView* view, QObject* parent) : QObject(parent), view_(view) {
  pool_.setMaxThreadCount(kThreads);
  view_->SetThumbnailLoader([this](const TThumbRequest& r) { Read(r); });
}

// Unhooks first so that no new requests arrive, then drops the queued reads and waits for the
// running ones, which still capture this.
TImageMIO::~TImageMIO() {
  view_->SetThumbnailLoader(nullptr);
  pool_.clear();
  pool_.waitForDone();
}

int TImageMIO::AppendFile(const QString& path) {
  // The new cell always goes at the end, so its index is the old count.
  const int k = view_->ImageCount();
  view_->InsertImage(k);
  // The view asks for the thumbnail once the cell is near the visible ones.
  view_->SetImageFileName(k, path);
  return k;
}

// Runs on the GUI thread; the work goes to the pool at the request's priority, and a higher value
// starts sooner.
void TImageMIO::Read(const TThumbRequest& request) {
  pool_.start(
      [this, request] {
        // Scrolled away before its turn: nothing to read.
        if (!request.live->load()) return;
        // Shared so that the queued lambda can hold the finished thumbnail after this task ends;
        // when the read fails it stays empty and is delivered all the same.
        auto thumb = std::make_shared<TIEBitmap>();
        {
          // The full picture lives only in this block, so its memory is released before the
          // delivery is queued.
          TIEBitmap picture;
          TImageIO io(&picture);
          // A file of several pictures gives its first: one cell per file.
          if (io.ReadFileByContent(SystemPath(request.path)) && !picture.IsEmpty())
            TImageMView::MakeThumbnail(picture, request.width, request.height, request.filter, *thumb);
        }
        // Queued to this object's thread, so the view is touched only on the GUI thread.
        QMetaObject::invokeMethod(
            this, [this, request, thumb] { view_->DeliverThumbnail(request, *thumb); }, Qt::QueuedConnection);
      },
      request.priority);
}

// Only reads that have not begun are dropped; running ones still finish and queue their
// deliveries.
void TImageMIO::Clear() {
  pool_.clear();
  view_->Clear();
}

void TImageMIO::WaitForReads() {
  view_->FetchThumbnails();
  // Each round hands over what was read; a bounded number of rounds, so that a request that
  // can never be answered does not hold the caller.
  for (int round = 0; round < 4 && view_->PendingThumbnails() > 0; ++round) {
    pool_.waitForDone();
    // The deliveries are invokeMethod calls posted to this object as MetaCall events; without this
    // they would wait for the event loop.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }
}

namespace {

// Index order matters: 0 searches the whole root, 1 to 5 name subfolders of the root, and 6 opens
// the folder dialog; FormShow, GetFolder1Execute and ComboBox1Change all rely on these numbers.
const char* const kCategories[] = {"< All Cliparts >", "Christmas", "Easter", "Love", "Other", "Speech Bubbles",
                                   "Select folder..."};

}  // namespace

TClipartForm::TClipartForm(TImageView* view, QWidget* parent) : QDialog(parent), view_(view) {
  setObjectName("ClipartForm");
  setWindowTitle("Add Clipart");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(557, 489);
  Label1 = new QLabel("Type:", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(8, 12, 40, 21);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  for (const char* c : kCategories) ComboBox1->addItem(QString::fromUtf8(c));
  ComboBox1->setGeometry(52, 8, 230, 25);
  ImageMView1 = new TImageMView(this);
  ImageMView1->setObjectName("ImageMView1");
  ImageMView1->SetThumbWidth(100);
  ImageMView1->SetThumbHeight(100);
  ImageMView1->SetBorders(4, 4, 2);
  ImageMView1->SetBackground(palette().color(QPalette::Button));
  ImageMView1->SetGridLayout(true);
  ImageMView1->setGeometry(8, 40, 541, 404);
  Button1 = new QPushButton("Add", this);
  Button1->setObjectName("Button1");
  Button1->setDefault(true);
  Button1->setGeometry(386, 454, 75, 27);
  Button2 = new QPushButton("Cancel", this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(474, 454, 75, 27);
  ImageMIO1 = new TImageMIO(ImageMView1, this);
  ClipartRoot = ProgramFolder + "Clipart/";
  ClipartCurrentFolder = ClipartRoot;

  // An empty per-file handler, because the files are taken all at once in FileSearch1Finish.
  FileSearch1.OnFileFind = [](TFileSearch*, const QString&, const QFileInfo&) {};
  FileSearch1.OnFinish = [this](TFileSearch*) { FileSearch1Finish(); };
  // activated fires only on a user's choice, not on the setCurrentIndex calls in FormShow;
  // ClipartShowing guards as well.
  connect(ComboBox1, QOverload<int>::of(&QComboBox::activated), this, [this](int) { ComboBox1Change(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(ImageMView1, &TImageMView::ImageDblClick, this, [this] { ImageMView1DblClick(); });
}

TClipartForm::~TClipartForm() {
  // The search is stopped first so that its finish handler, which fills the grid, does not run
  // while the dialog is being torn down.
  FileSearch1.Cancel();
  // The reader detaches itself from the grid as it goes, so it must go while the grid is
  // still there: Qt would delete the children in the order they were made, the grid first.
  delete ImageMIO1;
  ImageMIO1 = nullptr;
}

void TClipartForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred over the parent's frame each time the dialog is shown.
  if (parentWidget()) {
    const QRect p = parentWidget()->frameGeometry();
    move(p.center() - rect().center());
  }
  FormShow();
}

// Add, Cancel, Escape and closing the window all pass through done, so the search stops and
// OnButtonUp runs in this one place.
void TClipartForm::done(int result) {
  FileSearch1.Cancel();
  QDialog::done(result);
  if (OnButtonUp) OnButtonUp();
}

void TClipartForm::FormShow() {
  ClipartShowing = true;
  // A stored category outside 0..6 falls back to 0; category 6 reuses the folder saved by the last
  // successful Add, which may be empty.
  if (ClipArtCategory < 0 || ClipArtCategory > 6) ClipArtCategory = 0;
  if (ClipArtCategory < 6) {
    ComboBox1->setCurrentIndex(ClipArtCategory);
    GetFolder1Execute();
  } else {
    ComboBox1->setCurrentIndex(6);
    ClipartCurrentFolder = ClipArtFolder;
  }
  LoadImgFolderExecute();
  ClipartShowing = false;
}

void TClipartForm::GetFolder1Execute() {
  const int i = ComboBox1->currentIndex();
  // Index 6 leaves the folder as it is; for example, index 2 gives the root plus "Easter/".
  if (i == 0) ClipartCurrentFolder = ClipartRoot;
  else if (i >= 1 && i <= 5) ClipartCurrentFolder = ClipartRoot + QString::fromUtf8(kCategories[i]) + "/";
}

void TClipartForm::ComboBox1Change() {
  if (ClipartShowing) return;
  // The running search is stopped before its results are thrown away.
  FileSearch1.Cancel();
  // When the folder dialog is cancelled, control falls through; GetFolder1Execute leaves the
  // folder unchanged for index 6, so the previous folder is searched again.
  if (ComboBox1->currentIndex() == 6) {
    QString folder = SystemUi().ChooseFolder(this, "Select folder", ClipartCurrentFolder, true);
    if (!folder.isEmpty()) {
      // The trailing slash keeps the form that the search pattern is built on.
      if (!folder.endsWith('/')) folder += '/';
      ClipartCurrentFolder = folder;
      LoadImgFolderExecute();
      return;
    }
  }
  GetFolder1Execute();
  LoadImgFolderExecute();
}

void TClipartForm::LoadImgFolderExecute() {
  FileSearch1.Cancel();
  // The old cells and old results go before the new search starts, so the two never mix.
  ImageMIO1->Clear();
  FileSearch1.ClearFilesFound();
  // With no folder (a stored "Select folder..." that never got one) nothing is searched.
  if (ClipartCurrentFolder.isEmpty()) return;
  // All Cliparts searches only PNG files but goes through every subfolder; one category searches
  // its own folder alone, with several patterns joined by ';'.
  if (ComboBox1->currentIndex() == 0) {
    FileSearch1.RecurseSubFolders = true;
    FileSearch1.SearchFile = ClipartCurrentFolder + "*.png";
  } else {
    FileSearch1.RecurseSubFolders = false;
    FileSearch1.SearchFile = ClipartCurrentFolder + "*.png;*.jpg;*.gif;*psd";
  }
  // The busy cursor stays until FileSearch1Finish unsets it.
  setCursor(Qt::BusyCursor);
  FileSearch1.Start();
}

void TClipartForm::FileSearch1Finish() {
  QStringList files = FileSearch1.FilesFound();
  // Sorted here so that the grid's order does not depend on the order in which the search found
  // the files.
  TFileSearch::SortPaths(files);
  // Updates are off while the cells are appended, so the grid repaints once at the end.
  ImageMView1->setUpdatesEnabled(false);
  for (const QString& f : files) ImageMIO1->AppendFile(f);
  ImageMView1->setUpdatesEnabled(true);
  unsetCursor();
  ImageMView1->viewport()->update();
}

void TClipartForm::Button1Click() {
  // A negative index means no cell is selected.
  const int sel = ImageMView1->SelectedImage();
  if (sel < 0) {
    SystemUi().MessageBox(this, "Please select an image!", mkInformation, mbOK);
    return;
  }
  const QString path = ImageMView1->ImageFileName(sel);
  auto refuse = [&] {
    SystemUi().MessageBox(this, QString("Error loading file: \"%1\", file format not recognized!").arg(path), mkError,
                          mbOK);
  };
  TImageIO params;
  // The header is read first; a file that fails to read, or has a width or height under 1, gets
  // the same refusal as an unreadable file.
  if (!params.ReadFileParams(SystemPath(path)) || params.Params().Width < 1 || params.Params().Height < 1)
    return refuse();
  TIEBitmap picture;
  TImageIO reader(&picture);
  if (!reader.ReadFileByContent(SystemPath(path)) || picture.IsEmpty()) return refuse();
  TImageVect& v = view_->Objects();
  v.DeselectAllObjects();
  // Each setting here uses index -1, and AddObjectFromTemplate then makes the new object and
  // returns its handle h.
  v.SetObjectPicture(-1, &picture);
  v.SetObjectKind(-1, okBitmap);
  v.SetObjectLeft(-1, 50);
  v.SetObjectTop(-1, 50);
  const TIEBitmap* pic = view_->PictureBitmap();
  // With no picture, both sides are 0 and ClipartObjectSize clamps each side of the object to 1.
  const QSize s = ClipartObjectSize(pic ? pic->Width() : 0, pic ? pic->Height() : 0, params.Params().Width,
                                    params.Params().Height);
  v.SetObjectWidth(-1, s.width());
  v.SetObjectHeight(-1, s.height());
  const int h = v.AddObjectFromTemplate();
  view_->RefreshView();
  // The earlier DeselectAllObjects makes the new object the only selection.
  v.AddToObjectSelection(h);
  ImageModified = true;
  // Only a successful Add stores the folder and category that FormShow restores.
  ClipArtFolder = ClipartCurrentFolder;
  ClipArtCategory = ComboBox1->currentIndex();
  accept();
}

void TClipartForm::Button2Click() { reject(); }
