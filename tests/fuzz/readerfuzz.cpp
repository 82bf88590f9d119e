// One reader on arbitrary bytes: the parameters first, as an open does, then the pixels. A
// read may fail; it must never crash, overrun, or leave a half-made picture it calls good.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "core/bandpool.h"
#include "readers.h"

namespace pictavo::io {
// The two layouts of JPEG 2000 are one reader with a flag.
[[maybe_unused]] static bool ReadJP2(const TReadRequest& r) { return ReadJPEG2000(r, true); }
[[maybe_unused]] static bool ReadJ2K(const TReadRequest& r) { return ReadJPEG2000(r, false); }
}  // namespace pictavo::io

namespace {
// The bytes as a file mapped for reading, as TImageIO hands some readers their file: marked so,
// a reader may give the mapping's pages back as it goes, and touch them again. The bytes end
// where a page ends, and the page after them is not readable, so that a read past their end
// still stops the run as it would past the fuzzer's own buffer.
class TMappedInput {
 public:
  TMappedInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (fd < 0 || size == 0) return;
    const std::size_t before = (page - size % page) % page;
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(before + size)) != 0 ||
        pwrite(fd, data, size, static_cast<off_t>(before)) != static_cast<ssize_t>(size))
      return;
    reserved_ = before + size + page;
    void* area = mmap(nullptr, reserved_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return;
    area_ = static_cast<std::uint8_t*>(area);
    if (mmap(area_, before + size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) != MAP_FAILED) data_ = area_ + before;
  }
  ~TMappedInput() {
    if (area_ != nullptr) munmap(area_, reserved_);
  }
  const std::uint8_t* Data() const { return data_; }

 private:
  std::uint8_t* area_ = nullptr;
  std::size_t reserved_ = 0;
  const std::uint8_t* data_ = nullptr;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pictavo::io;
  // The readers that give a mapped file's pages back (PICTAVO_FUZZ_MAPPED) read the bytes from
  // such a mapping every other four sizes.
#ifdef PICTAVO_FUZZ_MAPPED
  const bool fromMapping = size / 4 % 2 == 0;
#else
  const bool fromMapping = false;
#endif
  const TMappedInput mapped(data, fromMapping ? size : 0);
  // JPEG 2000 decodes an everyday picture whole and a larger one in pieces: half the inputs
  // take each road, so that both are fuzzed at the harness's sizes.
  static const std::uint64_t everyday = Jpeg2000WholePixels();
  SetJpeg2000WholePixelsForTests(size % 2 == 0 ? 0 : everyday);
  // JPEG decodes a large picture in bands, each on a decompressor of its own: every other
  // pair of sizes sends the harness's small pictures down that road, in three bands.
  static const std::int64_t bandedFloor = JpegBandedPixels();
  const bool banded = size / 2 % 2 == 0;
  SetJpegBandedPixelsForTests(banded ? 0 : bandedFloor);
  SetForcedBandCount(banded ? 3 : 0);
  TIOParams params;
  TIEBitmap bitmap;
  // An empty file reaches a reader as no bytes at all, without even a pointer, as TImageIO
  // hands it on.
  TReadRequest request{size == 0 ? nullptr : data, size, &params, &bitmap, true};
  if (mapped.Data() != nullptr) {
    request.data = mapped.Data();
    request.fileMapped = true;
  }
  if (!PICTAVO_FUZZ_READER(request)) return 0;
  // Pictures larger than this take the same loops, only longer: a run stays quick.
#ifndef PICTAVO_FUZZ_MAX_PIXELS
#define PICTAVO_FUZZ_MAX_PIXELS (std::int64_t{1} << 22)
#endif
  if (static_cast<std::int64_t>(params.Width) * params.Height > PICTAVO_FUZZ_MAX_PIXELS) return 0;
  request.paramsOnly = false;
  if (!PICTAVO_FUZZ_READER(request)) return 0;
  if (bitmap.Width() != params.Width || bitmap.Height() != params.Height || bitmap.PixelFormat() != params.Kind)
    __builtin_trap();  // a picture that is not what the parameters said
  return 0;
}
