#include "imageproc.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "core/bandpool.h"

TImageProc::TImageProc() : ownedImage_(std::make_unique<TIEBitmap>()) { image_ = ownedImage_.get(); }

std::unique_ptr<TImageProc> TImageProc::CreateForBitmap(TIEBitmap* bitmap) {
  auto p = std::make_unique<TImageProc>();
  p->AutoUndo = false;
  p->AttachBitmap(bitmap);
  return p;
}

TImageProc::~TImageProc() {
  if (view_ && callbackHandle_ >= 0) view_->UnregisterChangeCallback(callbackHandle_);
  ClearUndoList();
  ClearRedoList();
}

void TImageProc::SetAttachedImageView(IIEView* view) {
  if (view_ && callbackHandle_ >= 0) view_->UnregisterChangeCallback(callbackHandle_);
  callbackHandle_ = -1;
  view_ = view;
  if (!view) {
    ownedImage_ = std::make_unique<TIEBitmap>();
    image_ = ownedImage_.get();
    return;
  }
  ownedImage_.reset();
  image_ = view->PictureBitmap();
  callbackHandle_ = view->RegisterChangeCallback([this](int kind) { ViewChanged(kind); });
}

void TImageProc::ViewChanged(int kind) {
  if (kind == 0) {
    if (view_) image_ = view_->PictureBitmap();
    return;
  }
  // The view goes away: forget it without touching its bitmap again.
  view_ = nullptr;
  callbackHandle_ = -1;
  ownedImage_ = std::make_unique<TIEBitmap>();
  image_ = ownedImage_.get();
}

void TImageProc::AttachBitmap(TIEBitmap* bitmap) {
  // Nothing while a view is attached changes nothing, the change callback included: without
  // it the view's end would go unseen and the next operation would read freed memory.
  if (!bitmap && view_) return;
  if (view_ && callbackHandle_ >= 0) view_->UnregisterChangeCallback(callbackHandle_);
  callbackHandle_ = -1;
  ownedImage_.reset();
  image_ = bitmap;
  if (bitmap) view_ = nullptr;
  if (!image_) {
    ownedImage_ = std::make_unique<TIEBitmap>();
    image_ = ownedImage_.get();
  }
}

TColor TImageProc::Background() const { return view_ ? view_->BackgroundColor() : background_; }

void TImageProc::SetBackground(TColor c) {
  if (view_) view_->SetBackgroundColor(c);
  else background_ = c;
}

bool TImageProc::CheckImageFormat(TIEPixelKindSet allowed) {
  if (!image_) return false;
  return image_->ChangePixelFormat(allowed, AutoConvertFormat);
}

bool TImageProc::SelectionRect(int& x1, int& y1, int& x2, int& y2, std::vector<TIEPoint>& polygon, TIEMask*& mask) {
  x1 = 0;
  y1 = 0;
  x2 = image_ ? image_->Width() : 0;
  y2 = image_ ? image_->Height() : 0;
  mask = nullptr;
  polygon.clear();
  if (!view_) return false;
  mask = view_->SelectionMask();
  if (!view_->HasSelection() || !mask) return false;
  if (!mask->IsEmpty()) {
    x1 = mask->X1();
    y1 = mask->Y1();
    x2 = mask->X2() + 1;
    y2 = mask->Y2() + 1;
  }
  polygon = view_->SelectionPolygon();
  return true;
}

namespace {

// Puts saved back into picture: in place when the two still have the same size and kind (the
// picture keeps its storage), else by taking saved's pixels over. No memory is needed.
void PutBack(TIEBitmap& picture, TIEBitmap& saved, bool full) {
  const bool sameShape = picture.Width() == saved.Width() && picture.Height() == saved.Height() &&
                         picture.PixelFormat() == saved.PixelFormat() && !picture.IsEmpty();
  const TIEBitmap* savedAlpha = saved.AlphaChannelIfAny();
  const TIEBitmap* alpha = picture.AlphaChannelIfAny();
  const bool alphaFits = !savedAlpha || (alpha && alpha->Width() == savedAlpha->Width() &&
                                         alpha->Height() == savedAlpha->Height() &&
                                         alpha->PixelFormat() == savedAlpha->PixelFormat());
  if (sameShape && alphaFits) {
    const std::size_t n = static_cast<std::size_t>(picture.RowLength());
    for (int y = 0; y < picture.Height(); ++y) std::memcpy(picture.RowAddress(y), saved.RowAddress(y), n);
    if (picture.PaletteData() && saved.PaletteData())
      std::memcpy(picture.PaletteData(), saved.PaletteData(), sizeof(TColorBGR) * 256);
    if (savedAlpha) {
      TIEBitmap* a = picture.AlphaChannelIfAny();
      const std::size_t an = static_cast<std::size_t>(a->RowLength());
      for (int y = 0; y < a->Height(); ++y) std::memcpy(a->RowAddress(y), savedAlpha->RowAddress(y), an);
      a->SetFull(savedAlpha->Full());
    } else {
      picture.RemoveAlphaChannel();
    }
  } else {
    saved.MoveTo(picture);
  }
  picture.SetFull(full);
}

}  // namespace

bool TImageProc::FrameKind(TIEPixelKindSet allowed, std::unique_ptr<TIEBitmap>& before) {
  if (allowed.IsEmpty() || allowed.Contains(image_->PixelFormat())) return true;
  if (!AutoConvertFormat) return false;
  auto kept = std::make_unique<TIEBitmap>();
  if (!image_->ChangePixelFormat(allowed, true, kept.get())) return false;
  before = std::move(kept);
  return true;
}

bool TImageProc::StageUndo(TIEFrame& frame, const std::string& caption) {
  if (!AutoUndo || undoLimit_ == 0 || image_->Width() < 2 || image_->Height() < 2) return true;
  frame.undoAsked_ = true;
  TIEUndoEntry e;
  if (!MakeSnapshot(ieuImage, e)) return false;
  e.caption = caption;
  frame.undo_ = std::move(e);
  return true;
}

void TImageProc::KeepUndo(TIEFrame& frame) {
  if (!frame.undoAsked_) return;
  if (frame.undo_) {
    PushUndoStep(std::move(*frame.undo_));
    frame.undo_.reset();
  }
  if (OnSaveUndo) OnSaveUndo(this, ieuImage);
}

bool TImageProc::MakeWorkCopy(TIEFrame& frame) {
  TIEMask* mask = frame.mask_;
  // The box is clipped to the picture: a mask larger than the picture (or a box reaching
  // past it) must not make the copy larger than what it copies.
  const int x1 = mask->X1(), y1 = mask->Y1();
  const int x2 = std::min(mask->X2(), image_->Width() - 1), y2 = std::min(mask->Y2(), image_->Height() - 1);
  if (x2 < x1 || y2 < y1) return false;
  auto w = std::make_unique<TIEBitmap>();
  if (!w->Allocate(x2 - x1 + 1, y2 - y1 + 1, image_->PixelFormat())) return false;
  if (image_->PixelFormat() == ie8p) std::copy_n(image_->PaletteData(), 256, w->PaletteData());
  image_->CopyArea(*w, x1, y1, 0, 0, w->Width(), w->Height());
  if (const TIEBitmap* ia = image_->AlphaChannelIfAny()) {
    // The copy keeps its fresh Full mark: only a routine that writes alpha clears it, and
    // only then is the alpha merged back.
    TIEBitmap* wa = w->AlphaBitmap();
    if (!wa || wa->IsEmpty()) return false;
    ia->CopyArea(*wa, x1, y1, 0, 0, w->Width(), w->Height());
  }
  frame.copy_ = std::move(w);
  frame.work_ = frame.copy_.get();
  frame.x1_ = 0;
  frame.y1_ = 0;
  frame.x2_ = frame.work_->Width();
  frame.y2_ = frame.work_->Height();
  return true;
}

std::optional<TIEFrame> TImageProc::BeginProcessing(TIEFrameKinds kinds, const std::string& caption) {
  if (!image_ || image_->IsEmpty()) return std::nullopt;
  TIEFrame frame;
  try {
    int x1, y1, x2, y2;
    std::vector<TIEPoint> polygon;
    TIEMask* mask = nullptr;
    const bool selected = SelectionRect(x1, y1, x2, y2, polygon, mask) && mask && !mask->IsEmpty();
    // Refuse before the undo copy is taken, so a refused kind costs no history; the copy
    // still comes before any conversion and keeps the picture's own kind.
    TIEPixelKindSet allowed = kinds.allowed;
    if (kinds.recoloursPalette && selected && image_->PixelFormat() == ie8p) allowed = {ie24RGB};
    if (!allowed.IsEmpty() && !allowed.Contains(image_->PixelFormat()) && !AutoConvertFormat) return std::nullopt;
    frame.fullBefore_ = image_->Full();
    if (!StageUndo(frame, caption) || !FrameKind(allowed, frame.before_)) return std::nullopt;
    if (selected) {
      frame.mask_ = mask;
      if (!MakeWorkCopy(frame)) {
        AbandonFrame(frame);
        return std::nullopt;
      }
    } else {
      frame.WorkOnPicture(*image_);
    }
  } catch (const std::bad_alloc&) {
    AbandonFrame(frame);
    return std::nullopt;
  }
  return frame;
}

void TImageProc::EndProcessing(TIEFrame& frame) {
  if (frame.copy_) {
    frame.pictureTouched_ = true;
    const TIEMask& mask = *frame.mask_;
    TIEBitmap& work = *frame.copy_;
    mask.CopyThroughMask(*image_, work, false, true, false);
    TIEBitmap* wa = work.AlphaChannelIfAny();
    if (wa && !wa->Full()) {
      TIEBitmap* ia = image_->AlphaBitmap();
      if (!ia) throw std::bad_alloc();
      mask.CopyThroughMask(*ia, *wa, false, true, false);
      ia->SetFull(false);
    }
    frame.copy_.reset();
    frame.work_ = image_;
  }
  EndDirect(frame);
}

std::optional<TIEFrame> TImageProc::BeginDirect(TIEFrameKinds kinds, const std::string& caption) {
  if (!image_ || image_->IsEmpty()) return std::nullopt;
  TIEFrame frame;
  try {
    frame.fullBefore_ = image_->Full();
    if (!FrameKind(kinds.allowed, frame.before_)) return std::nullopt;
    // The undo copy holds the converted picture.
    if (!StageUndo(frame, caption)) {
      AbandonFrame(frame);
      return std::nullopt;
    }
    frame.WorkOnPicture(*image_);
  } catch (const std::bad_alloc&) {
    AbandonFrame(frame);
    return std::nullopt;
  }
  return frame;
}

void TImageProc::EndDirect(TIEFrame& frame) {
  frame.before_.reset();
  KeepUndo(frame);
  UpdateAttached();
}

void TImageProc::AbandonFrame(TIEFrame& frame) {
  frame.copy_.reset();
  frame.work_ = nullptr;
  if (frame.before_) {
    PutBack(*image_, *frame.before_, frame.fullBefore_);
  } else if (frame.pictureTouched_ && frame.undo_ && frame.undo_->image) {
    PutBack(*image_, *frame.undo_->image, frame.fullBefore_);
  }
  frame.before_.reset();
  frame.undo_.reset();
}

void TImageProc::UpdateAttached() {
  if (view_) {
    view_->RefreshView();
    view_->PictureChanged();
  }
}

void TImageProc::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

// ---- undo and redo ----

namespace {

bool SameLayout(const TIEBitmap& a, const TIEBitmap& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() && a.PixelFormat() == b.PixelFormat() &&
         a.RowLength() == b.RowLength() && !a.IsEmpty();
}

void CopyRows(TIEBitmap& target, const TIEBitmap& saved) {
  const std::size_t n = static_cast<std::size_t>(target.RowLength());
  ParallelRows(target.Height(), 64, [&](int first, int end, TIEBandRows&) {
    for (int y = first; y < end; ++y) std::memcpy(target.RowAddress(y), saved.RowAddress(y), n);
  });
}

// What AssignFrom(saved) gives, written over target's own storage when it has saved's layout
// (and its alpha channel, when saved has one, too): new pages would cost the kernel's clearing
// of every one of them before the copy. False, with target untouched, when it has another shape.
bool CopyOverSameLayout(TIEBitmap& target, const TIEBitmap& saved) {
  const TIEBitmap* savedAlpha = saved.AlphaChannelIfAny();
  const TIEBitmap* alpha = target.AlphaChannelIfAny();
  if (!SameLayout(target, saved) || (savedAlpha && (!alpha || !SameLayout(*alpha, *savedAlpha)))) return false;
  CopyRows(target, saved);
  if (target.PaletteData() && saved.PaletteData())
    std::memcpy(target.PaletteData(), saved.PaletteData(), sizeof(TColorBGR) * 256);
  target.SetBWConversionMode(saved.BWConversionMode());
  target.SetRenderAdjust(saved.RenderAdjust());
  if (savedAlpha) {
    TIEBitmap* a = target.AlphaChannelIfAny();
    CopyRows(*a, *savedAlpha);
    a->SetBWConversionMode(savedAlpha->BWConversionMode());
    a->SetRenderAdjust(savedAlpha->RenderAdjust());
    a->SetFull(false);
  } else {
    target.RemoveAlphaChannel();
  }
  target.SetFull(false);
  return true;
}

}  // namespace

bool TImageProc::MakeSnapshot(TIEUndoSource source, TIEUndoEntry& entry) {
  // A snapshot that cannot be had is not made; whatever it was to replace stays.
  try {
    return MakeSnapshotOf(source, entry);
  } catch (const std::bad_alloc&) {
    entry = TIEUndoEntry{};
    return false;
  }
}

bool TImageProc::MakeSnapshotOf(TIEUndoSource source, TIEUndoEntry& entry) {
  entry.source = source;
  entry.tag = OwnerTag;
  switch (source) {
    case ieuImage: {
      if (image_->Width() < 2 || image_->Height() < 2) return false;
      auto copy = std::make_unique<TIEBitmap>();
      copy->SetMemoryThreshold(0);  // to a temporary file whenever one can be made
      copy->SetLocation(ieInTempFile);
      // A copy that cannot be had is no snapshot: pushing it would evict a good entry and
      // let Undo empty the picture.
      if (!copy->AssignFrom(*image_) || copy->IsEmpty()) return false;
      entry.layerIndex = view_ ? view_->CurrentLayer() : -1;
      entry.image = std::move(copy);
      return true;
    }
    case ieuSelection: {
      if (!view_) return false;
      std::ostringstream s;
      if (!view_->SaveSelection(s)) return false;
      entry.stream = s.str();
      return true;
    }
    case ieuObject: {
      if (!view_ || !view_->IsObjectView()) return false;
      std::ostringstream s;
      if (!view_->SaveObjects(s)) return false;
      entry.stream = s.str();
      return true;
    }
    case ieuLayer:
    case ieuFullLayer: {
      if (!view_) return false;
      std::ostringstream s;
      if (!view_->SaveLayers(s, source == ieuFullLayer)) return false;
      entry.stream = s.str();
      return true;
    }
    case ieuObjectsAndLayers: {
      if (!view_) return false;
      std::ostringstream s;
      if (!view_->SaveObjectsAndLayers(s)) return false;
      entry.stream = s.str();
      return true;
    }
    default: return false;
  }
}

bool TImageProc::Push(EntryList& list, TIEUndoEntry entry) {
  list.reserve(list.size() + 1);  // may fail: nothing has changed yet
  while (!list.empty() && static_cast<int>(list.size()) >= undoLimit_) list.erase(list.begin());
  list.push_back(std::move(entry));
  return true;
}

void TImageProc::PushUndoStep(TIEUndoEntry&& entry) {
  // The list's room first, so that nothing below can fail with the history half changed.
  undo_.reserve(undo_.size() + 1);
  // A new step makes the redo history stale: keeping it would let Redo bring back an older
  // picture over the new result.
  ClearRedoList();
  Push(undo_, std::move(entry));
}

bool TImageProc::SaveUndoImpl(TIEUndoSource source) {
  if (undoLimit_ == 0) return false;
  if (source == ieuImage && !CheckImageFormat({})) return false;
  TIEUndoEntry e;
  bool made = MakeSnapshot(source, e);
  if (made) {
    try {
      PushUndoStep(std::move(e));
    } catch (const std::bad_alloc&) {
      made = false;  // no room in the list: the history stays as it was
    }
  }
  if (OnSaveUndo) OnSaveUndo(this, source);
  return made;
}

bool TImageProc::SaveRedoImpl(TIEUndoSource source) {
  if (undoLimit_ == 0) return false;
  if (source == ieuImage && !CheckImageFormat({})) return false;
  TIEUndoEntry e;
  if (!MakeSnapshot(source, e)) return false;
  try {
    Push(redo_, std::move(e));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool TImageProc::SaveUndo(TIEUndoSource source) { return SaveUndoImpl(source); }

void TImageProc::SaveRedo(TIEUndoSource source) { SaveRedoImpl(source); }

// Only an entry that the call itself pushed takes the caption, never an older one.
void TImageProc::SaveUndoWithCaption(const std::string& caption, TIEUndoSource source) {
  if (!CheckImageFormat({}) || image_->Width() < 2 || image_->Height() < 2) return;
  if (SaveUndoImpl(source)) undo_.back().caption = caption;
}

void TImageProc::SaveRedoWithCaption(const std::string& caption, TIEUndoSource source) {
  if (!CheckImageFormat({}) || image_->Width() < 2 || image_->Height() < 2) return;
  if (SaveRedoImpl(source)) redo_.back().caption = caption;
}

void TImageProc::SetUndoCaption(int index, const std::string& caption) {
  if (index < 0 || index >= UndoCount()) return;
  undo_[undo_.size() - 1 - static_cast<std::size_t>(index)].caption = caption;
}

void TImageProc::SetRedoCaption(int index, const std::string& caption) {
  if (index < 0 || index >= RedoCount()) return;
  redo_[redo_.size() - 1 - static_cast<std::size_t>(index)].caption = caption;
}

std::string TImageProc::UndoCaptionAt(int index) const {
  const TIEUndoEntry* e = UndoEntryAt(index);
  return e ? e->caption : std::string();
}

std::string TImageProc::RedoCaptionAt(int index) const {
  const TIEUndoEntry* e = RedoEntryAt(index);
  return e ? e->caption : std::string();
}

const TIEUndoEntry* TImageProc::UndoEntryAt(int index) const {
  if (index < 0 || index >= UndoCount()) return nullptr;
  return &undo_[undo_.size() - 1 - static_cast<std::size_t>(index)];
}

const TIEUndoEntry* TImageProc::RedoEntryAt(int index) const {
  if (index < 0 || index >= RedoCount()) return nullptr;
  return &redo_[redo_.size() - 1 - static_cast<std::size_t>(index)];
}

void TImageProc::DropNewestUndo() {
  if (!undo_.empty()) undo_.pop_back();
}

void TImageProc::DropNewestRedo() {
  if (!redo_.empty()) redo_.pop_back();
}

void TImageProc::ClearUndoList() { undo_.clear(); }
void TImageProc::ClearRedoList() { redo_.clear(); }

TIEUndoSource TImageProc::UndoSourceAt(int listPosition) const {
  if (listPosition < 0 || listPosition >= UndoCount()) return ieuUnknown;
  return undo_[static_cast<std::size_t>(listPosition)].source;
}

void TImageProc::DeleteUndoEntry(int index) {
  if (index < 0 || index >= UndoCount()) return;
  undo_.erase(undo_.begin() + static_cast<std::ptrdiff_t>(undo_.size() - 1 - static_cast<std::size_t>(index)));
}

int TImageProc::RestoredLayer(const TIEUndoEntry& entry) const {
  return std::max(0, std::min(entry.layerIndex, view_->LayerCount() - 1));
}

void TImageProc::Restore(TIEUndoEntry& entry, bool undo, bool overStorage) {
  if (OnRestore) {
    bool handled = false;
    OnRestore(this, undo, entry.source, entry, entry.tag, handled);
    if (handled) return;
  }
  switch (entry.source) {
    case ieuImage: {
      if (!entry.image) return;
      if (view_ && entry.layerIndex >= 0) {
        if (TIEBitmap* layer = view_->LayerBitmap(RestoredLayer(entry)); layer && !(overStorage && CopyOverSameLayout(*layer, *entry.image)))
          layer->AssignFrom(*entry.image);
      } else if (!(overStorage && CopyOverSameLayout(*image_, *entry.image))) {
        image_->AssignFrom(*entry.image);
      }
      UpdateAttached();
      break;
    }
    case ieuSelection: {
      if (!view_) return;
      std::istringstream s(entry.stream);
      view_->LoadSelection(s);
      break;
    }
    case ieuObject: {
      if (!view_ || !view_->IsObjectView()) return;
      std::istringstream s(entry.stream);
      view_->LoadObjects(s);
      break;
    }
    case ieuLayer:
    case ieuFullLayer: {
      if (!view_) return;
      const std::string& data = entry.stream;
      std::size_t pos = 0;
      while (pos + 20 <= data.size()) {
        std::uint32_t len = 0;
        for (int i = 0; i < 4; ++i) len |= std::uint32_t(static_cast<std::uint8_t>(data[pos + i])) << (8 * i);
        if (len < 20 || pos + len > data.size()) break;  // a damaged record ends the restore
        const auto* id = reinterpret_cast<const std::uint8_t*>(data.data() + pos + 4);
        std::istringstream rec(data.substr(pos + 20, len - 20));
        view_->LoadLayerRecord(id, rec, len - 20);
        pos += len;
      }
      UpdateAttached();
      break;
    }
    case ieuObjectsAndLayers: {
      if (!view_) return;
      std::istringstream s(entry.stream);
      view_->LoadObjectsAndLayers(s);
      break;
    }
    default: break;
  }
}

void TImageProc::UndoEntry(int index, bool saveRedo) {
  if (!CheckImageFormat({})) return;
  if (index < 0 || index >= UndoCount()) return;
  const std::size_t pos = undo_.size() - 1 - static_cast<std::size_t>(index);
  const TIEUndoSource source = undo_[pos].source;
  const int tag = undo_[pos].tag;
  if (saveRedo && source == ieuImage && UndoTakingPictureForRedo(undo_[pos])) return;
  bool overStorage = true;
  if (saveRedo) {
    if (SaveRedoImpl(source)) redo_.back().tag = tag;
    // Without its redo copy the picture goes only where new storage can be had for it, as
    // ever: over its own storage it would be gone with no way back.
    else overStorage = false;
  }
  Restore(undo_[pos], true, overStorage);
}

bool TImageProc::UndoTakingPictureForRedo(TIEUndoEntry& entry) {
  // Only where the copy goes back into the picture itself: a handler may restore elsewhere,
  // and so does a layer other than the picture. A copy that fits the picture goes over its
  // storage more cheaply than new storage can be had.
  TIEBitmap* saved = entry.image.get();
  if (OnRestore || !saved || undoLimit_ == 0) return false;
  if (view_ && entry.layerIndex >= 0 && view_->LayerBitmap(RestoredLayer(entry)) != image_) return false;
  if (image_->Width() < 2 || image_->Height() < 2 || SameLayout(*image_, *saved)) return false;
  try {
    redo_.reserve(redo_.size() + 1);
    TIEUndoEntry redo;
    redo.source = ieuImage;
    redo.tag = entry.tag;
    redo.layerIndex = view_ ? view_->CurrentLayer() : -1;
    redo.image = std::make_unique<TIEBitmap>();
    redo.image->SetMemoryThreshold(0);
    redo.image->SetLocation(ieInTempFile);
    // The picture that Undo replaces is the redo step as it is, its storage taken over
    // instead of copied: only the restored picture needs new pages.
    image_->MoveTo(*redo.image);
    if (!image_->AssignFrom(*saved)) {
      redo.image->MoveTo(*image_);
      return false;
    }
    redo.image->SetGreyRange(0, 0);  // the grey window is the picture's own, never a copy's
    redo.image->SetFull(false);
    Push(redo_, std::move(redo));
  } catch (const std::bad_alloc&) {
    return false;
  }
  UpdateAttached();
  return true;
}

void TImageProc::RedoEntry(int index) {
  if (!CheckImageFormat({})) return;
  if (index < 0 || index >= RedoCount()) return;
  Restore(redo_[redo_.size() - 1 - static_cast<std::size_t>(index)], false);
}
