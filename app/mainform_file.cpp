// File menu commands: open, import, close, revert, exit; recent files and backup are in
// mainform_recent.cpp.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <chrono>
#include <memory>

#include "dialogs/dialogpreview.h"
#include "dialogs/progressform.h"
#include "io/imageio.h"
#include "mainform.h"
#include "system/folders.h"
#include "system/systemui.h"
#include "view/imageview.h"

namespace {
// A read that has taken this long shows the wait box with its Cancel.
constexpr std::chrono::milliseconds kWaitBoxAfter{700}, kWaitBoxEventsEvery{30};

// The open dialog's filter list, in the order it shows.
const QStringList& OpenFilters() {
  static const QStringList filters{
      "All Supported Image Formats|*.psd;*.pdd;*.bmp;*.dib;*.rle;*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;"
      "*.orf;*.srf;*.mrw;*.dcr;*.sr2;*.dcm;*.dic;*.dicom;*.v2;*.gif;*.jpg;*.jpe;*.jpeg;*.jp2;*.j2k;*.pcx;*.png;"
      "*.pbm;*.pgm;*.ppm;*.tga;*.targa;*.vda;*.icb;*.vst;*.pix",
      "Adobe Photoshop (*.psd, *.pdd)|*.psd;*.pdd",
      "BMP (*.bmp, *.dib, *.rle)|*.bmp;*.dib;*.rle",
      "Camera RAW (*.crw, *.cr2, *.nef, *.raw, *.pef, *.raf, *.x3f, *.bay, *.orf, *.srf, *.mrw, *.dcr, *.sr2)|"
      "*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2",
      "DICOM (*.dcm, *.dic, *.dicom, *.v2)|*.dcm;*.dic;*.dicom;*.v2",
      "GIF (*.gif)|*.gif",
      "JPEG (*.jpg, *.jpe, *.jpeg)|*.jpg;*.jpe;*.jpeg",
      "JPEG 2000 (*.jp2, *.j2k, *jpc, *.j2c)|*.jp2;*.j2k;*.jpc;*.j2c",
      "Paintbrush (*.pcx)|*.pcx",
      "PNG (*.png)|*.png",
      "Portable Greymap (*.pgm)|*.pgm",
      "Portable Pixelmap (*.ppm)|*.ppm",
      "TGA (*.tga, *.targa, *.vda, *.icb, *.vst, *.pix)|*.tga;*.targa;*.vda;*.icb;*.vst;*.pix",
  };
  return filters;
}

// What follows the file's name in the message of a type the editor does not open; empty
// text for the types it opens (and for content it does not know).
QString RefusedTypeText(int type) {
  switch (type) {
    case ioTIFF: return "TIFF files are not supported.";
    case ioICO: return "ICON files are not supported.";
    case ioCUR: return "CURSOR files are not supported.";
    case ioWMF: return "WMF files are not supported.";
    case ioEMF: return "EMF files are not supported.";
    case ioAVI: return "AVI files are not supported.";
    case ioWBMP: return "Wireless Bitmap files are not supported.";
    case ioPS: return "You can only export Postscript files.";
    case ioPDF: return "You can only export Adobe PDF files.";
    case ioDCX: return "Multipage PCX files are not supported.";
    case ioBMPRAW: return "Bitmap RAW files are not supported.";
    case ioWMV: return "Windows Media files are not supported.";
    case ioMPEG: return "Video MPEG files are not supported.";
    case ioIEV: return "IEV files are not supported.";
    case ioLYR: return "LYR files are not supported.";
    case ioALL: return "Combined layers and vectorial objects files are not supported.";
    case ioHDP: return "HDP files are not supported.";
    default: return QString();
  }
}

QString LoadErrorText(const QString& path, const QString& reason) {
  return "Error loading file: \"" + QFileInfo(path).fileName() + "\", " + reason;
}
}  // namespace

void TMainForm1::closeEvent(QCloseEvent* event) {
  // The close box takes the same road as File, Exit; once that road is taken, the window
  // lets itself be closed.
  if (closing_) {
    event->accept();
    return;
  }
  event->ignore();
  exit1Click();
}

void TMainForm1::exit1Click() {
  closing_ = true;
  // A caption being typed is ended first, so that it keeps what was typed and its editor's
  // window goes with it.
  ImageView1->EndTextEdit();
  ImageView1->Deselect();
  ImageView1->DeselectAllObjects();
  ImageView1->viewport()->unsetCursor();
  ImageView1->SetMouseInteract(miNone);
  ImageView1->SetMouseInteractVt(miObjectSelect);
  ImageView1->PickDistance = 10;
  SaveSettingsAction1Execute();
  SaveFormPlacement();
  // exit(), not quit(): quit() would ask every window to close first, and a refusal (a
  // modal box that is up) would cancel the end of the run. Outside a running loop there is
  // nothing to end (and exit() would make every later loop return at once).
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

void TMainForm1::SetUpFileCommands() {
  MRUAction1Execute();
  DialogPreview1 = new TDialogPreview1(this);
  DialogPreview1->hide();
  connect(AdvGlowButton3, &QPushButton::clicked, this, &TMainForm1::AdvGlowButton3Click);
}

// ---- the load road ----

void TMainForm1::ZoomForNewPicture(bool fitWhenLarger) {
  const TIEBitmap* bmp = ImageView1->PictureBitmap();
  const QSize room = ImageView1->maximumViewportSize();
  ImageView1->SetZoom(100);
  if (fitWhenLarger && (bmp->Width() > room.width() || bmp->Height() > room.height())) ImageView1->Fit();
  GetZoomValueExecute();
}

bool TMainForm1::LoadIntoView(const QString& path, bool byExtension, int* fileType) {
  // The read goes into a bitmap of its own: the shown picture, its layers and its undo lists
  // stay as they are until the new one is whole.
  auto picture = std::make_unique<TIEBitmap>();
  TImageIO io(picture.get());
  // The reader asks now and then, on this thread, whether to stop: once the read has taken a
  // while the wait box comes up, and each question then lets it paint and hear its Cancel.
  std::unique_ptr<TProgressForm1> wait;
  bool cancelled = false;
  const auto started = std::chrono::steady_clock::now();
  auto lastEvents = started;
  io.OnQueryCancel = [&] {
    const auto now = std::chrono::steady_clock::now();
    if (!wait && now - started >= kWaitBoxAfter) {
      wait = std::make_unique<TProgressForm1>(this);
      wait->Label1->setText("Loading, please wait....");
      wait->SetCancelHandler([&cancelled] { cancelled = true; });
      ProgressForm1 = wait.get();
      wait->ShowAndPaint();
    } else if (wait && now - lastEvents >= kWaitBoxEventsEvery) {
      lastEvents = now;
      QApplication::processEvents();
    }
    return cancelled;
  };
  const std::string name = SystemPath(path);
  if (byExtension) io.ReadFileByExtension(name, -1);
  else io.ReadFileByContent(name);
  if (wait) {
    wait->hide();
    ProgressForm1 = nullptr;
  }
  loadCancelled_ = cancelled;
  if (io.Aborting()) return false;
  if (fileType) *fileType = io.Params().FileType;
  if (ImageView1->LayerCount() > 1) ImageView1->Layers().ClearLayers();
  ImageView1->Deselect();
  ImageView1->ReplacePicture(std::move(picture));
  ImageView1->DpiX = io.Params().DpiX > 0 ? io.Params().DpiX : 96;
  ImageView1->DpiY = io.Params().DpiY > 0 ? io.Params().DpiY : ImageView1->DpiX;
  return true;
}

void TMainForm1::FinishLoad(const QString& path, int fileType) {
  CurrentFileName = path;
  SetStatusText(0, "File: " + QFileInfo(path).fileName());
  RemoveStatusBarInfo1Execute();  // the old picture's undo lists go with it
  AddStatusBarInfo1Execute();
  MRUAction1Execute();
  CurrentFileType = fileType;
  ImageModified = false;
  ImageView1->DeleteAllObjects();
  ZoomForNewPicture(true);
  EnableMouseAction1Execute();
  ImageLoaded = true;
  ClearSidebarSelections1Execute();
  HideThumbs1Execute();
  MenuOnOff1Execute();
  ImageView1->setVisible(true);
  PrintOrientationPending = true;
}

void TMainForm1::BeginLoad(const QString& path) {
  loadScene_ = {{StatusText(0), StatusText(1), StatusText(2)}, !ImageView1->isHidden()};
  SetStatusText(1, QString());
  SetStatusText(2, QString());
  SetStatusText(0, "Loading...");
  ImageView1->setVisible(false);
  // The window repaints before the load runs.
  QApplication::processEvents();
  DisableMouseAction1Execute();
  ActionParam = path;
}

void TMainForm1::AbandonLoad(const QString& path) {
  // Nothing was replaced: what was shown before is shown again, as it was.
  EnableMouseAction1Execute();
  for (int i = 0; i < 3; ++i) SetStatusText(i, loadScene_.panels[i]);
  ImageView1->setVisible(loadScene_.viewShown);
  if (loadCancelled_) return;  // the user stopped it
  SystemUi().MessageBox(this, LoadErrorText(path, "file format not recognized!"), mkError, mbOK);
}

QString TMainForm1::RunPreviewedOpenDialog(TOpenDialogRequest& request, QString& currentFile,
                                           void (TMainForm1::*selectionChange)()) {
  request.sidePane = DialogPreview1;
  request.onCurrentChanged = [this, &currentFile, selectionChange](const QString& file) {
    currentFile = file;
    (this->*selectionChange)();
  };
  currentFile.clear();
  if (DialogPreview1) {
    DialogPreview1->SelectionHandler = [this, selectionChange] { (this->*selectionChange)(); };
    DialogPreview1->Blank();
    request.sidePaneBusy = [this] { return DialogPreview1->Busy(); };
  }
  const QString path = SystemUi().OpenFileName(this, request);
  if (DialogPreview1) {
    DialogPreview1->SelectionHandler = nullptr;
    // The chosen file is read for the editor next; a preview of it would only compete.
    DialogPreview1->StopReading();
  }
  return path;
}

void TMainForm1::Open1Click() {
  TOpenDialogRequest request;
  request.caption = "Open";
  request.filters = OpenFilters();
  request.filterIndex = 0;
  request.folder = IsExistingFolder(DefaultOpenFolder) ? DefaultOpenFolder : LastFolder;
  const QString path =
      RunPreviewedOpenDialog(request, ApOpenDialog1CurrentFile, &TMainForm1::ApOpenDialog1SelectionChange);
  if (path.isEmpty()) return;

  TImageIO probe;
  probe.ReadFileParams(SystemPath(path));
  const QString refused = RefusedTypeText(probe.Params().FileType);
  if (!refused.isEmpty()) {
    SystemUi().MessageBox(this, LoadErrorText(path, refused), mkError, mbOK);
    return;
  }

  BeginLoad(path);
  LastFolder = QFileInfo(path).absolutePath();
  int type = ioUnknown;
  if (!LoadIntoView(path, false, &type)) {
    AbandonLoad(path);
    return;
  }
  FinishLoad(path, type);
}

void TMainForm1::ApOpenDialog1SelectionChange() {
  if (!DialogPreview1 || !DialogPreview1->CheckBox1->isChecked()) return;
  DialogPreview1->ShowFile(ApOpenDialog1CurrentFile);
}

// ---- close, revert, import ----

void TMainForm1::Close1Click() {
  if (ImageModified &&
      SystemUi().MessageBox(this, "Current image has not been saved, are you sure you want to close the image?",
                            mkConfirmation, mbYesNo) != mrYes)
    return;
  HideThumbs1Execute();
  // The captions and clip art belong to the picture that goes; left, they would sit on the
  // next one that arrives without a file (an import).
  ImageView1->DeleteAllObjects();
  ImageView1->Layers().ClearLayers();
  ImageView1->ResetPicture(1, 1);
  ImageLoaded = ImageModified = false;
  CurrentFileName.clear();
  SetStatusText(0, "No file loaded.");
  RemoveStatusBarInfo1Execute();
  MenuOnOff1Execute();
}

void TMainForm1::AdvGlowButton3Click() {
  if (CurrentFileName.isEmpty()) return;
  if (ImageModified &&
      SystemUi().MessageBox(this,
                            "Are you sure you want to load the original image? This will remove all current changes "
                            "to the image.",
                            mkConfirmation, mbYesNo) != mrYes)
    return;
  HideThumbs1Execute();
  AdvToolBarButton5Click();
  ClearSidebarSelections1Execute();
  // The file is read before the changes are dropped: when it cannot be read any more, the
  // changed picture and its undo stay, and the user hears why.
  if (!IsRegularFile(CurrentFileName)) {
    SystemUi().MessageBox(this, "Error loading, file does not exist!", mkError, mbOK);
    return;
  }
  DisableMouseAction1Execute();
  const bool loaded = LoadIntoView(CurrentFileName, true, nullptr);
  EnableMouseAction1Execute();
  if (!loaded) {
    // A read the user stopped in the wait box says nothing, as an open does.
    if (!loadCancelled_)
      SystemUi().MessageBox(this, LoadErrorText(CurrentFileName, "file format not recognized!"), mkError, mbOK);
    return;
  }
  ImageView1->DeleteAllObjects();
  ImageProc1.ClearUndoList();
  ImageProc1.ClearRedoList();
  ImageModified = false;
  ZoomForNewPicture(true);
  UndoTimer1Timer();
}

bool TMainForm1::ConfirmImport() {
  return !ImageModified ||
         SystemUi().MessageBox(this,
                               "Current image has not been saved, are you sure you want to import a new image?",
                               mkConfirmation, mbYesNo) == mrYes;
}

void TMainForm1::ClearPictureForImport() {
  ImageView1->DeleteAllObjects();
  ImageView1->Layers().ClearLayers();
  ImageView1->ResetPicture(1, 1);
  ImageLoaded = false;
  CurrentFileName.clear();
  HideThumbs1Execute();
  MenuOnOff1Execute();
  SetStatusText(0, "No file loaded.");
  RemoveStatusBarInfo1Execute();
}

void TMainForm1::ImportFinished() {
  ApOpenDialog1CurrentFile.clear();
  CurrentFileName.clear();
  ImageModified = true;
  ZoomForNewPicture(true);
  ImageLoaded = true;
  MenuOnOff1Execute();
  ImageView1->setVisible(true);
  SetStatusText(0, "File: Not Saved!");
  AddStatusBarInfo1Execute();
  PrintOrientationPending = true;
}
