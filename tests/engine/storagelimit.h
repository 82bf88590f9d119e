// For one scope, the next n requests for memory succeed and every later one fails, as when
// memory and disk have run out (see core/pixelstorage.h).
#pragma once

#include "core/pixelstorage.h"

struct StorageRunsOutAfter {
  explicit StorageRunsOutAfter(int n) { SetPixelStorageFailureForTests(n); }
  ~StorageRunsOutAfter() { SetPixelStorageFailureForTests(-1); }
  StorageRunsOutAfter(const StorageRunsOutAfter&) = delete;
  StorageRunsOutAfter& operator=(const StorageRunsOutAfter&) = delete;
};
