/*
 * Gives each layer a random 16-byte identifier and tracks whether the layer owns its bitmap. The
 * constructors either adopt the given bitmap or build a blank one of its size and format.
 * SetBitmap and ReleaseBitmap move ownership in and out, and the destructor frees only an owned
 * bitmap. The effective size falls back from the display size to the bitmap's own size.
 */
#include "layers/layer.h"

#include <cmath>
#include <random>

#include "layers/layerview.h"

TIELayerId NewLayerId() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  TIELayerId id;
  // Two 64-bit draws fill the 16 bytes, low byte first.
  for (int i = 0; i < 16; i += 8) {
    const std::uint64_t v = rng();
    for (int k = 0; k < 8; ++k) id[std::size_t(i + k)] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);  // a random (version 4) identifier
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

TIELayer::TIELayer(TIELayerView* owner, TIEBitmap* bitmap, bool takeBitmap) : LayerId(NewLayerId()), owner_(owner) {
  if (takeBitmap && bitmap) {
    bitmap_ = bitmap;
  } else {
    auto b = std::make_unique<TIEBitmap>();
    if (bitmap) {
      b->SetLocation(bitmap->Location());
      // A failed allocation leaves an empty bitmap that still carries the source's location.
      if (!bitmap->IsEmpty() && b->Allocate(bitmap->Width(), bitmap->Height(), bitmap->PixelFormat())) b->FillAll(0);
    }
    bitmap_ = b.release();
  }
  owns_ = true;
  ResetDefaults();
}

TIELayer::TIELayer(TIELayerView* owner, std::unique_ptr<TIEBitmap> bitmap) : TIELayer(owner, bitmap.get(), true) {
  // The unique_ptr gives up the bitmap only when the layer adopted it; with a null bitmap the
  // layer built its own.
  if (bitmap_ == bitmap.get()) bitmap.release();
}

TIELayer::~TIELayer() {
  if (owns_) delete bitmap_;
}

void TIELayer::SetBitmap(TIEBitmap* bitmap, bool owns) {
  // When the same pointer comes back, only the ownership flag changes, so the bitmap being kept is
  // not deleted.
  if (bitmap == bitmap_) {
    owns_ = owns;
    return;
  }
  if (owns_) delete bitmap_;
  bitmap_ = bitmap;
  owns_ = owns;
}

void TIELayer::SetBitmap(std::unique_ptr<TIEBitmap> bitmap) { SetBitmap(bitmap.release(), true); }

std::unique_ptr<TIEBitmap> TIELayer::ReleaseBitmap() {
  // A borrowed bitmap comes back as null, and the layer is left with no bitmap.
  std::unique_ptr<TIEBitmap> out(owns_ ? bitmap_ : nullptr);
  bitmap_ = nullptr;
  owns_ = true;
  return out;
}

void TIELayer::ResetDefaults() {
  DisplayWidth = DisplayHeight = 0;
  SetRotation(0);
  Visible = true;
  ShowFrame = true;
  AlphaLevel = 255;
  OpacityFactor = 1.0;
  OffsetX = OffsetY = 0;
  ClientRect = {};
  ClipToBackground = false;
  Locked = false;
  Selectable = true;
  ZoomLensEnabled = false;
  ZoomLensFactor = 2.0;
  ZoomLensShape = 0;
  ZoomLensSource = 1;
  BlendOp = pboNormal;
  UserData.clear();
  MaskLayer = false;
  DrawnRect = {};
  for (TIEPoint& c : Corners) c = {0, 0};
  GadgetMark = false;
  RotationCenterX = RotationCenterY = 0.5;
}

int TIELayer::EffectiveWidth() const { return DisplayWidth != 0 ? DisplayWidth : (bitmap_ ? bitmap_->Width() : 0); }
int TIELayer::EffectiveHeight() const {
  return DisplayHeight != 0 ? DisplayHeight : (bitmap_ ? bitmap_->Height() : 0);
}

void TIELayer::SetRotation(double angle) {
  // For example, 720 and -360 become 0, while 360.5, 45 and NaN are stored unchanged.
  angle_ = (std::isfinite(angle) && angle == std::trunc(angle) && std::fmod(angle, 360.0) == 0) ? 0.0 : angle;
}
