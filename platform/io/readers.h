// The format readers behind TImageIO. Each takes the whole file in memory and either fills
// params alone (paramsOnly) or also decodes into out, which it may leave half written on
// failure: TImageIO reads into a fresh bitmap and hands it on only when the read succeeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imageio.h"

namespace pictavo::io {

struct TReadRequest {
  const std::uint8_t* data;
  std::size_t size;
  TIOParams* params;
  TIEBitmap* out;
  bool paramsOnly;
  // The component the read runs for (its cancel question), and where a reader may say why it
  // refused; both may be null (the fuzz targets call the readers bare).
  const TImageIO* io = nullptr;
  std::string* why = nullptr;
  // TImageIO::ReducedSide: 0 reads the picture whole.
  int reducedSide = 0;
  // data is the file mapped for reading (else memory of the caller's): a reader may give back
  // the pages it has read (ReleaseWholePages), which the file fills again if they are touched.
  bool fileMapped = false;
};

// True when the user asked the read to stop.
inline bool Cancelled(const TReadRequest& r) { return r.io != nullptr && r.io->CancelRequested(); }
// Rows a reader copies or decodes between two such questions.
inline constexpr int kRowsPerCancelCheck = 64;
// Records why the read refused (the first reason given wins) and returns false.
inline bool Refuse(const TReadRequest& r, const char* why) {
  if (r.why != nullptr && r.why->empty()) *r.why = why;
  return false;
}
// The end of a read that filled an alpha channel from bits the file named for it. Writers
// that leave those bits at zero and still name them make a picture that would show nothing at
// all: such a channel carries no alpha and goes. Otherwise it is marked opaque when it is.
inline void SettleReadAlpha(const TReadRequest& r, TIEBitmap& out, bool anyVisible, bool opaque) {
  TIEBitmap* a = out.HasAlpha() ? out.AlphaBitmap() : nullptr;
  if (a == nullptr) return;
  if (!anyVisible) {
    out.RemoveAlphaChannel();
    r.params->HasAlpha = false;
  } else {
    a->SetFull(opaque);
  }
}

// The texts of the refusals that several readers share.
inline constexpr const char* kTooLarge = "the picture is too large to open on this machine";
inline constexpr const char* kNoMemory = "there is not enough memory to open the picture";
inline constexpr const char* kDamaged = "the file is damaged or cut short";
inline constexpr const char* kCancelledText = "the read was cancelled";

// A file in memory being read front to back by a library's read callback.
struct TMemorySource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

bool ReadPNG(const TReadRequest& r);
bool ReadJPEG(const TReadRequest& r);
bool ReadGIF(const TReadRequest& r);
bool ReadBMP(const TReadRequest& r);
bool ReadPNM(const TReadRequest& r);
// fileFormat: the jp2 file format; otherwise the bare codestream.
bool ReadJPEG2000(const TReadRequest& r, bool fileFormat);
bool ReadDICOM(const TReadRequest& r);
bool ReadCameraRaw(const TReadRequest& r);
bool ReadPCX(const TReadRequest& r);
bool ReadTGA(const TReadRequest& r);
bool ReadPSD(const TReadRequest& r);

// Multi-byte fields of the file formats; the caller has checked that the bytes are there.
inline std::uint32_t LoadLe16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t LoadBe16(const std::uint8_t* p) { return static_cast<std::uint32_t>((p[0] << 8) | p[1]); }
inline std::uint32_t LoadLe32(const std::uint8_t* p) { return LoadLe16(p) | (LoadLe16(p + 2) << 16); }
inline std::uint32_t LoadBe32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
inline std::uint64_t LoadBe64(const std::uint8_t* p) {
  return (static_cast<std::uint64_t>(LoadBe32(p)) << 32) | LoadBe32(p + 4);
}

// True when a picture of this size and kind may be allocated (sides 1..kMaxSide, pixel bytes
// within the machine's memory).
bool SizeAcceptable(std::int64_t width, std::int64_t height, TIEPixelKind kind);
// Allocates out after SizeAcceptable; false when either refuses.
bool AllocatePicture(TIEBitmap& out, std::int64_t width, std::int64_t height, TIEPixelKind kind);
// JPEG 2000 pictures of at most so many pixels are decoded whole when the machine has the
// room, even where the library's buffers take more than twice the picture beside it: its
// decoding of a window of rows runs on one core, two to four times slower, and the extra
// memory of an everyday picture is a few hundred megabytes at most. Larger pictures are
// decoded in pieces, which keeps the open within three times the picture.
std::uint64_t Jpeg2000WholePixels();
void SetJpeg2000WholePixelsForTests(std::uint64_t pixels);
// Camera raw development gives the mosaic's pages back once it has spread it into four
// channels a pixel, and writes the developed rows in bands, giving the channels back behind
// them; tests turn that off to compare with LibRaw's own development and what it holds.
bool RawLeanDevelopment();
void SetRawLeanDevelopmentForTests(bool lean);
// JPEG pictures of at least so many pixels decode in bands side by side, each on a
// decompressor of its own; tests and the fuzzer lower it so that small files take that road.
std::int64_t JpegBandedPixels();
void SetJpegBandedPixelsForTests(std::int64_t pixels);
// Dots per inch from dots per metre, rounded.
int DpiFromDotsPerMetre(std::uint64_t perMetre);

}  // namespace pictavo::io
