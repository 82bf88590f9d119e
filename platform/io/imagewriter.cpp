/*
 * Saves the attached picture as BMP, GIF or JPEG: each writer gets a 24-bit colour view through
 * AsRGB, passes a callback writing to a file descriptor to SafeSave, and stores the outcome in
 * aborting_.
 */
#include <memory>

#include "imageio.h"
#include "safesave.h"
#include "writers.h"

namespace {

// The picture as 24-bit colour: itself when it is that already, else a converted copy.
const TIEBitmap* AsRGB(const TIEBitmap* picture, std::unique_ptr<TIEBitmap>& copy) {
  if (!picture || picture->IsEmpty()) return nullptr;
  if (picture->PixelFormat() == ie24RGB) return picture;
  // The converted copy lives in the caller's pointer, so the returned view stays valid while the
  // caller holds it.
  copy = std::make_unique<TIEBitmap>(*picture);
  if (copy->IsEmpty() || !copy->SetPixelFormat(ie24RGB) || copy->PixelFormat() != ie24RGB) return nullptr;
  return copy.get();
}

}  // namespace

bool TImageIO::WriteBMPFile(const std::string& path) {
  std::unique_ptr<TIEBitmap> copy;
  const TIEBitmap* rgb = AsRGB(target_, copy);
  // rgb may point into copy, which lives until this method returns; with no picture, SafeSave is
  // never called.
  aborting_ = !rgb || !pictavo::io::SafeSave(path, [&](int fd) {
    return pictavo::io::WriteBMP(fd, *rgb, SaveParams.DpiX, SaveParams.DpiY);
  });
  return !aborting_;
}

bool TImageIO::WriteGIFFile(const std::string& path) {
  std::unique_ptr<TIEBitmap> copy;
  const TIEBitmap* rgb = AsRGB(target_, copy);
  aborting_ = !rgb || !pictavo::io::SafeSave(path, [&](int fd) { return pictavo::io::WriteGIF(fd, *rgb); });
  return !aborting_;
}

bool TImageIO::WriteJPEGFile(const std::string& path) {
  std::unique_ptr<TIEBitmap> copy;
  const TIEBitmap* rgb = AsRGB(target_, copy);
  aborting_ = !rgb || !pictavo::io::SafeSave(path, [&](int fd) { return pictavo::io::WriteJPEG(fd, *rgb, SaveParams); });
  return !aborting_;
}
