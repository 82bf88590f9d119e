// A small open-addressing map from a 24-bit colour to an integer, for palette lookups that
// must not scan the palette.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ietypes.h"

class TColorIndexHash {
 public:
  TColorIndexHash() { Reset(); }
  void Reset() {
    keys_.assign(64, kEmpty);
    values_.assign(64, 0);
    count_ = 0;
  }
  int Count() const { return count_; }
  // The value stored for the colour, or -1.
  int Find(TColorBGR c) const {
    const std::uint32_t key = BGRToUInt(c);
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t i = Slot(key, mask);; i = (i + 1) & mask) {
      if (keys_[i] == key) return values_[i];
      if (keys_[i] == kEmpty) return -1;
    }
  }
  // Stores value for the colour unless it is already there; true when it was new.
  bool Insert(TColorBGR c, int value) {
    if ((static_cast<std::size_t>(count_) + 1) * 2 > keys_.size()) Grow();
    const std::uint32_t key = BGRToUInt(c);
    const std::size_t mask = keys_.size() - 1;
    std::size_t i = Slot(key, mask);
    for (; keys_[i] != kEmpty; i = (i + 1) & mask)
      if (keys_[i] == key) return false;
    keys_[i] = key;
    values_[i] = value;
    ++count_;
    return true;
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // no 24-bit colour has this value
  static std::size_t Slot(std::uint32_t key, std::size_t mask) {
    return static_cast<std::size_t>((std::uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
  }
  void Grow() {
    std::vector<std::uint32_t> oldKeys;
    std::vector<int> oldValues;
    oldKeys.swap(keys_);
    oldValues.swap(values_);
    keys_.assign(oldKeys.size() * 2, kEmpty);
    values_.assign(oldKeys.size() * 2, 0);
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t j = 0; j < oldKeys.size(); ++j) {
      if (oldKeys[j] == kEmpty) continue;
      std::size_t i = Slot(oldKeys[j], mask);
      while (keys_[i] != kEmpty) i = (i + 1) & mask;
      keys_[i] = oldKeys[j];
      values_[i] = oldValues[j];
    }
  }

  std::vector<std::uint32_t> keys_;
  std::vector<int> values_;
  int count_ = 0;
};
