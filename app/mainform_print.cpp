// File > Print and File > Export To: the picture with its layers and objects drawn in, on the
// run's printer through the print preview, or as one page of PDF or PostScript laid out as the
// printer's page.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <cerrno>
#include <cstring>

#include "mainform.h"
#include "merge/alphamerge.h"
#include "io/safesave.h"
#include "print/printpicture.h"
#include "qimage/qimagewrap.h"
#include "system/folders.h"
#include "system/systemui.h"
#include "view/imageview.h"

namespace {

// The picture as saved and printed, alpha flattened onto the view's background. Empty when it
// was made; otherwise why not, in words for the user's box.
QString FlattenedPicture(TMainForm1& form, TIEPrintPicture& out) {
  const QString noMemory = QString::fromLocal8Bit(std::strerror(ENOMEM));
  TImageView* view = form.ImageView1;
  view->DeselectAllObjects();
  TIEBitmap flat;
  const bool drawn = view->DrawLayersTo(flat);
  view->RefreshView();
  if (!drawn) return noMemory;
  if (flat.IsEmpty()) return "There is no picture.";
  FlattenAlpha(flat, false, view->BackgroundColor());
  const QImage wrapped = WrapAsQImage(flat);
  if (wrapped.isNull()) return noMemory;
  out.Picture = wrapped.convertToFormat(QImage::Format_RGB32);  // a copy: flat goes away
  if (out.Picture.isNull()) return noMemory;
  out.DpiX = form.ViewDpiX();
  out.DpiY = view->DpiY > 0 ? view->DpiY : out.DpiX;
  return QString();
}

// The old file stays as it was until the new one is whole on disk.
bool ReplaceFileWith(const QString& path, const QByteArray& bytes) {
  return pictavo::io::SafeSave(SystemPath(path), [&bytes](int fd) {
    return pictavo::io::WriteAllToFd(fd, bytes.constData(), std::size_t(bytes.size()));
  });
}

// The export's name as the writers complete it: no extension gets "." + ext, a bare "." gets
// ext, any other stays.
QString CompletedName(QString path, const QString& ext) {
  const QString name = QFileInfo(path).fileName();
  const int dot = name.lastIndexOf('.');
  if (dot < 0) path += "." + ext;
  else if (dot == name.size() - 1) path += ext;
  return path;
}

}  // namespace

void TMainForm1::Print1Click() {
  ImageView1->DeselectAllObjects();
  if (PrintOrientationPending) {
    const TIEBitmap* bmp = ImageView1->PictureBitmap();
    const bool landscape = bmp && bmp->Height() <= bmp->Width();
    ThePrinter().setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    PrintOrientationPending = false;
  }
  PrintPictureExecute();
}

void TMainForm1::PrintPictureExecute() {
  TIEPrintPicture job;
  // A print that cannot start must say so: without a word the user would wait for paper.
  if (const QString failure = FlattenedPicture(*this, job); !failure.isEmpty()) {
    SystemUi().MessageBox(this, "Error printing the picture!\r" + failure, mkError, mbOK);
    return;
  }
  job.PrintMargins = TPrintMargins{0, 0, 0, 0};
  job.RunPrintPreview(this, "Pictavo", "Print");
}

void TMainForm1::ExportPage(const QString& caption, const QString& filter, const QString& ext) {
  QString folder = DefaultSaveFolder;
  if (!IsExistingFolder(folder))
    folder = !CurrentFileName.isEmpty() ? QFileInfo(CurrentFileName).absolutePath() : LastFolder;
  const QString suggested =
      CurrentFileName.isEmpty() ? folder : QDir(folder).filePath(QFileInfo(CurrentFileName).completeBaseName() + "." + ext);
  QString path = SystemUi().SaveFileName(this, caption, suggested, filter);
  if (path.isEmpty()) return;
  path = CompletedName(path, ext);
  const QString name = QFileInfo(path).fileName();
  // A folder of that name is no file to replace: the write below reports it.
  if (IsRegularFile(path) &&
      SystemUi().MessageBox(this, name + " already exists.\rDo you want to replace it?", mkWarning, mbYesNo) != mrYes)
    return;

  TIEPrintPicture job;
  job.PrintSize = ThePrintSize();  // the page a print would give
  QByteArray bytes;
  QString failure;
  {
    DisableMouseAction1Execute();
    failure = FlattenedPicture(*this, job);
    if (failure.isEmpty()) {
      // The page a print would give now, the orientation a first print would choose included.
      QPageLayout layout = ThePrinter().pageLayout();
      if (PrintOrientationPending)
        layout.setOrientation(job.Picture.height() <= job.Picture.width() ? QPageLayout::Landscape
                                                                          : QPageLayout::Portrait);
      bytes = ext == "pdf" ? job.PdfPage(layout, "Pictavo") : job.PostScriptPage(layout, "Pictavo");
    }
    EnableMouseAction1Execute();
  }
  if (bytes.isEmpty() || !ReplaceFileWith(path, bytes))
    SystemUi().MessageBox(this, "Error saving file: \"" + name + "\"!" + (failure.isEmpty() ? QString() : "\r" + failure),
                          mkError, mbOK);
}

void TMainForm1::AdobePDF1Click() { ExportPage("Export To Adobe PDF", "Adobe PDF (*.pdf)", "pdf"); }

void TMainForm1::AdobePostScript1Click() {
  ExportPage("Export To Adobe Post Script", "PostScript (*.ps)", "ps");
}
