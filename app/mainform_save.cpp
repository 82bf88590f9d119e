// Save and Save As: the save dialog's type list, the three writers' shared steps and the
// types that have no writer.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "io/imageio.h"
#include "io/safesave.h"
#include "mainform.h"
#include "system/folders.h"
#include "system/systemui.h"
#include "view/imageview.h"

namespace {

using Handler = void (TMainForm1::*)();

// The save dialog's types, by its filter index (from 1).
struct TSaveType {
  const char* extension;
  const char* description;
  const char* action;  // in ActionList2
};
const TSaveType SaveTypeTable[11] = {
    {".psd", "Photoshop Document (*.psd)", "SaveToPSD"},
    {".bmp", "Windows Bitmap (*.bmp)", "SaveToBMP"},
    {".gif", "CompuServe GIF (*.gif)", "SaveToGIF"},
    {".jpg", "JPEG Image (*.jpg)", "SaveToJPEG"},
    {".jp2", "JPEG 2000 (*.jp2)", "SaveToJPEG2000"},
    {".j2k", "JPEG 2000 Code Stream (*.j2k)", "SaveToJPEG2000K"},
    {".pcx", "PaintBrush (*.pcx)", "SaveToPCX"},
    {".png", "Portable Network Graphics (*.png)", "SaveToPNG"},
    {".pgm", "Portable Grey Map (*.pgm)", "SaveToPGM"},
    {".ppm", "Portable Pixel Map (*.ppm)", "SaveToPPM"},
    {".tga", "Targa (*.tga)", "SaveToTGA"},
};

struct TSaveAction {
  const char* name;
  Handler handler;
};
const TSaveAction ActionList2[] = {
    {"SaveToPSD", &TMainForm1::SaveToUnwrittenExecute},       {"SaveToBMP", &TMainForm1::SaveToBMPExecute},
    {"SaveToGIF", &TMainForm1::SaveToGIFExecute},             {"SaveToJPEG", &TMainForm1::SaveToJPEGExecute},
    {"SaveToJPEG2000", &TMainForm1::SaveToUnwrittenExecute},  {"SaveToJPEG2000K", &TMainForm1::SaveToUnwrittenExecute},
    {"SaveToPCX", &TMainForm1::SaveToUnwrittenExecute},       {"SaveToPNG", &TMainForm1::SaveToUnwrittenExecute},
    {"SaveToPGM", &TMainForm1::SaveToUnwrittenExecute},       {"SaveToPPM", &TMainForm1::SaveToUnwrittenExecute},
    {"SaveToTGA", &TMainForm1::SaveToUnwrittenExecute},       {"SaveToPictavoPRJ", &TMainForm1::SaveToUnwrittenExecute},
};

// The name's extension with its dot (or the dot alone), never a folder's; empty when none.
QString NameExtension(const QString& path) {
  const QString name = path.mid(path.lastIndexOf('/') + 1);
  const qsizetype dot = name.lastIndexOf('.');
  return dot < 0 ? QString() : name.mid(dot);
}

QString FileNameOnly(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

// The writer's completion of a typed path: a missing extension, or a bare dot, gets the
// writer's own; any other stays, even one of another format.
QString CompletePath(const QString& path, const QString& extension) {
  const QString ext = NameExtension(path).toLower();
  if (ext.isEmpty()) return path + extension;
  if (ext == ".") return path + extension.mid(1);
  return path;
}

// The box of a failed save; the system's reason, when it gave one, on a line of its own.
QString SaveErrorText(const QString& path, const std::string& reason = std::string()) {
  QString text = "Error saving file: \"" + FileNameOnly(path) + "\"!";
  if (!reason.empty()) text += '\r' + QString::fromLocal8Bit(reason);
  return text;
}

// The writer that the open file's extension names: 2, 3 or 4; 0 when none has one.
int WriterIndexFor(const QString& path) {
  const QString ext = NameExtension(path).toLower();
  if (ext == ".bmp") return 2;
  if (ext == ".gif") return 3;
  if (ext == ".jpg" || ext == ".jpe" || ext == ".jpeg") return 4;
  return 0;
}

enum class TWriter { BMP, GIF, JPEG };

}  // namespace

QString TMainForm1::ApSaveDialog1TypeChange(const QString& typedName, int filterIndex) {
  if (filterIndex < 1 || filterIndex > 11) return QString();
  const QString ext = NameExtension(typedName);
  const QString stem = ext.isEmpty() ? typedName : typedName.left(typedName.size() - ext.size());
  return stem + SaveTypeTable[filterIndex - 1].extension;
}

void TMainForm1::RunSaveType(int filterIndex) {
  const char* action = filterIndex >= 1 && filterIndex <= 11 ? SaveTypeTable[filterIndex - 1].action : "SaveToJPEG";
  for (const TSaveAction& a : ActionList2)
    if (QString(a.name) == action) {
      (this->*a.handler)();
      return;
    }
}

void TMainForm1::SaveToUnwrittenExecute() {
  // No writer: saying nothing would let the user think the picture is safe.
  SystemUi().MessageBox(this, SaveErrorText(ActionParam), mkError, mbOK);
}

namespace {

void RunWriter(TMainForm1& form, TWriter writer) {
  static const char* const kExt[] = {".bmp", ".gif", ".jpg"};
  TImageView& view = *form.ImageView1;
  TIEBitmap rendering;
  view.DeselectAllObjects();
  const bool drawn = view.DrawLayersTo(rendering);
  view.RefreshView();

  const QString path = CompletePath(ActionParam, kExt[int(writer)]);
  const QString name = FileNameOnly(path);
  const std::string target = SystemPath(path);
  // Short of memory the rendering is empty: writing it would replace the file with nothing,
  // and asking about the overwrite or the options first would only lead to that.
  if (!drawn) {
    SystemUi().MessageBox(&form, SaveErrorText(path, std::strerror(ENOMEM)), mkError, mbOK);
    return;
  }
  // A folder, a pipe or a read-only file is never replaced: no question that could only fail.
  if (const std::string refusal = pictavo::io::SaveRefusal(target); !refusal.empty()) {
    SystemUi().MessageBox(&form, SaveErrorText(path, refusal), mkError, mbOK);
    return;
  }
  if (FileNameExists(path) &&
      SystemUi().MessageBox(&form, name + " already exists.\rDo you want to replace it?", mkWarning, mbYesNo) != mrYes)
    return;

  TImageIO io(&rendering);
  io.SaveParams.DpiX = form.ViewDpiX();
  bool ok = false;
  const int dpiY = view.property("DpiY").toInt(&ok);
  io.SaveParams.DpiY = ok && dpiY > 0 ? dpiY : io.SaveParams.DpiX;
  if (writer != TWriter::BMP) {
    io.SimplifiedParamsDialogs = writer == TWriter::GIF;
    io.SaveParams.JPEG_Quality = JpegQuality;
    io.SaveParams.JPEG_Smooth = JpegSmooth;
    io.SaveParams.JPEG_OptimalHuffman = JpegHuffman == 1;
    io.SaveParams.JPEG_Progressive = JpegProgressive == 1;
    io.PreviewsParams = SaveLockPreview ? TImageIO::ioppDefaultLockPreview : 0u;
    io.PreviewLocked = SaveLockPreview;
    if (form.OpenSaveOptionsDialog && !form.OpenSaveOptionsDialog(io, writer == TWriter::JPEG ? 4 : 16)) return;
  }

  form.SetStatusText(0, "Saving file, please wait...");
  QCoreApplication::processEvents();
  form.DisableMouseAction1Execute();
  if (writer != TWriter::BMP) {
    SaveLockPreview = io.PreviewLocked;
    if (writer == TWriter::JPEG) {
      JpegQuality = io.SaveParams.JPEG_Quality;
      JpegSmooth = io.SaveParams.JPEG_Smooth;
      JpegHuffman = io.SaveParams.JPEG_OptimalHuffman ? 1 : 0;
      JpegProgressive = io.SaveParams.JPEG_Progressive ? 1 : 0;
    }
  }
  switch (writer) {
    case TWriter::BMP: io.WriteBMPFile(target); break;
    case TWriter::GIF: io.WriteGIFFile(target); break;
    case TWriter::JPEG: io.WriteJPEGFile(target); break;
  }
  const std::string reason = pictavo::io::LastSaveFailure();
  form.EnableMouseAction1Execute();
  if (!io.Aborting()) CurrentFileName = path;
  // The wait text goes once the save has ended, either way: the panel names the file the
  // picture now belongs to.
  form.SetStatusText(0, CurrentFileName.isEmpty() ? QString("File: Not Saved!") : "File: " + FileNameOnly(CurrentFileName));
  if (io.Aborting()) SystemUi().MessageBox(&form, SaveErrorText(path, reason), mkError, mbOK);
}

}  // namespace

void TMainForm1::SaveToBMPExecute() { RunWriter(*this, TWriter::BMP); }
void TMainForm1::SaveToGIFExecute() { RunWriter(*this, TWriter::GIF); }
void TMainForm1::SaveToJPEGExecute() { RunWriter(*this, TWriter::JPEG); }

void TMainForm1::SaveAs1Click() {
  TSaveDialogRequest request;
  request.caption = "Save As";
  for (const TSaveType& t : SaveTypeTable) request.filters << QString(t.description) + "|*" + t.extension;
  const int own = WriterIndexFor(CurrentFileName);
  request.filterIndex = own ? own : 4;
  if (IsExistingFolder(DefaultSaveFolder))
    request.folder = DefaultSaveFolder;
  else if (!CurrentFileName.isEmpty())
    request.folder = QFileInfo(CurrentFileName).absolutePath();
  else
    request.folder = LastFolder;
  if (!CurrentFileName.isEmpty())
    request.fileName = ApSaveDialog1TypeChange(FileNameOnly(CurrentFileName), request.filterIndex);
  request.onTypeChange = &TMainForm1::ApSaveDialog1TypeChange;
  const QString path = SystemUi().SaveFileName(this, request);
  if (path.isEmpty()) return;
  ActionParam = path;
  RunSaveType(request.filterIndex);
}

void TMainForm1::save1Click() {
  const int own = WriterIndexFor(CurrentFileName);
  if (!own) {
    SaveAs1Click();
    return;
  }
  ActionParam = CurrentFileName;
  RunSaveType(own);
}
