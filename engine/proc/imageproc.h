// The processing component: attached to a view or a bitmap, it keeps the undo and redo
// history and runs every operation through the processing frame or the direct shape.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

#include "core/globalsettings.h"
#include "core/iebitmap.h"
#include "core/ietypes.h"
#include "proc/iemask.h"
#include "proc/ieview.h"
#include "proc/undocaptions.h"

enum TIEUndoSource : std::uint8_t {
  ieuUnknown = 0,
  ieuImage = 1,
  ieuSelection = 2,
  ieuObject = 3,
  ieuLayer = 4,
  ieuFullLayer = 5,
  ieuObjectsAndLayers = 6,
};

// One undo or redo step: an image copy (kept in a temporary file) or a memory stream.
struct TIEUndoEntry {
  std::unique_ptr<TIEBitmap> image;
  std::string stream;
  TIEUndoSource source = ieuUnknown;
  std::string caption;
  int tag = 0;
  int layerIndex = -1;
};

// What an operation lets through the frame: its pixel kinds, and whether it recolours the
// palette of an ie8p picture. Under a selection such an operation runs on ie24RGB: the merge
// copies only the indices of the box back, so a new palette would never reach the picture.
struct TIEFrameKinds {
  TIEFrameKinds() = default;
  TIEFrameKinds(TIEPixelKindSet kinds) : allowed(kinds) {}  // NOLINT: a set is a frame's kinds
  TIEFrameKinds(std::initializer_list<TIEPixelKind> kinds) : allowed(kinds) {}
  static TIEFrameKinds RecolouringPalette(TIEPixelKindSet kinds) {
    TIEFrameKinds k(kinds);
    k.recoloursPalette = true;
    return k;
  }
  TIEPixelKindSet allowed;
  bool recoloursPalette = false;
};

// Running out of memory, the one rule. A routine that cannot have the memory it needs throws
// std::bad_alloc (core/outofmemory.h: MustHaveMemory for a false Allocate, ResizeCanvas,
// MoveArea or AssignFrom; ScratchBuffer and ScratchArray for its own buffers, which the
// tests' failure injector reaches like pixel storage); it never returns quietly with the work
// half done. A routine that writes the picture in place takes all its memory before its
// first write, or builds its result aside and takes it over at the end (TakePixelsFrom): new
// storage is had before old storage is freed. The frame (RunFrame, RunDirect) catches
// the failure and leaves the picture as it was (pixels, kind, size, alpha channel, palette,
// grey window, one-bit mode), drops the undo copy it took for this step, repaints nothing,
// fires no finish event and returns false. An undo copy that is due but cannot be had refuses
// the operation too: a step with no way back would lose the picture before it. Worker
// threads that cannot be started are no failure: the bands then run on the calling thread.
//
// One run of the processing frame, from BeginProcessing to EndProcessing: the bitmap the
// routine works on (the picture itself, or a copy of the selection's box that the frame
// owns), the rectangle it walks (exclusive at x2 and y2) and the selection mask. It also
// keeps what is needed to put everything back when the operation is refused half-way.
class TIEFrame {
 public:
  TIEBitmap& Work() const { return *work_; }
  int X1() const { return x1_; }
  int Y1() const { return y1_; }
  int X2() const { return x2_; }
  int Y2() const { return y2_; }
  TIEMask* Mask() const { return mask_; }  // nullptr when the whole picture is worked on
  bool OnCopy() const { return copy_ != nullptr; }

 private:
  friend class TImageProc;
  void WorkOnPicture(TIEBitmap& picture) {
    work_ = &picture;
    pictureTouched_ = true;
    x1_ = y1_ = 0;
    x2_ = picture.Width();
    y2_ = picture.Height();
  }
  TIEBitmap* work_ = nullptr;
  std::unique_ptr<TIEBitmap> copy_;    // the selection's box
  std::unique_ptr<TIEBitmap> before_;  // the picture before its kind was converted
  std::optional<TIEUndoEntry> undo_;   // pushed only once the operation has succeeded
  TIEMask* mask_ = nullptr;
  int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
  bool pictureTouched_ = false;  // the picture itself may have been written
  bool undoAsked_ = false;       // an undo step was due (the copy may still have failed)
  bool fullBefore_ = false;
};

class TImageProc {
 public:
  TImageProc();  // with an owner: AutoUndo true
  static std::unique_ptr<TImageProc> CreateForBitmap(TIEBitmap* bitmap);  // AutoUndo false
  virtual ~TImageProc();
  TImageProc(const TImageProc&) = delete;
  TImageProc& operator=(const TImageProc&) = delete;

  // ---- attaching ----
  void SetAttachedImageView(IIEView* view);
  IIEView* AttachedImageView() const { return view_; }
  void AttachBitmap(TIEBitmap* bitmap);
  TIEBitmap* Image() const { return image_; }
  void ViewChanged(int kind);

  // ---- properties ----
  bool AutoUndo = true;
  bool AutoConvertFormat = true;
  int OwnerTag = 0;
  TColor Background() const;
  void SetBackground(TColor c);
  int UndoLimit() const { return undoLimit_; }
  void SetUndoLimit(int n) { undoLimit_ = n < 0 ? 0 : n; }
  TIEProgressEvent OnProgress;
  std::function<void(TImageProc*)> OnFinishWork;
  std::function<void(TImageProc*, TIEUndoSource)> OnSaveUndo;
  // Offered every entry before it is restored; set handled to keep the component out of it.
  std::function<void(TImageProc*, bool undo, TIEUndoSource, TIEUndoEntry&, int tag, bool& handled)> OnRestore;

  // ---- the frame ----
  virtual bool CheckImageFormat(TIEPixelKindSet allowed);
  virtual bool SelectionRect(int& x1, int& y1, int& x2, int& y2, std::vector<TIEPoint>& polygon, TIEMask*& mask);
  // Asks the view for the selection once, takes the undo copy, converts the picture's kind
  // and hands back the frame; nothing when the operation is refused (no picture, a kind that
  // may not be converted, or memory that cannot be had; the picture and the history are
  // then as they were).
  std::optional<TIEFrame> BeginProcessing(TIEFrameKinds kinds, const std::string& caption);
  // Merges the work back through the mask, keeps the undo copy and repaints.
  void EndProcessing(TIEFrame& frame);
  void UpdateAttached();
  virtual void DoFinishWork();
  TIEProgressRec Progress() { return TIEProgressRec{&OnProgress, this}; }

  // Runs routine(bitmap, x1, y1, x2, y2, progress) through the frame; the rectangle is
  // exclusive at x2 and y2. False when the picture was left alone: refused, or memory ran
  // out on the way (then the picture and the undo lists are as before the call).
  template <class Routine>
  bool RunFrame(TIEFrameKinds kinds, const std::string& caption, Routine&& routine) {
    std::optional<TIEFrame> frame = BeginProcessing(kinds, caption);
    if (!frame) return false;
    try {
      routine(frame->Work(), frame->X1(), frame->Y1(), frame->X2(), frame->Y2(), Progress());
      EndProcessing(*frame);
    } catch (const std::bad_alloc&) {
      AbandonFrame(*frame);
      return false;
    }
    DoFinishWork();
    return true;
  }
  // The direct shape: check the kind, save the undo copy after any conversion, run op on the
  // whole image, refresh and finish. An op may return bool: false says it changed nothing.
  // Memory running out refuses the operation as in RunFrame.
  template <class Op>
  bool RunDirect(TIEFrameKinds kinds, const std::string& caption, Op&& op) {
    std::optional<TIEFrame> frame = BeginDirect(kinds, caption);
    if (!frame) return false;
    bool changed = true;
    try {
      if constexpr (std::is_same_v<std::invoke_result_t<Op&, TIEBitmap&, const TIEProgressRec&>, bool>)
        changed = op(*image_, Progress());
      else
        op(*image_, Progress());
      EndDirect(*frame);
    } catch (const std::bad_alloc&) {
      AbandonFrame(*frame);
      return false;
    }
    DoFinishWork();
    return changed;
  }

  // ---- undo and redo ----
  virtual bool CanUndo() const { return !undo_.empty(); }
  virtual bool CanRedo() const { return !redo_.empty(); }
  virtual int UndoCount() const { return static_cast<int>(undo_.size()); }
  virtual int RedoCount() const { return static_cast<int>(redo_.size()); }
  virtual void SetRedoCaption(int index, const std::string& caption);
  virtual void SetUndoCaption(int index, const std::string& caption);
  std::string UndoCaptionAt(int index) const;
  std::string RedoCaptionAt(int index) const;
  // True when the copy was made and is the newest entry; false when undo is off, the kind is
  // not one a copy is made of, or its memory could not be had (the history is then as it was).
  virtual bool SaveUndo(TIEUndoSource source = ieuImage);
  virtual void SaveUndoWithCaption(const std::string& caption, TIEUndoSource source = ieuImage);
  virtual void DropNewestUndo();
  virtual void ClearUndoList();
  virtual void Undo(bool saveRedo = false) { UndoEntry(0, saveRedo); }
  virtual void UndoEntry(int index, bool saveRedo);
  virtual void SaveRedo(TIEUndoSource source = ieuImage);
  virtual void SaveRedoWithCaption(const std::string& caption, TIEUndoSource source = ieuImage);
  virtual void ClearRedoList();
  virtual void DropNewestRedo();
  virtual void Redo() { RedoEntry(0); }
  virtual void RedoEntry(int index);
  TIEUndoSource UndoSourceAt(int listPosition) const;
  void DeleteUndoEntry(int index);
  const TIEUndoEntry* UndoEntryAt(int index) const;  // newest first
  const TIEUndoEntry* RedoEntryAt(int index) const;

  // ---- operations (each family adds its own below) ----
  // Each returns whether it ran on the picture (false: refused, nothing changed); callers
  // may ignore it.
  // conversion and colour counting
  // One-bit picture to ie24RGB (nothing for any other kind).
  bool ConvertTo24Bit();
  // Distinct colours in the selection's bounding box: 2 for one-bit, 0 for kinds other
  // than ie24RGB.
  int CountColors();
  // colour reduction
  // Fewer than 3 colours: black and white (bwMethod 0 ordered dither, else the threshold at
  // the average grey); 3 to 1024: the colours of an optimised palette; more: no change.
  bool ConvertTo(int n, std::uint8_t bwMethod);
  // The same, handing back the palette; n = 0 does nothing.
  bool ConvertToPalette(int n, std::vector<TColorBGR>& palette, std::uint8_t bwMethod);
  // colour adjustments
  bool ConvertToGray();
  bool Negative();
  bool GammaCorrect(double gamma, std::uint8_t channels = 7);  // channels: red 1, green 2, blue 4
  bool RemoveRedEyes();
  bool WhiteBalance_AutoWhite();
  bool Colorize(int hue, int saturation, double luminosity);
  bool AdjustBrightnessContrastSaturation(int brightness, int contrast, int saturation);
  bool Contrast2(double amount);
  bool Contrast3(int amount, int midpoint, bool red, bool green, bool blue);
  bool AdjustSaturation(int amount);
  bool AdjustTint(int amount);
  bool AdjustTemperature(int temperature);
  bool Fill(TColorBGR colour);
  // neighbourhood filters
  // The kernel type lives in filter/filters.h, which callers include.
  bool ApplyFilter(struct TIEFilterKernel kernel);
  bool ApplyPresetFilter(int index);  // 0..8 of FilterPresets()
  bool Minimum(int radius);
  bool Closing(int radius);
  bool EdgeDetect_Sobel();     // whole picture; it becomes 8-bit grey
  bool Deinterlace(int mode);  // 0 line doubling, 1 automatic; whole picture
  // Whole picture, whatever the selection; it becomes a one-bit edge map (edges black).
  bool EdgeDetect(int window, int thinFactor, double ratio, double smoothing, bool hysteresis);
  // blur and sharpening
  bool Blur(double radius);
  bool MotionBlur(double angle, int radius, int sigma);  // angle in degrees, 0 along the row
  bool Sharpen(int amount, int window);
  bool UnsharpMask(double radius, double amount, double threshold);
  bool AutoSharp(int intensity, double rate);
  // Window width and height in per cent of the smaller side of the picture.
  bool WallisFilter(int windowWidth, int windowHeight, int mean, int deviation, int gain, int meanWeight,
                    int deviationLimit, bool binarize);
  // resampling and geometry
  // Resamples the picture to the new size: -1 keeps the aspect ratio, 0 keeps the side, other
  // negative values count as their absolute value. False when the picture was left alone (the
  // same size, both sides negative, or no memory for the result).
  bool Resample(int newWidth, int newHeight, TResampleFilter filter, bool fit = false);
  // Resamples the picture into target and leaves the picture alone; false when nothing was
  // made (target is then empty).
  bool ResampleIntoBitmap(TIEBitmap& target, int newWidth, int newHeight, TResampleFilter filter, bool fit = false);
  // These work on the whole picture and its alpha channel, ignore the selection and accept
  // every kind. Each returns whether it changed the picture.
  bool Flip(std::uint8_t direction);  // 0 mirror (left and right change places), 1 upside down
  // Crops to the inclusive rectangle, clamped to the picture; an empty rectangle, or one
  // that covers the whole picture, does nothing.
  bool Crop(int x1, int y1, int x2, int y2);
  bool CropToSelection(int left, int top, int right, int bottom) { return Crop(left, top, right, bottom); }
  // The rectangle around every pixel that differs from background by more than tolerance
  // (the whole picture when none does, which is then left alone); crops to it when doCrop.
  // Half-open: its LastX and LastY are the inclusive right and bottom edges.
  struct TIERect AutoCrop(int tolerance, TColorBGR background, bool doCrop);
  // A new canvas size, the old content placed (0 left/top, 1 centre, 2 right/bottom) and the
  // new area filled with Background; with alpha below 255 the new area gets that alpha.
  bool ImageResize(int newWidth, int newHeight, std::uint8_t horizontal, std::uint8_t vertical, int alpha);
  // Rotation by angle degrees (positive: counter-clockwise) with quality 0 nearest, 1 fast,
  // 2 bilinear, 3 bicubic; corners in background (kUseBackground: the Background property)
  // and transparent in the alpha channel.
  static constexpr TColor kUseBackground = 0xFFFFFFFFu;
  bool Rotate(std::uint8_t quality, TColor background, double angle);
  bool RotateAntialias(bool antialias, std::uint8_t quality, double angle, TColor background);
  // effects
  // A light cone centred on (x, y) reaching width × height; amount: per cent of the colour kept.
  bool BumpMapping(int x, int y, int width, int height, int amount, TColorBGR colour);
  bool Lens(int x, int y, int width, int height, double refraction);
  bool Wave(int amplitude, int wavelength, int phase, bool reflective);  // phase in degrees
  bool PaintMark(int spacing, TColorBGR colour);
  bool Reflection(int minAlpha, int maxAlpha, int percent);
  // These work on the whole picture whatever the selection.
  bool AddSoftShadow(int offsetX, int offsetY, double radius, bool growCanvas, TColor colour, int intensity);
  bool AddInnerShadow(int offsetX, int offsetY, double radius, TColor colour);
  // False, with no undo step, when a count is below 1 or the tiled size would not fit.
  bool MakeTile(int columns, int rows);
  // cut and clear
  bool Clear();     // the whole picture to Background; the alpha channel stays
  bool ClearSel();  // the selected pixels to Background (an undo step even without selection)
  // Puts the selection on the clipboard (as a picture, and as the raw block when raw), then
  // clears it. False, with the picture and the undo list untouched, when there is no
  // selection or the clipboard cannot be written.
  bool SelCutToClip(bool raw);
  // The resolution given to the clipboard picture.
  int DpiX() const { return 300; }
  int DpiY() const { return 300; }

 private:
  using EntryList = std::vector<TIEUndoEntry>;
  // Makes a snapshot of the given kind; false when there is nothing to keep.
  bool MakeSnapshot(TIEUndoSource source, TIEUndoEntry& entry);
  bool MakeSnapshotOf(TIEUndoSource source, TIEUndoEntry& entry);
  // The frame's one kind check and conversion; the picture before a conversion goes to before.
  bool FrameKind(TIEPixelKindSet allowed, std::unique_ptr<TIEBitmap>& before);
  // The undo copy of an operation, taken now and pushed when the operation has succeeded;
  // false when it was due and could not be had.
  bool StageUndo(TIEFrame& frame, const std::string& caption);
  void KeepUndo(TIEFrame& frame);
  bool MakeWorkCopy(TIEFrame& frame);
  std::optional<TIEFrame> BeginDirect(TIEFrameKinds kinds, const std::string& caption);
  void EndDirect(TIEFrame& frame);  // also the end of every frame: keep the undo copy, repaint
  // Memory ran out inside the operation: the picture goes back to what it was, the undo copy
  // is dropped and nothing is repainted or finished.
  void AbandonFrame(TIEFrame& frame);
  bool Push(EntryList& list, TIEUndoEntry entry);
  // A new step on the undo list, which makes the redo list stale; bad_alloc, with the history
  // as it was, when the list has no room for it.
  void PushUndoStep(TIEUndoEntry&& entry);
  bool SaveUndoImpl(TIEUndoSource source);
  bool SaveRedoImpl(TIEUndoSource source);
  // overStorage: the saved copy may be written over the picture's own storage when it fits.
  void Restore(TIEUndoEntry& entry, bool undo, bool overStorage = true);
  // Undo with a redo step: the picture becomes the redo step itself when the saved copy does
  // not fit its storage. False, with nothing changed, when that road does not apply.
  bool UndoTakingPictureForRedo(TIEUndoEntry& entry);
  // The layer an image entry goes back to (a view is attached and the entry names a layer).
  int RestoredLayer(const TIEUndoEntry& entry) const;

  IIEView* view_ = nullptr;
  int callbackHandle_ = -1;
  TIEBitmap* image_ = nullptr;
  std::unique_ptr<TIEBitmap> ownedImage_;
  TColor background_ = clBlack;
  int undoLimit_ = 1;
  EntryList undo_;  // oldest first; index 0 of the interface is the back
  EntryList redo_;
};
