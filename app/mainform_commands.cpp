// Image and edit commands: the tools, the direct commands that change the picture at once,
// the commands that open a preview strip, rotation, the edit commands, the undo-state poll
// and the side bar's road to the menu commands.
#include <QAction>
#include <QLayout>
#include <QLocale>
#include <QPushButton>
#include <cmath>

#include "appicons.h"
#include "filter/filters.h"
#include "mainform.h"
#include "sidebar.h"
#include "strip/stripsteps.h"
#include "system/systemui.h"
#include "view/imagemview.h"
#include "view/imageview.h"

namespace {
// Hides the busy cursor however the command ends.
struct TBusyCursor {
  explicit TBusyCursor(TMainForm1& form) : form(form) { form.DisableMouseAction1Execute(); }
  ~TBusyCursor() { form.EnableMouseAction1Execute(); }
  TMainForm1& form;
};

// The selection as the commands read it: the view's inclusive box.
struct TSelectionBox {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int Width() const { return x2 - x1 + 1; }
  int Height() const { return y2 - y1 + 1; }
  int CentreX() const { return x1 + Width() / 2; }
  int CentreY() const { return y1 + Height() / 2; }
};

bool ReadSelection(TImageView& view, TSelectionBox& box) {
  return view.HasSelection() && view.SelectionBox(box.x1, box.y1, box.x2, box.y2);
}

constexpr TColorBGR kWhite{255, 255, 255};
constexpr TColorBGR kBlack{0, 0, 0};
}  // namespace

// ---- tools, poll, side bar ----

void TMainForm1::UndoTimer1Timer() {
  const bool canUndo = ImageProc1.CanUndo(), canRedo = ImageProc1.CanRedo();
  AdvGlowButton1->setEnabled(canUndo);
  Action("Undo1")->setEnabled(canUndo);
  AdvGlowButton2->setEnabled(canRedo);
  Action("Redo1")->setEnabled(canRedo);
  AdvGlowButton3->setEnabled(!CurrentFileName.isEmpty());
}

void TMainForm1::AdvToolBarButton5Click() {
  // The Arrow disarms Add Text: its button goes up, and the next drag picks objects instead of
  // making a caption. The button's toggle does not fire when the Arrow was down already, so
  // the object mode is set here.
  Action("AdvToolBarButton12")->setChecked(false);
  Action("AdvToolBarButton5")->setChecked(true);
  ImageView1->Deselect();
  ImageView1->DeselectAllObjects();
  ImageView1->viewport()->unsetCursor();
  ImageView1->SetMouseInteract(miNone);
  ImageView1->SetMouseInteractVt(miObjectSelect);
}

void TMainForm1::AdvToolBarButton6Click() {
  Action("AdvToolBarButton12")->setChecked(false);
  Action("AdvToolBarButton6")->setChecked(true);
  ImageView1->viewport()->setCursor(SelectCursor());
  ImageView1->SetMouseInteract(miSelect);
}

void TMainForm1::AdvToolBarButton10Click() {
  Action("AdvToolBarButton12")->setChecked(false);
  Action("AdvToolBarButton10")->setChecked(true);
  ImageView1->viewport()->setCursor(SelectCursor());
  ImageView1->SetMouseInteract(miSelectCircle);
}

void TMainForm1::SideBarItemClicked(TSideBarGroup* group, int index) { group->RunItem(index); }

void TMainForm1::AskForSelectionHelp() {
  const TModalResult answer = SystemUi().MessageBox(
      this, "You need to select a region first. Do you want help on how to select region?", mkInformation, mbYesNo);
  if (answer == mrYes) SystemUi().ShowHelp(this, HelpFileName, "::/Selection.htm");
}

// ---- shared steps ----

void TMainForm1::RunDirectCommand(TSideBarGroup* group, const std::function<void()>& operation) {
  HideThumbs1Execute();
  AdvToolBarButton5Click();
  TBusyCursor busy(*this);
  operation();
  ImageModified = true;
  group->ClearSelection();
}

void TMainForm1::SelectionNeeded(TSideBarGroup* group, bool circle) {
  AskForSelectionHelp();
  group->ClearSelection();
  EnableMouseAction1Execute();
  if (circle) AdvToolBarButton10Click();
  else AdvToolBarButton6Click();
}

void TMainForm1::ZoomToRoom() {
  // A strip shown just now takes its height from the view only once the layout has run.
  if (QLayout* layout = AdvPanel2->layout()) layout->activate();
  const TIEBitmap* picture = ImageView1->PictureBitmap();
  const QSize room = ImageView1->maximumViewportSize();
  if (picture->Height() <= room.height() && picture->Width() <= room.width()) ImageView1->SetZoom(100);
  else ImageView1->Fit();
}

// ---- direct commands ----

void TMainForm1::Flip1Click() {
  RunDirectCommand(EffectsGroup1, [this] { ImageProc1.Flip(1); });
}

void TMainForm1::Mirror1Click() {
  RunDirectCommand(EffectsGroup1, [this] { ImageProc1.Flip(0); });
}

void TMainForm1::AutoCrop1Click() {
  RunDirectCommand(EffectsGroup1, [this] {
    const TIEBitmap* picture = ImageProc1.Image();
    if (!picture || picture->IsEmpty()) return;
    ImageProc1.AutoCrop(200, picture->PixelColor(0, 0), true);
    AddStatusBarInfo1Execute();
  });
}

void TMainForm1::Crop1Click() {
  TSelectionBox box;
  if (!ReadSelection(*ImageView1, box)) return SelectionNeeded(EffectsGroup1, false);
  // The box itself: exactly the selected pixels remain.
  RunDirectCommand(EffectsGroup1, [&] {
    ImageProc1.Crop(box.x1, box.y1, box.x2, box.y2);
    AddStatusBarInfo1Execute();
  });
}

void TMainForm1::RedEyeRemoval1Click() {
  if (!ImageView1->HasSelection()) return SelectionNeeded(EffectsGroup1, true);
  HideThumbs1Execute();
  TBusyCursor busy(*this);
  // The selection limits the operation; the Arrow tool removes it only afterwards.
  ImageProc1.RemoveRedEyes();
  AdvToolBarButton5Click();
  ImageModified = true;
  EffectsGroup1->ClearSelection();
}

void TMainForm1::AutoSharp1Click() {
  RunDirectCommand(EffectsGroup2, [this] { ImageProc1.AutoSharp(68, 0.035); });
}

void TMainForm1::AutoWhiteBalance1Click() {
  RunDirectCommand(EffectsGroup2, [this] { ImageProc1.WhiteBalance_AutoWhite(); });
}

void TMainForm1::AddLight1Click() {
  TSelectionBox box;
  if (!ReadSelection(*ImageView1, box)) return SelectionNeeded(EffectsGroup3, false);
  // The Arrow tool removes the selection first: the light falls on the whole picture.
  RunDirectCommand(EffectsGroup3, [&] {
    ImageProc1.BumpMapping(box.CentreX(), box.CentreY(), box.Width(), box.Height(), 70, kWhite);
  });
}

void TMainForm1::Negative1Click() {
  RunDirectCommand(EffectsGroup3, [this] { ImageProc1.Negative(); });
}

void TMainForm1::dilate1Click() {
  RunDirectCommand(FilterGroup1, [this] { ImageProc1.Closing(1); });
}

void TMainForm1::Erode1Click() {
  RunDirectCommand(FilterGroup1, [this] { ImageProc1.Minimum(1); });
}

void TMainForm1::HighPass1Click() {
  RunDirectCommand(FilterGroup1, [this] { ImageProc1.ApplyPresetFilter(4); });
}

void TMainForm1::LowPass1Click() {
  RunDirectCommand(FilterGroup1, [this] { ImageProc1.ApplyPresetFilter(8); });
}

void TMainForm1::Sepia1Click() {
  RunDirectCommand(FilterGroup1, [this] { ImageProc1.Colorize(40, 50, 1.2); });
}

void TMainForm1::UnsharpMask1Click() {
  RunDirectCommand(FilterGroup1, [this] { ImageProc1.UnsharpMask(2.0, 0.5, 0.05); });
}

void TMainForm1::Wallis1Click() {
  RunDirectCommand(FilterGroup1, [this] { ImageProc1.WallisFilter(2, 2, 50, 50, 50, 10, 50, false); });
}

void TMainForm1::Weave1Click() {
  RunDirectCommand(FilterGroup1, [this] { ImageProc1.PaintMark(1, kBlack); });
}

void TMainForm1::Shadow1Click() {
  RunDirectCommand(DecorateGroup1, [this] {
    ImageProc1.AddSoftShadow(4, 4, 5.0, true, clBlack, 100);
    // The canvas grew.
    ZoomToRoom();
    AddStatusBarInfo1Execute();
  });
}

void TMainForm1::Lens1Click() {
  TSelectionBox box;
  if (!ReadSelection(*ImageView1, box)) return SelectionNeeded(DecorateGroup2, false);
  RunDirectCommand(DecorateGroup2,
                   [&] { ImageProc1.Lens(box.CentreX(), box.CentreY(), box.Width(), box.Height(), 2.0); });
}

void TMainForm1::reflection1Click() {
  RunDirectCommand(DecorateGroup2, [this] {
    ImageProc1.Reflection(0, 200, 100);
    ZoomToRoom();
    AddStatusBarInfo1Execute();
  });
}

void TMainForm1::DeinterlaceMerge1Click() {
  if (ImageProc1.Deinterlace(1)) HideThumbsAfterChange();
}

void TMainForm1::DeinterlaceDiscard1Click() {
  if (ImageProc1.Deinterlace(0)) HideThumbsAfterChange();
}

// ---- rotation and the dialog commands ----

void TMainForm1::RotateAction2Execute() {
  bool ok = false;
  const double angle = QLocale::c().toDouble(ActionParam.trimmed(), &ok);
  if (!ok || !std::isfinite(angle)) return;
  ImageProc1.RotateAntialias(true, 3, angle, TImageProc::kUseBackground);
  ImageModified = true;
}

void TMainForm1::Rotate1Click() {
  if (OpenRotateDialog) OpenRotateDialog();
}

void TMainForm1::Resize1Click() {
  if (OpenResizeDialog) OpenResizeDialog();
}

void TMainForm1::CanvasSize1Click() {
  if (OpenCanvasSizeDialog) OpenCanvasSizeDialog();
}

// ---- preview commands ----

void TMainForm1::RunPreviewCommand(int family, TSideBarGroup* group, const char* caption) {
  const TStripRow* row = StripRow(family);
  if (!row) return;
  HideThumbs1Execute();
  {
    TBusyCursor busy(*this);
    (this->*row->build)();
    ZoomToRoom();
  }
  group->SelectByCaption(caption);
}

namespace {
constexpr int F(TPreviewFamily family) { return static_cast<int>(family); }
}  // namespace

void TMainForm1::Saturation1Click() { RunPreviewCommand(F(TPreviewFamily::Saturation), EffectsGroup1, "Saturation"); }
void TMainForm1::GreyScale1Click() { RunPreviewCommand(F(TPreviewFamily::BlackWhite), EffectsGroup3, "Grayscale"); }
void TMainForm1::AdjustTemperature1Click() { RunPreviewCommand(F(TPreviewFamily::AdjustTemperature), EffectsGroup2, "Adjust Temperature"); }
void TMainForm1::Contrast1Click() { RunPreviewCommand(F(TPreviewFamily::Contrast), EffectsGroup2, "Contrast"); }
void TMainForm1::GammaCorrection1Click() { RunPreviewCommand(F(TPreviewFamily::Gamma), EffectsGroup2, "Gamma Correction"); }
void TMainForm1::Tint1Click() { RunPreviewCommand(F(TPreviewFamily::AdjustTint), EffectsGroup3, "Adjust Tint"); }
void TMainForm1::Sharpen1Click() { RunPreviewCommand(F(TPreviewFamily::Sharpen), EffectsGroup2, "Sharpen"); }
void TMainForm1::Blur1Click() { RunPreviewCommand(F(TPreviewFamily::Blur), FilterGroup1, "Blur"); }
void TMainForm1::EdgeDetect1Click() { RunPreviewCommand(F(TPreviewFamily::EdgeDetect), FilterGroup1, "Edge Detect"); }
void TMainForm1::Emboss1Click() { RunPreviewCommand(F(TPreviewFamily::Emboss), FilterGroup1, "Emboss"); }
void TMainForm1::MotionBlur1Click() { RunPreviewCommand(F(TPreviewFamily::MotionBlur), FilterGroup1, "Motion Blur"); }
void TMainForm1::InnerShadow1Click() { RunPreviewCommand(F(TPreviewFamily::InnerShadow), DecorateGroup1, "Inner Shadow"); }
void TMainForm1::Tiles1Click() { RunPreviewCommand(F(TPreviewFamily::Tile), DecorateGroup2, "Tiles"); }
void TMainForm1::Wave1Click() { RunPreviewCommand(F(TPreviewFamily::Wave), DecorateGroup2, "Wave"); }
void TMainForm1::Artistic1Click() { RunPreviewCommand(F(TPreviewFamily::Artistic), DecorateGroup1, "Artistic"); }
void TMainForm1::film1Click() { RunPreviewCommand(F(TPreviewFamily::Film), DecorateGroup1, "Film"); }
void TMainForm1::Frames1Click() { RunPreviewCommand(F(TPreviewFamily::Frames), DecorateGroup1, "Frames && Borders"); }
void TMainForm1::Objects1Click() { RunPreviewCommand(F(TPreviewFamily::Objects), DecorateGroup1, "Objects"); }
void TMainForm1::Texture1Click() { RunPreviewCommand(F(TPreviewFamily::Texture), DecorateGroup1, "Texture"); }
void TMainForm1::Toned1Click() { RunPreviewCommand(F(TPreviewFamily::Toned), DecorateGroup1, "Toned"); }
void TMainForm1::LightEffects1Click() { RunPreviewCommand(F(TPreviewFamily::LightEffects), DecorateGroup2, "Light Effects"); }
void TMainForm1::PageCurl1Click() { RunPreviewCommand(F(TPreviewFamily::PageCurl), DecorateGroup2, "Page Curl"); }
void TMainForm1::Misc1Click() { RunPreviewCommand(F(TPreviewFamily::MiscEffects), DecorateGroup2, "Misc"); }

// ---- edit commands ----

void TMainForm1::Undo1Click() {
  // Without a step to undo (no picture open) nothing happens, not even the status refresh.
  if (!ImageProc1.CanUndo()) return;
  PreviewApplied = false;
  ImageProc1.Undo(true);
  HideThumbs1Execute();
  ClearSidebarSelections1Execute();
  AddStatusBarInfo1Execute();
}

void TMainForm1::Redo1Click() {
  if (!ImageProc1.CanRedo()) return;
  ImageProc1.Redo();
  // With the strip up, the next click takes a cell off first only when the step redone is
  // that cell's.
  StripRedone();
  AddStatusBarInfo1Execute();
}

void TMainForm1::SelectAll1Click() {
  const TIEBitmap* picture = ImageView1->PictureBitmap();
  // The keys work with no picture open too; the view's placeholder pixel is nothing to select.
  if (!ImageLoaded || picture->IsEmpty()) return;
  ImageView1->Select(0, 0, picture->Width() - 1, picture->Height() - 1);
}

void TMainForm1::UnselectAll1Click() { ImageView1->Deselect(); }

void TMainForm1::Cut1Click() {
  // Without a picture the clipboard stays the user's and nothing counts as modified.
  if (!ImageLoaded || !ImageView1->HasSelection()) return;
  if (ImageProc1.SelCutToClip(true)) {
    HideThumbsAfterChange();
    return;
  }
  SystemUi().MessageBox(this, "The selection could not be placed on the clipboard; the picture is unchanged.", mkError,
                        mbOK);
}

void TMainForm1::Clear1Click() {
  if (ImageLoaded && ImageView1->HasSelection() && ImageProc1.ClearSel()) HideThumbsAfterChange();
  AdvToolBarButton5Click();
}
