// The effect preview strip: the fourteen builders, the "Original" label, the click
// dispatcher that applies a cell to the picture, the wheel, and hiding the strip.
//
// Everything runs on the GUI thread: a build is one reduction of the picture plus cells of
// thumbnail size, and clicks and commands read the strip's state at once, which a worker
// building behind them would change under their feet.
#include <QAction>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QPainter>
#include <new>

#include "mainform.h"
#include "decor/decorsteps.h"
#include "objects/imagevect.h"
#include "qimage/qimagewrap.h"
#include "resample/resample.h"
#include "strip/stripsteps.h"
#include "view/imagemview.h"
#include "view/imageview.h"

void TMainForm1::HideThumbs1Execute() {
  if (ImageMView1->isHidden()) return;
  ImageMView1->setVisible(false);
  ImageMView1->Clear();
  // Paint and layout only: a click queued meanwhile must not run inside this command.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TMainForm1::HideThumbsAfterChange() {
  HideThumbs1Execute();
  ImageModified = true;
}

void TMainForm1::AdvOfficePager1TabClick(int index) {
  if (index < 0 || index == ActivePagerTab) return;
  ActivePagerTab = index;
  HideThumbs1Execute();
  ClearSidebarSelections1Execute();
}

namespace {
using M = TMainForm1;
const M::TStripRow kStripTable[] = {
    {1, &M::LoadBlackWitheThumbsAction1Execute, nullptr},
    {2, &M::LoadSaturationThumbsAction1Execute, nullptr},
    {3, &M::LoadAdjustTemperatureThumbsAction1Execute, nullptr},
    {4, &M::LoadSharpenThumbsAction1Execute, nullptr},
    {5, &M::LoadEdgeDetectThumbsAction1Execute, nullptr},
    {6, &M::LoadBlurThumbsAction1Execute, nullptr},
    {7, &M::LoadEmbossThumbsAction1Execute, nullptr},
    {8, &M::LoadInnerShadowThumbsAction1Execute, nullptr},
    {9, &M::LoadAdjustTintThumbsAction1Execute, nullptr},
    {10, &M::LoadContrastThumbsAction1Execute, nullptr},
    {11, &M::LoadMotionBlurThumbsAction1Execute, nullptr},
    {12, &M::LoadWaveThumbsAction1Execute, nullptr},
    {13, &M::LoadGammaThumbsAction1Execute, nullptr},
    {14, &M::LoadTileThumbsAction1Execute, nullptr},
    {15, &M::LoadFramesThumbsAction1Execute, &M::AddFrameToPic},
    {16, &M::LoadPageCurlThumbsAction1Execute, &M::AddPageCurlToPic},
    {17, &M::LoadArtisticThumbsAction1Execute, &M::AddArtisticToPage1},
    {18, &M::LoadObjectsThumbsAction1Execute, &M::AddObjectsToPage1},
    {19, &M::LoadTextureThumbsAction1Execute, &M::AddTextureToPage1},
    {20, &M::LoadTonedThumbsAction1Execute, &M::AddTonedToPage1},
    {21, &M::LoadFilmThumbsAction1Execute, &M::AddFilmToPic},
    {22, &M::LoadLightEffectsThumbsAction1Execute, &M::AddLightEffectsToPic},
    {23, &M::LoadMiscEffectsThumbsAction1Execute, &M::AddMiscEffectsToPic},
    {99, &M::LoadAddon1Thumbs, &M::AddAddon1ToPic},
};
}  // namespace

const TMainForm1::TStripRow* TMainForm1::StripRow(int family) {
  for (const TStripRow& row : kStripTable)
    if (row.family == family) return &row;
  return nullptr;
}

void TMainForm1::BuildStripActions() {
  // Each builder and apply action is also a window action, named as the families' tables of
  // strip/stripsteps.h and decor/decorsteps.h name them.
  for (const TStripRow& row : kStripTable) {
    const TStripFamilyInfo* effect = EffectFamily(row.family);
    const TDecorFamily* decoration = DecorFamily(row.family);
    const char* builderName = effect ? effect->builder : decoration->builder;
    auto* build = new QAction(builderName, this);
    build->setObjectName(builderName);
    connect(build, &QAction::triggered, this, row.build);
    if (!row.apply) continue;
    auto* apply = new QAction(decoration->applyAction, this);
    apply->setObjectName(decoration->applyAction);
    connect(apply, &QAction::triggered, this, [this, &row] {
      if ((this->*row.apply)()) ImageModified = true;
    });
  }
  auto* label = new QAction("DisplayOriginalImageAction1", this);
  label->setObjectName("DisplayOriginalImageAction1");
  connect(label, &QAction::triggered, this, &TMainForm1::DisplayOriginalImageAction1Execute);
  connect(ImageMView1, &TImageMView::ImageSelect, this, &TMainForm1::ImageMView1ImageSelect);
  connect(ImageMView1, &TImageMView::MouseWheel, this, &TMainForm1::ImageMView1MouseWheel);
}

void TMainForm1::SetObjectsStyleFlags(std::uint8_t flags) {
  TImageVect& objects = ImageView1->Objects();
  for (int hobj : std::vector<int>(objects.DrawingOrder())) objects.SetObjectStyleFlags(hobj, flags);
}

// ---- building ----

std::unique_ptr<TIEBitmap> TMainForm1::BeginStrip(int family) {
  PreviewFamily = family;
  PreviewApplied = false;
  // A cell of the strip before stays on the picture; it is no longer this strip's to take off.
  stripCellTag_ = 0;
  stripOwnCopy_.reset();
  ImageMView1->Clear();
  ImageMView1->ThumbnailResampleFilter = ThumbResampleFilter;
  ImageMView1->ThumbnailDisplayFilter = ThumbResampleFilter;
  const TIEBitmap* picture = ImageView1->PictureBitmap();
  ImageMView1->SetThumbWidth(StripThumbWidth(picture->Width(), picture->Height(), ImageMView1->ThumbHeight()));
  ImageMView1->InsertImage(0);
  ImageMView1->SetImage(0, *picture);
  auto reduced = std::make_unique<TIEBitmap>(*ImageMView1->ImageBitmap(0));
  ImageMView1->SetSelectedItem(0);
  DisplayOriginalImageAction1Execute();
  return reduced;
}

void TMainForm1::ShowStrip() {
  ImageMView1->SetSelectedItem(0);
  ImageMView1->setVisible(true);
  ImageMView1->setFixedHeight(ThumbStripHeight);
  // The view gets its new room now, so a zoom measured right after sees the strip.
  if (AdvPanel2->layout()) AdvPanel2->layout()->activate();
  ImageMView1->setFocus();
}

void TMainForm1::BuildEffectStrip(int family) {
  const TStripFamilyInfo* info = EffectFamily(family);
  if (!info) return;
  std::unique_ptr<TIEBitmap> reduced = BeginStrip(family);
  if (family == static_cast<int>(TPreviewFamily::Tile)) {
    // Every tile cell is made at the cell's own size from the picture brought to that size.
    const int tw = ImageMView1->ThumbWidth(), th = ImageMView1->ThumbHeight();
    TIEBitmap base;
    try {
      const TIEBitmap* picture = ImageView1->PictureBitmap();
      if (!base.Allocate(tw, th, picture->PixelFormat())) throw std::bad_alloc();
      ResampleBitmap(*picture, base, ThumbResampleFilter);
    } catch (const std::bad_alloc&) {
      base.FreeStorage(true);
    }
    for (int k = 1; k <= info->cells; ++k) {
      ImageMView1->InsertImage(k);
      TIEBitmap cell;
      // The base stays as it is; each cell starts from it, not from an undo of the last.
      if (!base.IsEmpty() && StripTileThumb(base, k + 1, ThumbResampleFilter, cell)) ImageMView1->SetImage(k, cell);
      ImageMView1->SetSelectedItem(k);
    }
  } else {
    for (int k = 1; k <= info->cells; ++k) {
      ImageMView1->InsertImage(k);
      ImageMView1->SetImage(k, *reduced);
      ImageMView1->SetSelectedItem(k);
      StripPreviewStep(ImageMView1->Proc(), family, k);
    }
  }
  ShowStrip();
}

void TMainForm1::LoadBlackWitheThumbsAction1Execute() { BuildEffectStrip(1); }
void TMainForm1::LoadSaturationThumbsAction1Execute() { BuildEffectStrip(2); }
void TMainForm1::LoadAdjustTemperatureThumbsAction1Execute() { BuildEffectStrip(3); }
void TMainForm1::LoadSharpenThumbsAction1Execute() { BuildEffectStrip(4); }
void TMainForm1::LoadEdgeDetectThumbsAction1Execute() { BuildEffectStrip(5); }
void TMainForm1::LoadBlurThumbsAction1Execute() { BuildEffectStrip(6); }
void TMainForm1::LoadEmbossThumbsAction1Execute() { BuildEffectStrip(7); }
void TMainForm1::LoadInnerShadowThumbsAction1Execute() { BuildEffectStrip(8); }
void TMainForm1::LoadAdjustTintThumbsAction1Execute() { BuildEffectStrip(9); }
void TMainForm1::LoadContrastThumbsAction1Execute() { BuildEffectStrip(10); }
void TMainForm1::LoadMotionBlurThumbsAction1Execute() { BuildEffectStrip(11); }
void TMainForm1::LoadWaveThumbsAction1Execute() { BuildEffectStrip(12); }
void TMainForm1::LoadGammaThumbsAction1Execute() { BuildEffectStrip(13); }
void TMainForm1::LoadTileThumbsAction1Execute() { BuildEffectStrip(14); }

void TMainForm1::DisplayOriginalImageAction1Execute() {
  TIEBitmap* cell = ImageMView1->SelectedBitmap();
  if (!cell || cell->IsEmpty()) return;
  if (cell->PixelFormat() != ie24RGB && !cell->SetPixelFormat(ie24RGB)) return;
  QImage canvas = WrapAsQImage(*cell);
  if (canvas.isNull()) return;
  const int tw = ImageMView1->ThumbWidth(), th = ImageMView1->ThumbHeight();
  {
    QPainter p(&canvas);
    // The outline leaves out the right and bottom edge of its rectangle, as the platform's
    // rectangle does: columns 0 .. tw − 2, rows th − 20 .. th − 2, filled white.
    const QRect box(QPoint(0, th - 20), QPoint(tw - 2, th - 2));
    p.fillRect(box, Qt::white);
    p.fillRect(QRect(box.left(), box.top(), box.width(), 1), Qt::black);
    p.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), Qt::black);
    p.fillRect(QRect(box.left(), box.top(), 1, box.height()), Qt::black);
    p.fillRect(QRect(box.right(), box.top(), 1, box.height()), Qt::black);
    // Bold 10 pt Arial at the platform's 96 dots an inch is 13 pixels; Liberation Sans has
    // Arial's metrics.
    QFont font("Liberation Sans");
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics m(font);
    const QString text = "Original";
    const int left = tw / 2 - m.horizontalAdvance(text) / 2;
    p.drawText(QPoint(left, th - 20 + m.ascent()), text);
  }
  ImageMView1->UpdateImage(ImageMView1->SelectedImage());
}

// ---- clicking ----

void TMainForm1::TakeOffStripCell() {
  // Only the entry the previous cell made is undone; where it could keep none (a side below
  // two pixels), the copy taken before it goes back instead.
  if (stripCellTag_ != 0 && ImageProc1.UndoCount() > 0 && ImageProc1.UndoEntryAt(0)->tag == stripCellTag_) {
    ImageProc1.Undo(true);
  } else if (stripOwnCopy_ && ImageProc1.Image()) {
    if (ImageProc1.Image()->AssignFrom(*stripOwnCopy_)) ImageProc1.UpdateAttached();
  }
}

void TMainForm1::ImageMView1ImageSelect(int /*index*/) {
  SetObjectsStyleFlags(0);
  const int family = PreviewFamily;
  const int k = ImageMView1->SelectedImage();
  const TStripFamilyInfo* effect = EffectFamily(family);
  const TStripRow* row = StripRow(family);
  const int cells = effect ? effect->cells : row ? ImageMView1->ImageCount() - 1 : -1;
  // No cell, a cell past the family's, or no strip at all: nothing is applied.
  if (row && k >= 0 && k <= cells) {
    AdvToolBarButton5Click();
    if (PreviewApplied) TakeOffStripCell();
    PreviewApplied = true;
    if (k == 0) {
      PreviewApplied = false;
    } else {
      DisableMouseAction1Execute();
      TIEBitmap* picture = ImageProc1.Image();
      const bool small = picture && (picture->Width() < 2 || picture->Height() < 2);
      stripOwnCopy_ = small ? std::make_unique<TIEBitmap>(*picture) : nullptr;
      const int tag = ++stripTagSerial_;
      ImageProc1.OwnerTag = tag;
      bool applied = false;
      try {
        if (effect) {
          applied = StripApplyStep(ImageProc1, family, k);
        } else {
          SelectedItemIndex = k;
          applied = row->apply && (this->*row->apply)();
        }
      } catch (const std::bad_alloc&) {
        applied = false;
      }
      ImageProc1.OwnerTag = 0;
      ImageProc1.AutoUndo = true;
      EnableMouseAction1Execute();
      if (applied) {
        const bool entry = ImageProc1.UndoCount() > 0 && ImageProc1.UndoEntryAt(0)->tag == tag;
        stripCellTag_ = entry ? tag : 0;
        if (entry) stripOwnCopy_.reset();
        ImageModified = true;
      } else {
        // Refused (memory included): the picture is as it was and carries no cell.
        PreviewApplied = false;
        stripCellTag_ = 0;
        stripOwnCopy_.reset();
      }
    }
  }
  SetObjectsStyleFlags(15);
}

void TMainForm1::StripRedone() {
  if (ImageMView1->isHidden() || stripCellTag_ == 0) return;
  if (ImageProc1.RedoCount() > 0 && ImageProc1.RedoEntryAt(0)->tag == stripCellTag_ && ImageProc1.UndoCount() > 0 &&
      ImageProc1.UndoEntryAt(0)->tag == stripCellTag_)
    PreviewApplied = true;
}

void TMainForm1::ImageMView1MouseWheel(Qt::KeyboardModifiers, int wheelDelta, QPoint, bool*) {
  // A turn without a vertical part is Qt's own sideways scroll; the strip never sends it.
  if (wheelDelta > 0) ImageMView1->ScrollLine(-1);
  else if (wheelDelta < 0) ImageMView1->ScrollLine(1);
}
