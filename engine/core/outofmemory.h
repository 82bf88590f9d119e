// How a routine says that memory ran out: it throws std::bad_alloc, and the processing frame
// (proc/imageproc.h) puts the picture back. Routines take their memory through these helpers
// so that the failure injector of the tests reaches every buffer of picture or routine size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "pixelstorage.h"

// Storage that could not be had (a false Allocate, ResizeCanvas, MoveArea, AssignFrom ...)
// ends the routine the one way the frame understands.
inline void MustHaveMemory(bool had) {
  if (!had) throw std::bad_alloc();
}

// A scratch buffer of n values, refused like pixel storage when the injector says so.
template <class T>
std::vector<T> ScratchBuffer(std::size_t n, const T& value = T()) {
  if (MemoryRequestRefused()) throw std::bad_alloc();
  return std::vector<T>(n, value);
}

// The same as an array left uninitialised, for rasters that are written before they are read.
template <class T>
std::unique_ptr<T[]> ScratchArray(std::int64_t n) {
  if (n <= 0 || MemoryRequestRefused()) throw std::bad_alloc();
  std::unique_ptr<T[]> array(new T[static_cast<std::size_t>(n)]);
  PreferLargePages(array.get(), static_cast<std::size_t>(n) * sizeof(T));
  return array;
}
