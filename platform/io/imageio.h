// The input side of the picture input/output component: reads picture files into an image
// bitmap, tells a file's parameters without decoding its pixels, and keeps the aborting flag
// that callers read after every load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>

#include "core/iebitmap.h"
#include "filetypes.h"

// What a file says about its picture. Dpi is 0 when the file names no resolution.
struct TIOParams {
  int Width = 0;
  int Height = 0;
  int BitsPerSample = 0;
  int SamplesPerPixel = 0;
  TIEPixelKind Kind = ieNoFormat;  // the kind the picture is read as
  int DpiX = 0;
  int DpiY = 0;
  TIOFileType FileType = ioUnknown;
  std::uint64_t FileSize = 0;
  bool HasAlpha = false;
};

class TImageIO {
 public:
  // Pictures are read into target, which keeps what it held when a read fails.
  explicit TImageIO(TIEBitmap* target = nullptr) : target_(target) {}

  void AttachBitmap(TIEBitmap* target) { target_ = target; }
  TIEBitmap* AttachedBitmap() const { return target_; }
  const TIOParams& Params() const { return params_; }
  // True when the last read failed.
  bool Aborting() const { return aborting_; }
  // Why the last read failed, in words a user can read; empty after a read that succeeded.
  const std::string& ErrorText() const { return error_; }
  // Hears a picture read's progress in per cent, on the calling thread: 0 as the read starts
  // and 100 once the picture is in; a reader may report between through ReportProgress.
  std::function<void(int percent)> OnProgress;
  void ReportProgress(int percent) const {
    if (OnProgress) OnProgress(percent);
  }
  // Asked now and then during a read, on the reading thread (which may be a worker's, so it
  // must be safe to call there); true stops the read, which then fails and leaves the target
  // as it was.
  std::function<bool()> OnQueryCancel;
  bool CancelRequested() const { return OnQueryCancel && OnQueryCancel(); }
  // The largest side the caller will show of the next pictures read, 0 for the whole picture.
  // A reader that can have a smaller picture for less (JPEG decoded at a scale, camera raw's
  // own thumbnail) then hands back one no smaller than this on its longer side; the others
  // ignore it. The parameters always describe the picture in the file.
  int ReducedSide = 0;

  // Reads the file's parameters, its detected type among them, without decoding the pixels.
  // The type is set for the refused types too, whose sizes stay 0.
  bool ReadFileParams(const std::string& path);
  bool ReadFileByContent(const std::string& path);
  // imageIndex -1 (and 0) read the first picture of the file.
  bool ReadFileByExtension(const std::string& path, int imageIndex = -1);
  bool ReadPNGFile(const std::string& path);
  bool ReadPNGStream(std::istream& stream);

  // ---- the output side (imagewriter.cpp) ----
  // The writers save the attached picture (any kind; it is written as 24-bit colour) through
  // a safe replace, and set Aborting when anything on the way fails.
  struct TSaveParams {
    int DpiX = 0, DpiY = 0;  // 0: the file names no resolution
    int JPEG_Quality = 80;   // 1..100
    int JPEG_Smooth = 0;     // 0..100
    bool JPEG_OptimalHuffman = false;
    bool JPEG_Progressive = false;
  };
  TSaveParams SaveParams;
  // The parameter dialog shows only the simple settings of a page.
  bool SimplifiedParamsDialogs = false;
  enum TPreviewsParam : unsigned { ioppDefaultLockPreview = 1u };
  unsigned PreviewsParams = 0;  // a set of TPreviewsParam
  bool PreviewLocked = false;   // the parameter dialog's lock state once it has run
  bool WriteBMPFile(const std::string& path);
  bool WriteGIFFile(const std::string& path);
  bool WriteJPEGFile(const std::string& path);
  // The parameter dialog (paramsdialog.h), modal on parent, on its JPEG (4) or GIF (16) page;
  // true when accepted, the settings and PreviewLocked then written back. Other pages: false.
  bool DoPreviews(int page, class QWidget* parent = nullptr);

  // The largest side and the most pixel bytes a read accepts.
  static constexpr int kMaxSide = 30000;
  static std::uint64_t MaxPixelBytes();

 private:
  bool Load(const std::string& path, TIOFileType forced, bool paramsOnly);
  bool Decode(const std::uint8_t* data, std::size_t size, TIOFileType type, bool paramsOnly, bool fileMapped = false);
  bool Fail(std::string why);

  TIEBitmap* target_;
  TIOParams params_;
  bool aborting_ = false;
  std::string error_;
};
