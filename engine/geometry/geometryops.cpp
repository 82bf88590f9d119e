// Geometry, cut and clear as operations of the processing component: whole picture, every
// kind, the undo copy under the operation's caption. Work that needs memory is done aside
// before the undo copy where it can be; where it cannot, a failure is raised as bad_alloc,
// which the component's edge turns into a refused operation with the undo copy dropped.
#include <new>
#include <string>
#include <vector>

#include "geometry/clipboard.h"
#include "geometry/geometry.h"
#include "proc/imageproc.h"
#include "proc/undocaptions.h"

namespace {
bool HasPicture(const TImageProc& proc) { return proc.Image() && !proc.Image()->IsEmpty(); }
}  // namespace

bool TImageProc::Flip(std::uint8_t direction) {
  if (!HasPicture(*this) || direction > fdVertical) return false;
  return RunDirect({}, ::UndoCaption(IECAP_Flip, direction == fdHorizontal ? "H" : "V"),
                   [&](TIEBitmap& bmp, const TIEProgressRec&) { FlipBitmap(bmp, direction); });
}

bool TImageProc::Crop(int x1, int y1, int x2, int y2) {
  if (!HasPicture(*this)) return false;
  TIEBitmap& image = *Image();
  // An inclusive rectangle that ends before it starts is empty: x2 < x1 stays so after the
  // conversion and the clip.
  const TIERect r = TIERect::FromInclusive(x1, y1, x2, y2).ClippedTo(image);
  if (r.IsEmpty() || r == TIERect::Sized(image.Width(), image.Height())) return false;
  TIEBitmap cropped;
  if (!CropCopy(image, r, cropped)) return false;
  return RunDirect({}, ::UndoCaption(IECAP_Crop, r.x1, r.y1, r.LastX(), r.LastY()),
                   [&](TIEBitmap& bmp, const TIEProgressRec&) { bmp.TakePixelsFrom(cropped); });
}

TIERect TImageProc::AutoCrop(int tolerance, TColorBGR background, bool doCrop) {
  TIERect rect;
  if (!HasPicture(*this)) return rect;
  // A picture with nothing but background has no border to cut: it stays as it is.
  if (!FindContentRect(*Image(), tolerance, background, rect)) return rect;
  if (doCrop) Crop(rect.x1, rect.y1, rect.LastX(), rect.LastY());
  return rect;
}

bool TImageProc::ImageResize(int newWidth, int newHeight, std::uint8_t horizontal, std::uint8_t vertical, int alpha) {
  if (!HasPicture(*this) || newWidth < 1 || newHeight < 1) return false;
  if (newWidth == Image()->Width() && newHeight == Image()->Height()) return false;
  const std::string caption = "ImageResize " + std::to_string(newWidth) + "," + std::to_string(newHeight);
  return RunDirect({}, caption, [&](TIEBitmap& bmp, const TIEProgressRec&) {
    // A picture under 2 × 2 is cleared to the background; that is done once the canvas has
    // grown (the same pixels), so that a canvas that cannot be had leaves the pixel as it was.
    const bool clear = bmp.Width() < 2 && bmp.Height() < 2;
    // An alpha channel made for the new area goes again when the canvas cannot grow.
    const bool hadAlpha = bmp.HasAlpha();
    if (alpha < 255 && !bmp.AlphaBitmap()) throw std::bad_alloc();
    if (!bmp.ResizeCanvas(newWidth, newHeight, Background(), alpha, horizontal, vertical)) {
      if (!hadAlpha) bmp.RemoveAlphaChannel();
      throw std::bad_alloc();
    }
    if (clear) {
      bmp.FillAll(Background());
      bmp.SetFull(false);  // as after growing a cleared pixel
    }
  });
}

bool TImageProc::Clear() {
  if (!HasPicture(*this)) return false;
  return RunDirect({}, ::UndoCaption(IECAP_Clear),
                   [&](TIEBitmap& bmp, const TIEProgressRec&) { bmp.FillAll(Background()); });
}

bool TImageProc::ClearSel() {
  if (!HasPicture(*this)) return false;
  return RunDirect({}, ::UndoCaption(IECAP_ClearSel), [&](TIEBitmap& bmp, const TIEProgressRec&) {
    int x1, y1, x2, y2;
    std::vector<TIEPoint> polygon;
    TIEMask* mask = nullptr;
    SelectionRect(x1, y1, x2, y2, polygon, mask);
    if (mask && !mask->IsEmpty() && !ClearThroughMask(bmp, *mask, Background())) throw std::bad_alloc();
  });
}

bool TImageProc::SelCutToClip(bool raw) {
  if (!HasPicture(*this) || !CheckImageFormat({})) return false;
  TIEBitmap& image = *Image();
  int x1, y1, x2, y2;
  std::vector<TIEPoint> polygon;
  TIEMask* mask = nullptr;
  if (!SelectionRect(x1, y1, x2, y2, polygon, mask)) return false;
  IIEClipboard* clipboard = IEClipboard();
  if (!clipboard) return false;
  const bool masked = mask && !mask->IsEmpty();
  const TColor background = Background();

  // What goes to the clipboard, and the colour block that clears the selection, are built
  // first; only a clipboard that took the picture costs it its selected pixels and the undo
  // list a step.
  std::vector<std::uint8_t> dib, rawBlock;
  TIEBitmap clearBlock;
  if (masked) {
    // The bounding box in the background colour, the selected pixels merged in.
    TIEBitmap box;
    if (!MakeMaskBoxBlock(image, *mask, background, box) || !MakeMaskBoxBlock(image, *mask, background, clearBlock))
      return false;
    mask->CopyThroughMask(box, image, true, false, raw);
    // The raw block carries the selection's transparency: without memory for it, no cut.
    if (raw && (image.HasAlpha() || box.HasAlpha()) && !box.HasAlpha()) return false;
    dib = MakeDIBBlock(box, 0, 0, box.Width() - 1, box.Height() - 1, DpiX(), DpiY());
    if (raw) rawBlock = WriteRawBlock(box);
  } else {
    dib = MakeDIBBlock(image, x1, y1, x2 - 1, y2 - 1, DpiX(), DpiY());
    if (raw) {
      TIEBitmap area;
      if (!CropCopy(image, TIERect{x1, y1, x2, y2}, area)) return false;
      rawBlock = WriteRawBlock(area);
    }
  }
  // Running out of memory for either block is a failed cut, like any other operation's.
  if (dib.empty() || (raw && rawBlock.empty())) return false;
  // The undo copy too is had before the clipboard is given anything.
  TIEFrame frame;
  if (!StageUndo(frame, ::UndoCaption(IECAP_SelCutToClip))) return false;
  // The clipboard may still refuse the raw format, which it then leaves out silently.
  if (!clipboard->Place(dib, raw ? &rawBlock : nullptr)) return false;

  try {
    KeepUndo(frame);
  } catch (const std::bad_alloc&) {
    return false;  // the picture not yet cleared, the history as it was
  }
  if (masked) mask->CopyThroughMask(image, clearBlock, false, true, false);
  else image.FillArea(x1, y1, x2 - 1, y2 - 1, background);
  UpdateAttached();
  return true;
}
