// Decorations from the resource libraries (frames, page curls, artistic overlays, objects,
// textures, toned looks, film strips, light effects, further graphics and add-ons) and
// custom frames: the strip builders, the apply actions the strip's click runs, the side bar's
// "Graphics" and "Add-on" items and the Autofit toggle.
//
// A library is loaded for the length of one handler. What it holds is outside input: a
// missing library stops the command with the installation message and the program runs on;
// a missing or unreadable image names library and resource and leaves the picture, its undo
// list and the objects as they were.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>

#include "decor/decorsteps.h"
#include "decor/headlessview.h"
#include "io/imageio.h"
#include "mainform.h"
#include "reslib/reslib.h"
#include "sidebar.h"
#include "strip/stripsteps.h"
#include "system/folders.h"
#include "system/systemui.h"
#include "dialogs/dialogpreview.h"
#include "view/imagemview.h"
#include "view/imageview.h"

using pictavo::reslib::TResLibStatus;
using pictavo::reslib::TResourceBytes;
using pictavo::reslib::TResourceLibrary;
using pictavo::reslib::TResourceStream;

namespace {

QString LibraryName(const TDecorFamily& family, bool full, int addonIndex) {
  if (family.id == static_cast<int>(TPreviewFamily::Addon)) return QString("addon%1.dll").arg(addonIndex);
  return QString::fromLatin1(full ? family.fullLib : family.previewLib);
}

// Reads the PNG resource name of lib into target; false when it is missing or no readable PNG.
bool ReadResource(const TResourceLibrary& lib, const QString& name, TIEBitmap& target) {
  TResourceBytes bytes;
  if (lib.Find(pictavo::reslib::kRtRcData, name.toStdString(), &bytes) != TResLibStatus::Ok) return false;
  TResourceStream stream(bytes);
  TIEBitmap read;
  TImageIO io(&read);
  if (!io.ReadPNGStream(stream) || read.IsEmpty()) return false;
  read.MoveTo(target);
  return true;
}

}  // namespace

// ---- libraries ----

namespace {
bool LoadDecorLibrary(TMainForm1* form, const QString& fileName, TResourceLibrary& lib) {
  const QString path = ProgramFolder + fileName;
  if (lib.Load(QFile::encodeName(path).toStdString()) == TResLibStatus::Ok) return true;
  SystemUi().MessageBox(form,
                        "Installation is missing files, please reinstall application or contact the support "
                        "department at " +
                            SupportPageAddress,
                        mkError, mbOK);
  return false;
}

// A decoration is laid as one undo step, and the engine keeps no undo copy of a picture
// under two pixels a side: nothing would be laid. The user hears why instead of nothing.
bool TakesDecorations(TMainForm1* form, const TIEBitmap& picture) {
  if (picture.Width() >= 2 && picture.Height() >= 2) return true;
  SystemUi().MessageBox(form,
                        QString("Decorations need a picture of at least 2 × 2 pixels; this one is %1 × %2.")
                            .arg(picture.Width())
                            .arg(picture.Height()),
                        mkInformation, mbOK);
  return false;
}

void ResourceError(TMainForm1* form, const QString& library, const QString& resource) {
  SystemUi().MessageBox(form, "Error loading \"" + resource + "\" from \"" + library + "\": the image is missing or damaged.",
                        mkError, mbOK);
}
}  // namespace

// ---- wiring ----

void TMainForm1::SetUpDecorations() {
  if (QAction* autofit = Action("AutofitButton1"))
    connect(autofit, &QAction::triggered, this, &TMainForm1::AutofitButton1Click);
}

void TMainForm1::AddonGroup1ItemClick(int k) {
  AddonIndex = static_cast<std::uint8_t>(k + 1);
  HideThumbs1Execute();
  DisableMouseAction1Execute();
  LoadAddon1Thumbs();
  ZoomToRoom();
  EnableMouseAction1Execute();
}

void TMainForm1::AutofitButton1Click() {
  // Every selected item reruns its command with the new setting, the custom frame included.
  for (TSideBarGroup* group : {DecorateGroup1, AddonGroup1, AddonGroup2, AddonGroup3})
    for (int i = 0; i < group->ItemCount(); ++i)
      if (group->ItemSelected(i)) group->RunItem(i);
}

// ---- building ----

void TMainForm1::BuildDecorationStrip(int id) {
  const TDecorFamily* family = DecorFamily(id);
  if (!family || ImageView1->PictureBitmap()->IsEmpty()) return;
  if (!TakesDecorations(this, *ImageView1->PictureBitmap())) return;
  const QString libName = LibraryName(*family, false, AddonIndex);
  TResourceLibrary lib;
  if (!LoadDecorLibrary(this, libName, lib)) return;
  PreviewFamily = id;
  PreviewApplied = false;
  const bool window = family->kind == TDecorKind::Window;
  THeadlessView decor, preview;
  if (!preview.AssignPicture(*ImageView1->PictureBitmap())) return HideThumbs1Execute();
  preview.Proc().AutoUndo = false;
  ReduceForPreview(preview.Proc(), family->reducedSide, ThumbResampleFilter);

  BeginStrip(id);
  if (family->textureCells) {
    // A texture strip's "Original" is the reduced copy itself.
    ImageMView1->SetImage(0, *preview.PictureBitmap());
    ImageMView1->SetSelectedItem(0);
    DisplayOriginalImageAction1Execute();
  }
  const int count = id == static_cast<int>(TPreviewFamily::Addon)
                        ? (AddonIndex >= 1 && AddonIndex <= 21 ? AddonThumbCounts[AddonIndex - 1] : 0)
                        : family->previews;
  const bool autofit = window && Action("AutofitButton1")->isChecked();
  auto fail = [&](const QString& resource) {
    ResourceError(this, libName, resource);
    HideThumbs1Execute();
    PreviewApplied = false;
  };
  for (int n = 1; n <= count; ++n) {
    ImageMView1->InsertImage(n);
    TIEBitmap& image = *decor.PictureBitmap();
    if (family->kind == TDecorKind::PageCurl) {
      // One image kept from cell to cell and changed in place.
      const TPageCurlBuildStep step = PageCurlBuildStep(n);
      if (step.read) {
        const QString name = QString("THUMBS%1").arg(step.read);
        if (!ReadResource(lib, name, image)) return fail(name);
        if (step.turn && !TurnAndMirror(image, true, false, false)) return fail(name);
      }
      if (step.flip >= 0) TurnAndMirror(image, false, step.flip == 0, step.flip == 1);
    } else {
      const QString name = QString("THUMBS%1").arg(n);
      if (!ReadResource(lib, name, image)) return fail(name);
    }
    TIEBitmap cell;
    if (!ComposePreviewCell(preview.Layers(), preview.Proc(), image, family->kind, autofit, ThumbResampleFilter, cell))
      continue;  // no memory for this cell: it stays empty
    if (family->textureCells) {
      const TIERect r = TextureCellRect(cell.Width(), cell.Height(), ImageMView1->ThumbWidth(), ImageMView1->ThumbHeight());
      if (r.IsEmpty()) continue;
      auto corner = TIEBitmap::CreateFromArea(cell, 0, 0, r.LastX(), r.LastY(), cell.PixelFormat());
      if (corner) ImageMView1->SetImage(n, *corner);
    } else {
      ImageMView1->SetImage(n, cell);
    }
  }
  lib.Free();
  ShowStrip();
}

// ---- applying ----

bool TMainForm1::ApplyDecoration(int id) {
  const TDecorFamily* family = DecorFamily(id);
  TIEBitmap* picture = ImageView1->PictureBitmap();
  if (!family || picture->IsEmpty() || !TakesDecorations(this, *picture)) return false;
  const int n = SelectedItemIndex;
  const QString libName = LibraryName(*family, true, AddonIndex);
  TResourceLibrary lib;
  if (!LoadDecorLibrary(this, libName, lib)) return false;
  const bool window = family->kind == TDecorKind::Window;
  THeadlessView decor;
  TIEBitmap& image = *decor.PictureBitmap();
  QString name;
  if (family->kind == TDecorKind::PageCurl) {
    const TPageCurlCell cell = PageCurlCell(n);
    name = QString("%1%2").arg(family->prefix).arg(cell.image);
    if (!ReadResource(lib, name, image) || !TurnAndMirror(image, cell.turned, cell.mirrorH, cell.mirrorV)) {
      ResourceError(this, libName, name);
      return false;
    }
  } else {
    name = QString("%1%2").arg(family->prefix).arg(n);
    if (!ReadResource(lib, name, image)) {
      ResourceError(this, libName, name);
      return false;
    }
  }
  lib.Free();
  if (!StretchDecor(image, picture->Width(), picture->Height(), DecorResampleFilter)) return false;
  const bool autofit = window && Action("AutofitButton1")->isChecked();
  const bool laid = LayDecoration(ImageView1->Layers(), ImageProc1, std::move(image), family->kind, autofit, DecorResampleFilter);
  ImageView1->RefreshView();
  return laid;
}

// ---- custom frames ----

void TMainForm1::ApOpenDialog2SelectionChange() {
  if (!DialogPreview1 || !DialogPreview1->CheckBox1->isChecked()) return;
  DialogPreview1->ShowFile(ApOpenDialog2CurrentFile);
}

void TMainForm1::DecorateGroup1Items0Click() {
  if (ImageLoaded && !TakesDecorations(this, *ImageView1->PictureBitmap())) return;
  TOpenDialogRequest request;
  request.caption = "Open";
  request.filters = QStringList{"PNG (*.png)|*.png"};
  request.fileName.clear();
  if (IsExistingFolder(LastFolder2)) request.folder = LastFolder2;
  request.filterIndex = 0;
  const QString path =
      RunPreviewedOpenDialog(request, ApOpenDialog2CurrentFile, &TMainForm1::ApOpenDialog2SelectionChange);
  if (path.isEmpty()) return;
  LastFolder2 = QFileInfo(path).absolutePath();

  THeadlessView decor;
  TIEBitmap& image = *decor.PictureBitmap();
  TImageIO io(&image);
  if (!io.ReadPNGFile(SystemPath(path)) || image.IsEmpty()) {
    SystemUi().MessageBox(this, "Error loading file: \"" + QFileInfo(path).fileName() + "\", file format not recognized!",
                          mkError, mbOK);
    return;
  }
  TIEBitmap* picture = ImageView1->PictureBitmap();
  if (picture->IsEmpty()) return;
  if (!StretchDecor(image, picture->Width(), picture->Height(), DecorResampleFilter)) return;
  const bool autofit = Action("AutofitButton1")->isChecked();
  const bool laid = LayDecoration(ImageView1->Layers(), ImageProc1, std::move(image), TDecorKind::Window, autofit, DecorResampleFilter);
  ImageView1->RefreshView();
  if (!laid) return;
  ImageModified = true;
  // The strip's cell, if one was on, is under the frame now: the next click must not undo
  // the frame in its place.
  PreviewApplied = false;
}
