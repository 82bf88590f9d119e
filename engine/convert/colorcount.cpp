// Counting the distinct colours of a picture.
#include <memory>
#include <vector>

#include "convert.h"
#include "proc/imageproc.h"

// The slot count is 2^bits and the mask one less, so a key's slot is its low bits: bits 10 gives
// 1024 slots and mask 0x3FF.
THash1::THash1(int bits) {
  // 2^24 slots already give every 24-bit colour its own; more would only cost memory.
  bits = ClampInt(bits, 0, 24);
  slots_.resize(std::size_t(1) << bits);
  mask_ = static_cast<std::uint32_t>(slots_.size() - 1);
}

// An empty slot takes the key itself; a second distinct key turns the slot into a chain of both,
// and later keys are compared along the chain and appended at its tail. Only a key not found
// raises the count.
bool THash1::Insert(std::uint32_t key) {
  Slot& s = slots_[key & mask_];
  switch (s.state) {
    case 0:
      s.state = 1;
      s.key = key;
      break;
    case 1: {
      if (s.key == key) return false;
      // The second item is made first so that the first can point at it; the deque keeps both
      // addresses as later items are added.
      THash1Item& second = items_.emplace_back(THash1Item{key, nullptr});
      THash1Item& first = items_.emplace_back(THash1Item{s.key, &second});
      s.first = &first;
      s.state = 2;
      break;
    }
    default: {
      THash1Item* item = s.first;
      while (true) {
        if (item->key == key) return false;
        if (!item->next) break;
        item = item->next;
      }
      item->next = &items_.emplace_back(THash1Item{key, nullptr});
      break;
    }
  }
  ++count_;
  return true;
}

int CountColorsInRect(const TIEBitmap& bmp, int x1, int y1, int x2, int y2) {
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty()) return 0;
  x1 = IntMax(x1, 0);
  y1 = IntMax(y1, 0);
  x2 = IntMin(x2, bmp.Width());
  y2 = IntMin(y2, bmp.Height());
  if (x1 >= x2 || y1 >= y2) return 0;
  // One bit per 24-bit colour: the same count as the colour hash at a fixed cost a pixel.
  constexpr std::size_t kWords = (std::size_t(1) << 24) / 64;
  const auto seen = std::make_unique<std::uint64_t[]>(kWords);
  int count = 0;
  for (int y = y1; y < y2; ++y) {
    const TColorBGR* row = bmp.Row<TColorBGR>(y);
    for (int x = x1; x < x2; ++x) {
      const std::uint32_t key = BGRToUInt(row[x]);
      std::uint64_t& word = seen[key >> 6];
      const std::uint64_t bit = std::uint64_t(1) << (key & 63);
      // Counted before the bit is set, so each colour adds one on its first pixel only.
      count += (word & bit) == 0;
      word |= bit;
    }
  }
  return count;
}

int TImageProc::CountColors() {
  if (!CheckImageFormat({})) return 0;
  if (image_->PixelFormat() == ie1g) return 2;
  if (image_->PixelFormat() != ie24RGB) return 0;
  int x1, y1, x2, y2;
  std::vector<TIEPoint> polygon;
  TIEMask* mask = nullptr;
  SelectionRect(x1, y1, x2, y2, polygon, mask);
  return CountColorsInRect(*image_, x1, y1, x2, y2);
}
