// Pixel-kind conversion operations and colour counting. ConvertBetweenFormats itself belongs
// to the core (declared in core/iebitmap.h), which calls it whenever a picture changes kind.
#pragma once

#include "core/dither.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "core/onebit.h"
#include "core/ietypes.h"



// Rebuilds dest as an ie24RGB copy of the ie1g source, row by row through the expansion
// table. The source's alpha channel comes along. A source of any other kind is ignored.
void ConvertTo24BitRows(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress = {});

// Distinct colours of an ie24RGB bitmap inside x1..x2-1, y1..y2-1 (limited to the bitmap);
// 0 for any other kind.
int CountColorsInRect(const TIEBitmap& bmp, int x1, int y1, int x2, int y2);

struct THash1Item {
  std::uint32_t key;
  THash1Item* next;
};

// A set of 32-bit keys in 2^bits slots; a key's slot is its low bits. A slot holds one key
// itself and chains items only once a second key lands in it.
class THash1 {
 public:
  explicit THash1(int bits);
  THash1(const THash1&) = delete;
  THash1& operator=(const THash1&) = delete;
  // True when the key was not yet in the set.
  bool Insert(std::uint32_t key);
  int Count() const { return count_; }
  int SlotCount() const { return static_cast<int>(slots_.size()); }

 private:
  struct Slot {
    std::uint8_t state = 0;  // 0 empty, 1 one key in the slot, 2 a chain of items
    std::uint32_t key = 0;
    THash1Item* first = nullptr;
  };
  std::vector<Slot> slots_;
  std::deque<THash1Item> items_;  // owns every chained item; addresses stay put as it grows
  std::uint32_t mask_ = 0;
  int count_ = 0;
};
