/*
 * Keeps the overlay objects' records and the pictures they show. records_ holds one record per
 * handle, drawingOrder_ the handles from bottom to top, and selection_ the selected handles.
 * Handle -1 names the template record that new objects copy, and -2 names the last handle. A
 * removed object's slot is emptied but kept, so later handles keep their numbers. Pictures live in
 * stored_ with use counts and are shared between records with identical bitmaps when ShareBitmaps
 * is on; most setters go through Change, which looks the record up, applies the edit and refreshes
 * unless the template was edited.
 */
#include "objects/imagevect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "text/textmath.h"

// The hook that reads a picture file; LoadObjectPicture fails while it is unset.
std::function<std::unique_ptr<TIEBitmap>(const std::string&)> TImageVect::PictureLoader;

void TIELogFont::SetFaceName(const std::string& name) {
  // The name stops at its first NUL or after kFaceSize - 1 characters, whichever comes first.
  const std::size_t end = std::min(name.find('\0'), kFaceSize - 1);
  FaceName = name.substr(0, end);
}

// Corners are inclusive and may be reversed: Left 0 with Right 63 gives 64, as does Left 63 with
// Right 0. The difference is taken in 64 bits.
int TVectObjectRecord::GetWidth() const { return int(std::abs(std::int64_t(Right) - Left) + 1); }
int TVectObjectRecord::GetHeight() const { return int(std::abs(std::int64_t(Bottom) - Top) + 1); }

void SetTemplateDefaults(TVectObjectRecord& r) {
  // Every plain value is reset first, so fields not set below get their default.
  static_cast<TVectObjectPlain&>(r) = TVectObjectPlain{};
  r.Left = 0, r.Top = 0, r.Right = 63, r.Bottom = 63;
  r.Kind = okNone;
  r.Transparency = 255;
  r.ShapeWidth = 10, r.ShapeHeight = 20;
  r.LabelBrushColor = clWhite;
  r.LabelBrushStyle = bsSolid;
  r.LabelPosition = 1;
  r.LabelBorder = 1;
  r.PenColor = clWindowText;  // the canvas font's colour
  r.PenStyle = psSolid;
  r.PenWidth = 1;
  r.BrushColor = clWhite;
  r.BrushStyle = bsClear;
  r.ArcBegin = 0, r.ArcEnd = std::numbers::pi;
  r.UniformFont = true;
  r.CharAngle = -10;
  r.TextEditable = true;
  r.BorderColor = clWhite;
  r.BorderStyle = psSolid;
  r.TextBackStyle = bsSolid;
  r.StyleFlags = ievsSelectable | ievsMoveable | ievsSizeable | ievsVisible;
  r.RulerStyle = 2;
  TIELogFont f;
  f.SetFaceName("Arial");
  r.Font = f;
  r.SoftShadow = std::make_unique<TIEVSoftShadow>();
}

// ---------------------------------------------------------------------------------------------

TImageVect::TImageVect() {
  SetTemplateDefaults(template_);
  template_.MeasureUnit = MUnit;
  // The template starts with the error icon as its picture. SetObjectPicture keeps its own copy or
  // a shared one, so the local icon can go.
  auto icon = ErrorIcon(64, 64);
  SetObjectPicture(-1, icon.get());
}

TImageVect::~TImageVect() = default;

std::unique_ptr<TIEBitmap> TImageVect::ErrorIcon(int width, int height) {
  // A red disc with a white cross on white, scaled to the size asked for.
  auto b = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
  // For 64 by 64: centre 31.5, disc radius about 30.1, arm about 16.5 and bar half-width about 4.2
  // pixels.
  const double r = std::min(width, height) * 0.47, arm = r * 0.55, half = std::max(1.0, r * 0.14);
  for (int y = 0; y < height; ++y) {
    TColorBGR* row = b->Row<TColorBGR>(y);
    for (int x = 0; x < width; ++x) {
      const double dx = x - cx, dy = y - cy;
      TColorBGR c = MakeRGB(255, 255, 255);
      if (dx * dx + dy * dy <= r * r) {
        c = MakeRGB(204, 0, 0);
        // |dx - dy| and |dx + dy| divided by sqrt 2 are the distances from the two diagonals, so
        // each bar is 2 * half wide and is cut off at arm.
        const bool onCross = (std::abs(dx - dy) <= half * std::numbers::sqrt2 ||
                              std::abs(dx + dy) <= half * std::numbers::sqrt2) &&
                             std::abs(dx) <= arm && std::abs(dy) <= arm;
        if (onCross) c = MakeRGB(255, 255, 255);
      }
      row[x] = c;
    }
  }
  return b;
}

int TImageVect::ResolveHandle(int hobj) const {
  // -2 means the last handle, which may be an emptied slot; with no records it becomes -3, which
  // no lookup accepts.
  if (hobj == -2) return records_.empty() ? -3 : RecordCount() - 1;
  return hobj;
}

TVectObjectRecord* TImageVect::ObjectRecord(int hobj) {
  if (hobj == -1) return &template_;
  hobj = ResolveHandle(hobj);
  if (hobj < 0 || hobj >= RecordCount()) return nullptr;
  // An emptied slot holds no record, so a removed object gives null here.
  return records_[std::size_t(hobj)].get();
}

template <class F>
void TImageVect::Change(int hobj, F&& f) {
  TVectObjectRecord* r = ObjectRecord(hobj);
  if (!r) return;
  f(*r);
  // The template is not drawn, so editing it needs no repaint.
  if (hobj != -1) Refresh();
}

// ---- adding -----------------------------------------------------------------------------------

int TImageVect::AddObjectFromTemplate() {
  const int h = AddObjectFromRecord(template_);
  // Unlike AddObjectFromRecord, this repaints.
  Refresh();
  return h;
}

int TImageVect::AddObjectFromRecord(const TVectObjectRecord& t) {
  // The lists grow in steps of 512; the records are held apart, so a step never moves one.
  if (drawingOrder_.size() % 512 == 0) drawingOrder_.reserve(drawingOrder_.size() + 512 + 10);
  if (records_.size() % 512 == 0) records_.reserve(records_.size() + 512 + 10);
  auto rec = std::make_unique<TVectObjectRecord>();
  TVectObjectRecord& r = *rec;
  // Picture is cleared before binding, so the copied index is never held without its use count
  // being raised.
  static_cast<TVectObjectPlain&>(r) = t;  // the plain values whole; the owned blocks follow by kind
  r.Picture = -1;
  const int handle = RecordCount();
  records_.push_back(std::move(rec));
  drawingOrder_.push_back(handle);

  // Every record owns a soft shadow: a copy of the source's, or a default one.
  r.SoftShadow = std::make_unique<TIEVSoftShadow>(t.SoftShadow ? *t.SoftShadow : TIEVSoftShadow{});
  if (r.Kind == okExtendedObject && t.ExtendedObject) r.ExtendedObject = t.ExtendedObject->Clone(&r);
  // Pictures are bound only for bitmaps and for memos with a picture behind the text; other kinds
  // keep no picture.
  if (r.Kind == okBitmap || (r.Kind == okMemo && r.PictureBehindText)) BindStoredBitmap(r, t.Picture);

  switch (r.Kind) {
    case okText:
    case okLineLabel:
    case okExtendedObject:
      // Text kinds always get a text, empty when the source has none. Memos copy text and font
      // only when present, and their character formats only when both parts are.
      r.Text = t.Text ? *t.Text : std::string();
      if (t.Font) r.Font = t.Font;
      r.PathPoints = t.PathPoints;
      break;
    case okMemo:
      if (t.Text) r.Text = t.Text;
      if (t.Font) r.Font = t.Font;
      if (t.CharFormatIndex && t.CharFormats) {
        r.CharFormatIndex = t.CharFormatIndex;
        r.CharFormats = t.CharFormats;
      }
      break;
    case okRuler:
    case okAngle:
      if (t.Font) r.Font = t.Font;
      break;
    default: break;
  }
  r.Text2 = t.Text2 ? *t.Text2 : std::string();

  // Line-like kinds keep their corner order, which tells the start from the end. Every other kind
  // is normalised so that Left <= Right and Top <= Bottom.
  if (r.Kind != okLine && r.Kind != okRuler && r.Kind != okPolyLine && r.Kind != okLineLabel) {
    if (r.Left > r.Right) std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  }
  if (r.Kind == okPolyLine) {
    r.Points = t.Points;
    // Capacity starts at the point count, and AddPolylinePoint grows it from there.
    r.PointCapacity = t.PointCount();
    r.PointsBounds = t.PointsBounds;
  } else {
    r.PointCapacity = 0;
    std::copy(std::begin(t.AnglePoints), std::end(t.AnglePoints), std::begin(r.AnglePoints));
  }
  return handle;
}

// ---- releasing --------------------------------------------------------------------------------

void TImageVect::ReleaseObjectText(TVectObjectRecord& r) {
  r.Text.reset();
  r.CharFormatIndex.reset();
  r.CharFormats.reset();
}

void TImageVect::ReleaseObjectRecord(TVectObjectRecord& r) {
  // The picture's use count drops first; the slot frees its bitmap only when the count reaches
  // zero.
  ReleaseStoredBitmap(r);
  r.Picture = -1;
  r.Text2.reset();
  r.Font.reset();
  ReleaseObjectText(r);
  r.PathPoints.clear();
  r.Points.clear();
  r.PointCapacity = 0;
  r.ScreenPoints.clear();
  r.SoftShadow.reset();
  r.ExtendedObject.reset();
  r.UserData.clear();
}

void TImageVect::RemoveFromDrawingOrder(int hobj) {
  auto it = std::find(drawingOrder_.begin(), drawingOrder_.end(), hobj);
  if (it != drawingOrder_.end()) drawingOrder_.erase(it);
}

void TImageVect::BringObjectToTop(int hobj) {
  hobj = ResolveHandle(hobj);
  auto it = std::find(drawingOrder_.begin(), drawingOrder_.end(), hobj);
  if (it == drawingOrder_.end()) return;
  // Moves the handle to the end, which is drawn last: order 3, 5, 7 with 3 brought up becomes 5,
  // 7, 3.
  std::rotate(it, it + 1, drawingOrder_.end());
  Refresh();
}

void TImageVect::SendObjectToBottom(int hobj) {
  hobj = ResolveHandle(hobj);
  auto it = std::find(drawingOrder_.begin(), drawingOrder_.end(), hobj);
  if (it == drawingOrder_.end()) return;
  // Moves the handle to the front: order 3, 5, 7 with 7 sent down becomes 7, 3, 5.
  std::rotate(drawingOrder_.begin(), it, it + 1);
  Refresh();
}

void TImageVect::ReleaseAllObjectRecords() {
  // Only handles in the drawing order are released; the record slots stay until DropAllRecords
  // clears them.
  for (int h : drawingOrder_)
    if (TVectObjectRecord* r = ObjectRecord(h)) ReleaseObjectRecord(*r);
  drawingOrder_.clear();
}

void TImageVect::RemoveObject(int hobj) {
  hobj = ResolveHandle(hobj);
  // The handle must resolve to 0 or more, so the template cannot be removed.
  TVectObjectRecord* r = hobj >= 0 ? ObjectRecord(hobj) : nullptr;
  if (!r) return;
  if (EditedObject == hobj) EndTextEdit();
  selection_.erase(std::remove(selection_.begin(), selection_.end(), hobj), selection_.end());
  RemoveFromDrawingOrder(hobj);
  ReleaseObjectRecord(*r);
  // The slot is emptied but kept, so the other handles stay valid.
  records_[std::size_t(hobj)].reset();
  if (std::size_t(hobj) < stretch_.size()) stretch_[std::size_t(hobj)] = StretchCache{};
  if (OnObjectsChanged) OnObjectsChanged();
  Refresh();
}

void TImageVect::EndTextEdit() {
  // The hook runs while EditedObject still names the object.
  if (OnEndTextEdit) OnEndTextEdit();
  EditedObject = -1;
}

void TImageVect::DropAllRecords() {
  if (EditedObject != -1) EndTextEdit();
  ReleaseAllObjectRecords();
  selection_.clear();
  records_.clear();
  DropPictureCaches();
}

void TImageVect::DeleteAllObjects() {
  DropAllRecords();
  std::unique_ptr<TIEBitmap> kept;
  // The template's picture is taken out before the list is cleared and stored again afterwards.
  // Picture is reset first, so nothing refers into the cleared list.
  if (template_.Picture >= 0 && template_.Picture < StoredBitmapCount())
    kept = std::move(stored_[std::size_t(template_.Picture)].bitmap);
  stored_.clear();
  template_.Picture = -1;
  if (kept) SetObjectPicture(-1, kept.get());
  if (OnObjectsChanged) OnObjectsChanged();
  Refresh();
}

// ---- accessors --------------------------------------------------------------------------------

void TImageVect::EnsureObjectFont(TVectObjectRecord& r) {
  // A missing font is copied from the template, or is a default one when the template has none.
  if (!r.Font) r.Font = template_.Font ? *template_.Font : TIELogFont{};
}

void TImageVect::SetObjectKind(int hobj, TVectObjectKind kind) {
  Change(hobj, [&](TVectObjectRecord& r) {
    r.Kind = kind;
    // Text kinds get a font and at least an empty text; rulers, angles and memos get only a font.
    if (kind == okText || kind == okLineLabel || kind == okExtendedObject) {
      EnsureObjectFont(r);
      if (!r.Text) r.Text = std::string();
    } else if (kind == okRuler || kind == okAngle || kind == okMemo) {
      EnsureObjectFont(r);
    }
  });
}

void TImageVect::SetObjectRect(int hobj, int left, int top, int right, int bottom) {
  Change(hobj, [&](TVectObjectRecord& r) { r.Left = left, r.Top = top, r.Right = right, r.Bottom = bottom; });
}
// The far edge follows in 64 bits and stops at the end of the int range.
void TImageVect::SetObjectLeft(int hobj, int x) {
  // Moves the box and keeps its width: Left 10 with Right 40, moved to 100, gives Right 130.
  Change(hobj, [&](TVectObjectRecord& r) { r.Right = textmath::Sat(std::int64_t(r.Right) + x - r.Left), r.Left = x; });
}
void TImageVect::SetObjectTop(int hobj, int y) {
  Change(hobj, [&](TVectObjectRecord& r) { r.Bottom = textmath::Sat(std::int64_t(r.Bottom) + y - r.Top), r.Top = y; });
}
void TImageVect::SetObjectWidth(int hobj, int w) {
  // Inclusive: width 64 at Left 0 gives Right 63.
  Change(hobj, [&](TVectObjectRecord& r) { r.Right = textmath::Sat(std::int64_t(r.Left) + w - 1); });
}
void TImageVect::SetObjectHeight(int hobj, int h) {
  Change(hobj, [&](TVectObjectRecord& r) { r.Bottom = textmath::Sat(std::int64_t(r.Top) + h - 1); });
}
int TImageVect::GetObjectWidth(int hobj) {
  const TVectObjectRecord* r = ObjectRecord(hobj);
  return r ? r->GetWidth() : 0;
}
int TImageVect::GetObjectHeight(int hobj) {
  const TVectObjectRecord* r = ObjectRecord(hobj);
  return r ? r->GetHeight() : 0;
}

// Each expansion is a setter that writes one field through Change; SetObjectFillStyle writes
// TextBackStyle.
#define PICTAVO_SETTER(Name, Type, Field) \
  void TImageVect::Name(int hobj, Type v) { Change(hobj, [&](TVectObjectRecord& r) { r.Field = v; }); }
PICTAVO_SETTER(SetObjectPenColor, TColor, PenColor)
PICTAVO_SETTER(SetObjectPenStyle, std::uint8_t, PenStyle)
PICTAVO_SETTER(SetObjectPenWidth, int, PenWidth)
PICTAVO_SETTER(SetObjectBrushColor, TColor, BrushColor)
PICTAVO_SETTER(SetObjectBrushStyle, std::uint8_t, BrushStyle)
PICTAVO_SETTER(SetObjectHighlight, bool, Highlight)
PICTAVO_SETTER(SetObjectTransparency, int, Transparency)
PICTAVO_SETTER(SetObjectBeginShape, std::uint8_t, BeginShape)
PICTAVO_SETTER(SetObjectEndShape, std::uint8_t, EndShape)
PICTAVO_SETTER(SetObjectClosed, bool, Closed)
PICTAVO_SETTER(SetObjectBorderColor, TColor, BorderColor)
PICTAVO_SETTER(SetObjectBorderStyle, std::uint8_t, BorderStyle)
PICTAVO_SETTER(SetObjectFillStyle, std::uint8_t, TextBackStyle)
PICTAVO_SETTER(SetObjectUniformFont, bool, UniformFont)
#undef PICTAVO_SETTER

void TImageVect::SetObjectUserData(int hobj, const void* data, int size) {
  Change(hobj, [&](TVectObjectRecord& r) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // A null pointer or a size of 0 or less clears the data.
    if (p && size > 0)
      r.UserData.assign(p, p + size);
    else
      r.UserData.clear();
  });
}

void TImageVect::SetObjectUserDataSize(int hobj, int size) {
  // A negative size counts as 0; existing bytes up to the new size are kept.
  Change(hobj, [&](TVectObjectRecord& r) { r.UserData.resize(std::size_t(std::max(0, size))); });
}

void TImageVect::SetObjectStyleFlags(int hobj, std::uint8_t flags) {
  TVectObjectRecord* r = ObjectRecord(hobj);
  if (!r) return;
  // An object that stops being selectable leaves the selection first; the template is never in the
  // selection.
  if (!(flags & ievsSelectable) && hobj != -1) RemoveFromSelection(hobj);
  Change(hobj, [&](TVectObjectRecord& rec) { rec.StyleFlags = flags; });
}

int TImageVect::GetObjectLayer(int hobj) {
  const TVectObjectRecord* r = ObjectRecord(hobj);
  return r ? r->LayerIndex : 0;
}

void TImageVect::SetObjectFont(int hobj, const TIELogFont& font, TColor color) {
  Change(hobj, [&](TVectObjectRecord& r) {
    r.Font = font;
    // The copied name goes through the same NUL and length cut.
    r.Font->SetFaceName(font.FaceName);
    // The pen colour is the text colour.
    r.PenColor = color;
  });
}

void TImageVect::SetObjectText(int hobj, const std::string& text) {
  Change(hobj, [&](TVectObjectRecord& r) {
    // The character formats go with the old text.
    ReleaseObjectText(r);
    std::string t;
    t.reserve(text.size());
    for (char c : text) {
      if (c == '\0') break;
      // The text ends at the first NUL, and carriage returns are dropped, so CR LF line ends
      // become LF.
      if (c != '\r') t.push_back(c);
    }
    r.Text = std::move(t);
  });
}

std::string TImageVect::GetObjectText(int hobj) {
  const TVectObjectRecord* r = ObjectRecord(hobj);
  return r && r->Text ? *r->Text : std::string();
}

// ---- pictures ---------------------------------------------------------------------------------

namespace {

bool SamePicture(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  if (a.HasAlpha() != b.HasAlpha()) return false;
  // Palette bitmaps match only when all 256 palette entries are equal.
  if (a.PixelFormat() == ie8p && std::memcmp(a.PaletteData(), b.PaletteData(), 256 * sizeof(TColorBGR)) != 0)
    return false;
  // Only pixel bytes are compared, not row padding: 10 pixels at 1 bit per pixel take 2 bytes.
  const std::size_t n = std::size_t((std::int64_t(a.Width()) * a.BitsPerPixel() + 7) / 8);
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.RowAddress(y), b.RowAddress(y), n) != 0) return false;
  if (const TIEBitmap* aa = a.AlphaChannelIfAny()) {
    const TIEBitmap* ba = b.AlphaChannelIfAny();
    for (int y = 0; y < a.Height(); ++y)
      if (std::memcmp(aa->RowAddress(y), ba->RowAddress(y), std::size_t(a.Width())) != 0) return false;
  }
  return true;
}

}  // namespace

const TIEBitmap* TImageVect::StoredBitmap(int index) const {
  return index >= 0 && index < StoredBitmapCount() ? stored_[std::size_t(index)].bitmap.get() : nullptr;
}

int TImageVect::StoredBitmapUseCount(int index) const {
  return index >= 0 && index < StoredBitmapCount() ? stored_[std::size_t(index)].useCount : 0;
}

void TImageVect::ReleaseStoredBitmap(TVectObjectRecord& r) {
  const int i = r.Picture;
  r.Picture = -1;
  if (i < 0 || i >= StoredBitmapCount() || !stored_[std::size_t(i)].bitmap) return;
  StoredEntry& e = stored_[std::size_t(i)];
  // At zero the bitmap is freed but the slot stays, so other records' indices still hold, and
  // NewStoredBitmapSlot can reuse the slot.
  if (--e.useCount <= 0) {
    e.bitmap.reset();
    e.useCount = 0;
  }
}

int TImageVect::NewStoredBitmapSlot() {
  // The first emptied slot is reused before the list grows.
  for (int i = 0; i < StoredBitmapCount(); ++i)
    if (!stored_[std::size_t(i)].bitmap) return i;
  stored_.emplace_back();
  return StoredBitmapCount() - 1;
}

void TImageVect::SetObjectPicture(int hobj, const TIEBitmap* bitmap) {
  TVectObjectRecord* r = ObjectRecord(hobj);
  if (!r) return;
  ReleaseStoredBitmap(*r);
  // A null bitmap leaves the object without a picture. Otherwise an identical stored picture is
  // shared, or a copy is stored.
  if (!bitmap || ShareStoredPicture(*r, *bitmap)) return;
  StoreNewPicture(*r, std::make_unique<TIEBitmap>(*bitmap));
}

void TImageVect::TakeObjectPicture(int hobj, std::unique_ptr<TIEBitmap> bitmap) {
  TVectObjectRecord* r = ObjectRecord(hobj);
  if (!r) return;
  ReleaseStoredBitmap(*r);
  // As SetObjectPicture, but the bitmap itself is stored when no identical one is found; when one
  // is found, the passed bitmap is freed.
  if (!bitmap || ShareStoredPicture(*r, *bitmap)) return;
  StoreNewPicture(*r, std::move(bitmap));
}

bool TImageVect::ShareStoredPicture(TVectObjectRecord& r, const TIEBitmap& bitmap) {
  if (!ShareBitmaps) return false;
  // Sharing happens only with ShareBitmaps. The newest slots are searched first, and pixels are
  // compared in full.
  for (int i = StoredBitmapCount() - 1; i >= 0; --i) {
    StoredEntry& e = stored_[std::size_t(i)];
    if (e.bitmap && SamePicture(*e.bitmap, bitmap)) {
      ++e.useCount;
      r.Picture = i;
      return true;
    }
  }
  return false;
}

void TImageVect::StoreNewPicture(TVectObjectRecord& r, std::unique_ptr<TIEBitmap> bitmap) {
  const int slot = NewStoredBitmapSlot();
  // Each stored picture gets the next serial number.
  stored_[std::size_t(slot)] = {std::move(bitmap), 1, nextSerial_++};
  r.Picture = slot;
}

void TImageVect::BindStoredBitmap(TVectObjectRecord& r, int index) {
  ReleaseStoredBitmap(r);
  if (index < 0 || index >= StoredBitmapCount() || !stored_[std::size_t(index)].bitmap) {
    // A negative index is kept as it is; an index past the list, or one at an emptied slot,
    // becomes -1.
    r.Picture = index < 0 ? index : -1;
    return;
  }
  if (ShareBitmaps) {
    r.Picture = index;
    ++stored_[std::size_t(index)].useCount;
    return;
  }
  // Without sharing, each record gets its own copy in a slot of its own, with a count of 1.
  auto copy = std::make_unique<TIEBitmap>(*stored_[std::size_t(index)].bitmap);
  const int slot = NewStoredBitmapSlot();  // may grow the list: index the entry only afterwards
  stored_[std::size_t(slot)] = {std::move(copy), 1, nextSerial_++};
  r.Picture = slot;
}

void TImageVect::AssignObjectPicture(int hobj, const TIEBitmap* bitmap) {
  // Unlike SetObjectPicture, this repaints when an object rather than the template changed.
  SetObjectPicture(hobj, bitmap);
  if (hobj != -1) Refresh();
}

bool TImageVect::LoadObjectPicture(int hobj, const std::string& fileName) {
  if (!PictureLoader || !ObjectRecord(hobj)) return false;
  std::unique_ptr<TIEBitmap> b = PictureLoader(fileName);
  if (!b || b->IsEmpty()) return false;
  // The loaded bitmap is copied or shared, and b is freed on return; no repaint follows.
  SetObjectPicture(hobj, b.get());
  return true;
}

void TImageVect::SetObjectPictureFromIcon(int hobj, int iconId, int height, int width) {
  (void)iconId;  // the error icon is the only one the program draws
  // The parameters come height first, then width; a size of 0 or less sets nothing.
  if (width <= 0 || height <= 0) return;
  auto icon = ErrorIcon(width, height);
  SetObjectPicture(hobj, icon.get());
}

// ---- polylines --------------------------------------------------------------------------------

void TImageVect::ClearPolylinePoints(TVectObjectRecord& r) {
  r.Points.clear();
  r.PointCapacity = 0;
}

void TImageVect::AddPolylinePoint(TVectObjectRecord& r, TIEPoint p) {
  // A point equal to the last one is not added.
  if (!r.Points.empty() && r.Points.back().x == p.x && r.Points.back().y == p.y) return;
  if (r.PointCount() + 1 > r.PointCapacity) {
    // When the list is full, capacity becomes twice the new count: with 3 points and room for 3,
    // the fourth point makes room for 8.
    r.PointCapacity = (r.PointCount() + 1) * 2;
    r.Points.reserve(std::size_t(r.PointCapacity));
  }
  r.Points.push_back(p);
  r.Left = std::min(r.Left, p.x), r.Top = std::min(r.Top, p.y);
  r.Right = std::max(r.Right, p.x), r.Bottom = std::max(r.Bottom, p.y);
  // The recorded bounds follow the box, so GetPolylinePoint maps points one to one until the box
  // is changed.
  r.PointsBounds = {r.Left, r.Top, r.Right, r.Bottom};
}

void TImageVect::SetPolylinePoints(int hobj, const std::vector<TIEPoint>& points) {
  Change(hobj, [&](TVectObjectRecord& r) {
    ClearPolylinePoints(r);
    // The box starts inverted, so the first point sets all four edges; with no points it stays
    // inverted.
    r.Left = 1000000, r.Top = 1000000, r.Right = -1000000, r.Bottom = -1000000;
    for (const TIEPoint& p : points) AddPolylinePoint(r, p);
  });
}

namespace {

int ClampRound(double v) {
  const double r = std::nearbyint(v);
  // NaN and values beyond the int range saturate; NaN fails both tests and gives INT32_MIN.
  if (!(r >= double(INT32_MIN) && r <= double(INT32_MAX))) return r > 0 ? INT32_MAX : INT32_MIN;
  return int(r);
}

}  // namespace

std::optional<TIEPoint> TImageVect::GetPolylinePoint(int hobj, int index) {
  const TVectObjectRecord* r = ObjectRecord(hobj);
  if (!r || index < 0 || index >= r->PointCount()) return std::nullopt;
  const TIEEdges& b = r->PointsBounds;
  // Points keep the coordinates they were added in and are scaled from PointsBounds into the
  // current box. Bounds 0..100 with a box 0..200 give a scale of 2, so x = 30 maps to 60; a zero
  // extent scales by 1.
  const double dx = double(b.Right) - b.Left, dy = double(b.Bottom) - b.Top;
  const double sx = dx != 0 ? (double(r->Right) - r->Left) / dx : 1.0;
  const double sy = dy != 0 ? (double(r->Bottom) - r->Top) / dy : 1.0;
  const TIEPoint p = r->Points[std::size_t(index)];
  return TIEPoint{ClampRound(r->Left + std::nearbyint((double(p.x) - b.Left) * sx)),
                  ClampRound(r->Top + std::nearbyint((double(p.y) - b.Top) * sy))};
}

int TImageVect::GetPolylinePointCount(int hobj) {
  const TVectObjectRecord* r = ObjectRecord(hobj);
  return r ? r->PointCount() : 0;
}

TIEEdges TImageVect::AngleBounds(const TIEPoint p[3]) {
  // Kept as the program measures it: the arms' far ends are taken from the larger coordinate only.
  const int rx = std::abs(p[1].x - std::max(p[0].x, p[2].x));
  const int ry = std::abs(p[1].y - std::max(p[0].y, p[2].y));
  // A box centred on the vertex p[1]: p0 (10, 0), p1 (0, 0) and p2 (5, 8) give rx 10, ry 8 and the
  // box (-10, -8)-(10, 8).
  return {p[1].x - rx, p[1].y - ry, p[1].x + rx, p[1].y + ry};
}

// ---- selection --------------------------------------------------------------------------------

bool TImageVect::IsObjectSelected(int hobj) const {
  hobj = ResolveHandle(hobj);
  return std::find(selection_.begin(), selection_.end(), hobj) != selection_.end();
}

void TImageVect::AddToObjectSelection(int hobj) {
  hobj = ResolveHandle(hobj);
  TVectObjectRecord* r = hobj >= 0 ? ObjectRecord(hobj) : nullptr;
  // A record that is not selectable is not added, yet the hook still hears of it and the view
  // refreshes.
  if (!r || IsObjectSelected(hobj)) return;
  if (r->StyleFlags & ievsSelectable) selection_.push_back(hobj);
  if (OnSelectObject) OnSelectObject(hobj);
  Refresh();
}

void TImageVect::RemoveFromSelection(int hobj) {
  hobj = ResolveHandle(hobj);
  auto it = std::find(selection_.begin(), selection_.end(), hobj);
  // Removal does not refresh by itself.
  if (it == selection_.end()) return;
  selection_.erase(it);
  if (OnSelectObject) OnSelectObject(hobj);
}

void TImageVect::DeselectAllObjects() {
  selection_.clear();
  // The hook hears -1 for the whole selection.
  if (OnSelectObject) OnSelectObject(-1);
  Refresh();
}
