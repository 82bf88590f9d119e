// The processing component: attached to a view or a bitmap, it keeps the undo and redo
// history and runs every operation through the processing frame or the direct shape.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
  bool BeginProcessing(TIEPixelKindSet allowed, int& x1, int& y1, int& x2, int& y2, const std::string& caption,
                       TIEBitmap*& work, TIEMask*& mask);
  void EndProcessing(TIEBitmap* work, TIEMask* mask);
  void UpdateAttached();
  virtual void DoFinishWork();
  TIEProgressRec Progress() { return TIEProgressRec{&OnProgress, this}; }

  // Runs routine(bitmap, x1, y1, x2, y2, progress) through the frame; the rectangle is
  // exclusive at x2 and y2. False when the picture was left alone.
  template <class Routine>
  bool RunFrame(TIEPixelKindSet allowed, const std::string& caption, Routine&& routine) {
    int x1, y1, x2, y2;
    TIEBitmap* work = nullptr;
    TIEMask* mask = nullptr;
    if (!BeginProcessing(allowed, x1, y1, x2, y2, caption, work, mask)) return false;
    routine(*work, x1, y1, x2, y2, Progress());
    EndProcessing(work, mask);
    DoFinishWork();
    return true;
  }
  // The direct shape: check the kind, save the undo copy after any conversion, run op on the
  // whole image, refresh and finish. op returns false to skip the refresh.
  template <class Op>
  bool RunDirect(TIEPixelKindSet allowed, const std::string& caption, Op&& op) {
    if (!image_ || image_->IsEmpty() || !CheckImageFormat(allowed)) return false;
    if (AutoUndo) SaveUndoWithCaption(caption, ieuImage);
    op(*image_, Progress());
    UpdateAttached();
    DoFinishWork();
    return true;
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
  virtual void SaveUndo(TIEUndoSource source = ieuImage);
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
  // conversion and colour counting
  // One-bit picture to ie24RGB (nothing for any other kind).
  void ConvertTo24Bit();
  // Distinct colours in the selection's bounding box: 2 for one-bit, 0 for kinds other
  // than ie24RGB.
  int CountColors();
  // colour reduction
  // Fewer than 3 colours: black and white (bwMethod 0 ordered dither, else the threshold at
  // the average grey); 3 to 1024: the colours of an optimised palette; more: no change.
  void ConvertTo(int n, std::uint8_t bwMethod);
  // The same, handing back the palette; n = 0 does nothing.
  void ConvertToPalette(int n, std::vector<TColorBGR>& palette, std::uint8_t bwMethod);
  // colour adjustments
  void ConvertToGray();
  void Negative();
  void GammaCorrect(double gamma, std::uint8_t channels = 7);  // channels: red 1, green 2, blue 4
  void RemoveRedEyes();
  void WhiteBalance_AutoWhite();
  void Colorize(int hue, int saturation, double luminosity);
  void AdjustBrightnessContrastSaturation(int brightness, int contrast, int saturation);
  void Contrast2(double amount);
  void Contrast3(int amount, int midpoint, bool red, bool green, bool blue);
  void AdjustSaturation(int amount);
  void AdjustTint(int amount);
  void AdjustTemperature(int temperature);
  void Fill(TColorBGR colour);
  // neighbourhood filters
  // The kernel type lives in filter/filters.h, which callers include.
  void ApplyFilter(struct TIEFilterKernel kernel);
  void ApplyPresetFilter(int index);  // 0..8 of FilterPresets()
  void Minimum(int radius);
  void Closing(int radius);
  void EdgeDetect_Sobel();     // whole picture; it becomes 8-bit grey
  void Deinterlace(int mode);  // 0 line doubling, 1 automatic; whole picture
  // Whole picture, whatever the selection; it becomes a one-bit edge map (edges black).
  void EdgeDetect(int window, int thinFactor, double ratio, double smoothing, bool hysteresis);
  // blur and sharpening
  void Blur(double radius);
  void MotionBlur(double angle, int radius, int sigma);  // angle in degrees, 0 along the row
  void Sharpen(int amount, int window);
  void UnsharpMask(double radius, double amount, double threshold);
  void AutoSharp(int intensity, double rate);
  // Window width and height in per cent of the smaller side of the picture.
  void WallisFilter(int windowWidth, int windowHeight, int mean, int deviation, int gain, int meanWeight,
                    int deviationLimit, bool binarize);
  // resampling and geometry
  // effects
  // A light cone centred on (x, y) reaching width × height; amount: per cent of the colour kept.
  void BumpMapping(int x, int y, int width, int height, int amount, TColorBGR colour);
  void Lens(int x, int y, int width, int height, double refraction);
  void Wave(int amplitude, int wavelength, int phase, bool reflective);  // phase in degrees
  void PaintMark(int spacing, TColorBGR colour);
  // cut and clear

 private:
  using EntryList = std::vector<TIEUndoEntry>;
  // Makes a snapshot of the given kind; false when there is nothing to keep.
  bool MakeSnapshot(TIEUndoSource source, TIEUndoEntry& entry);
  bool Push(EntryList& list, TIEUndoEntry entry);
  bool SaveUndoImpl(TIEUndoSource source);
  bool SaveRedoImpl(TIEUndoSource source);
  void Restore(TIEUndoEntry& entry, bool undo);

  IIEView* view_ = nullptr;
  int callbackHandle_ = -1;
  TIEBitmap* image_ = nullptr;
  std::unique_ptr<TIEBitmap> ownedImage_;
  TColor background_ = clBlack;
  int undoLimit_ = 1;
  EntryList undo_;  // oldest first; index 0 of the interface is the back
  EntryList redo_;
};
