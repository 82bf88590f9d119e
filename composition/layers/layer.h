// One layer of the editing view: a bitmap placed over the picture with position, display
// size, rotation, weights, a blend operation and the options of the layer painter.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "blend/blendops.h"
#include "core/globalsettings.h"
#include "core/ierect.h"
#include "core/iebitmap.h"
#include "proc/ieview.h"

class TIELayerView;

// The mapping of the last draw: destination, then source rectangle.
struct TIEDrawnRect {
  int xDst = 0, yDst = 0, dxDst = 0, dyDst = 0, xSrc = 0, ySrc = 0, dxSrc = 0, dySrc = 0;
};

using TIELayerId = std::array<std::uint8_t, 16>;
TIELayerId NewLayerId();

class TIELayer {
 public:
  // With takeBitmap the layer takes bitmap itself (and owns it); otherwise it makes a bitmap of
  // the given one's size and kind (pixels not copied), or an empty one when none is given.
  TIELayer(TIELayerView* owner, TIEBitmap* bitmap, bool takeBitmap);
  TIELayer(TIELayerView* owner, std::unique_ptr<TIEBitmap> bitmap);
  ~TIELayer();
  TIELayer(const TIELayer&) = delete;
  TIELayer& operator=(const TIELayer&) = delete;

  // Every field to its default except the owner, the bitmap and its ownership, the cached cut,
  // the own filter and its switch, and the identifier.
  void ResetDefaults();
  int EffectiveWidth() const;
  int EffectiveHeight() const;
  // A whole multiple of 360 is stored as 0; anything else unchanged.
  void SetRotation(double angle);
  double Angle() const { return angle_; }

  TIEBitmap* Bitmap() const { return bitmap_; }
  // Replaces the bitmap; with owns the layer frees it.
  void SetBitmap(TIEBitmap* bitmap, bool owns);
  void SetBitmap(std::unique_ptr<TIEBitmap> bitmap);
  // Gives up the bitmap: the owned one is handed back, a borrowed one is only forgotten.
  std::unique_ptr<TIEBitmap> ReleaseBitmap();
  bool OwnsBitmap() const { return owns_; }
  TIELayerView* Owner() const { return owner_; }

  int DisplayWidth = 0, DisplayHeight = 0;
  std::unique_ptr<TIEBitmap> CachedCutAlpha;
  bool Visible = true;
  bool ShowFrame = true;
  int AlphaLevel = 255;
  double OpacityFactor = 1.0;
  int OffsetX = 0, OffsetY = 0;
  TIERect ClientRect;
  bool ClipToBackground = false;
  bool Locked = false;
  bool Selectable = true;
  bool ZoomLensEnabled = false;
  double ZoomLensFactor = 2.0;
  std::uint8_t ZoomLensShape = 0;   // 0 rectangle, 1 ellipse
  std::uint8_t ZoomLensSource = 1;  // 0 the picture, 1 what is already drawn
  TPixelBlendOp BlendOp = pboNormal;
  std::vector<std::uint8_t> UserData;  // a caller's block, freed with the layer
  TResampleFilter OwnFilter = rfNone;
  bool UseOwnFilter = false;
  bool MaskLayer = false;
  TIEDrawnRect DrawnRect;
  TIEPoint Corners[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  bool GadgetMark = false;
  TIELayerId LayerId;
  double RotationCenterX = 0.5, RotationCenterY = 0.5;

 private:
  TIELayerView* owner_;
  TIEBitmap* bitmap_ = nullptr;
  bool owns_ = true;
  double angle_ = 0;
};
