#include "imageio.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "heavycodecs.h"
#include "readers.h"

namespace {

// A picture file opened for reading. Only regular files are opened, and without blocking: a
// FIFO or a device named in a dialog would otherwise wait for ever on a writer, or never end.
// The type is told from the first bytes alone. For its parameters a file of a type that is
// read is mapped, which costs nothing until a reader touches the header bytes it needs; for
// its pixels it is read into memory, since a mapped file that another program cuts short
// while it is decoded would end the program (a file larger than the pixel limit, which no
// picture needs, stays mapped).
class TPictureFile {
 public:
  TPictureFile() = default;
  TPictureFile(const TPictureFile&) = delete;
  TPictureFile& operator=(const TPictureFile&) = delete;
  ~TPictureFile() {
    if (map_ != MAP_FAILED) ::munmap(map_, size_);
    if (fd_ >= 0) ::close(fd_);
  }
  // False with why set when the file cannot be read as a picture file.
  bool Open(const std::string& path, std::string& why) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      why = errno == ENOENT ? "the file does not exist" : std::string("the file cannot be opened: ") + std::strerror(errno);
      return false;
    }
    struct stat st {};
    const bool statted = ::fstat(fd_, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
      why = statted ? "it is not a regular file" : "the file cannot be examined";
      return false;
    }
    size_ = static_cast<std::size_t>(st.st_size);
    return true;
  }
  // The first bytes, enough to tell the type.
  bool ReadHead(std::string& why) {
    head_.resize(std::min(size_, kSignatureBytes));
    std::size_t got = 0;
    while (got < head_.size()) {
      const ssize_t n = ::pread(fd_, head_.data() + got, head_.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        why = std::string("the file cannot be read: ") + (n < 0 ? std::strerror(errno) : "it ended early");
        return false;
      }
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  // The whole file in memory, for a decoder; false with why set when it cannot be had, could
  // not be read whole or the read was cancelled.
  bool Read(const TImageIO& io, std::string& why) {
    if (size_ == 0) return true;
    if (size_ > TImageIO::MaxPixelBytes()) return Map(why);
    bytes_.reset(new (std::nothrow) std::uint8_t[size_]);
    if (!bytes_) {
      why = pictavo::io::kNoMemory;
      return false;
    }
    constexpr std::size_t kChunk = std::size_t{8} << 20;  // between two cancel questions
    std::size_t got = 0;
    while (got < size_) {
      if (got > 0 && got % kChunk == 0 && io.CancelRequested()) {
        why = pictavo::io::kCancelledText;
        return false;
      }
      const std::size_t want = std::min(kChunk - got % kChunk, size_ - got);
      const ssize_t n = ::pread(fd_, bytes_.get() + got, want, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        why = n < 0 ? std::string("the file cannot be read: ") + std::strerror(errno) : "the file became shorter while it was read";
        return false;
      }
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  // The whole file mapped, for its parameters.
  bool Map(std::string& why) {
    if (size_ == 0) return true;
    map_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (map_ == MAP_FAILED) {
      why = std::string("the file cannot be read: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  const std::uint8_t* Head() const { return head_.data(); }
  std::size_t HeadSize() const { return head_.size(); }
  const std::uint8_t* Data() const {
    if (bytes_) return bytes_.get();
    return map_ == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(map_);
  }
  std::size_t Size() const { return size_; }

 private:
  int fd_ = -1;
  void* map_ = MAP_FAILED;
  std::size_t size_ = 0;
  std::vector<std::uint8_t> head_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace

bool TImageIO::Fail(std::string why) {
  aborting_ = true;
  error_ = std::move(why);
  return false;
}

bool TImageIO::Decode(const std::uint8_t* data, std::size_t size, TIOFileType type, bool paramsOnly) {
  using namespace pictavo::io;
  std::string why;
  bool ok = false;
  // Running out of memory anywhere in a reader (or in the library under it) is a refusal
  // like any other: the picture on screen stays.
  try {
    TIEBitmap fresh;
    TReadRequest r{data, size, &params_, &fresh, paramsOnly, this, &why, std::max(ReducedSide, 0)};
    switch (type) {
      case ioPNG: ok = ReadPNG(r); break;
      case ioJPEG: ok = ReadJPEG(r); break;
      case ioGIF: ok = ReadGIF(r); break;
      case ioBMP: ok = ReadBMP(r); break;
      case ioPXM: ok = ReadPNM(r); break;
      case ioJP2: ok = ReadThroughCodecModule(THeavyFamily::JPEG2000File, r); break;
      case ioJ2K: ok = ReadThroughCodecModule(THeavyFamily::JPEG2000Codestream, r); break;
      case ioDICOM: ok = ReadThroughCodecModule(THeavyFamily::DICOM, r); break;
      case ioRAW: ok = ReadThroughCodecModule(THeavyFamily::CameraRaw, r); break;
      case ioPCX: ok = ReadPCX(r); break;
      case ioTGA: ok = ReadTGA(r); break;
      case ioPSD: ok = ReadPSD(r); break;
      default: ok = false; break;
    }
    if (ok && !paramsOnly && CancelRequested()) ok = false;
    if (ok && !paramsOnly) {
      if (target_ == nullptr) return Fail("there is no picture to read into");
      fresh.MoveTo(*target_);
    }
  } catch (const std::bad_alloc&) {
    return Fail(kNoMemory);
  }
  if (ok) return true;
  if (!paramsOnly && CancelRequested()) return Fail(kCancelledText);
  if (why.empty()) {
    const bool sized = params_.Width > 0 && params_.Height > 0 && params_.Kind != ieNoFormat;
    why = sized && !SizeAcceptable(params_.Width, params_.Height, params_.Kind) ? kTooLarge : kDamaged;
  }
  return Fail(why);
}

bool TImageIO::Load(const std::string& path, TIOFileType forced, bool paramsOnly) {
  params_ = TIOParams{};
  aborting_ = true;
  error_.clear();
  if (!paramsOnly) ReportProgress(0);
  TPictureFile file;
  std::string why;
  if (!file.Open(path, why) || !file.ReadHead(why)) return Fail(why);
  params_.FileSize = file.Size();
  const TIOFileType detected = DetectFileType(file.Head(), file.HeadSize(), file.Size(), path);
  const TIOFileType type = forced != ioUnknown ? forced : detected;
  params_.FileType = type;
  if (!IsReadableFileType(type)) {
    if (paramsOnly && type != ioUnknown) return aborting_ = false, true;
    return Fail(type == ioUnknown ? "the format is not recognized" : "this type of file is not supported");
  }
  if (!paramsOnly && CancelRequested()) return Fail(pictavo::io::kCancelledText);
  if (!(paramsOnly ? file.Map(why) : file.Read(*this, why))) return Fail(why);
  const bool ok = Decode(file.Data(), file.Size(), type, paramsOnly);
  params_.FileType = type;
  params_.FileSize = file.Size();
  if (!ok) return false;
  aborting_ = false;
  if (!paramsOnly) ReportProgress(100);
  return true;
}

bool TImageIO::ReadFileParams(const std::string& path) { return Load(path, ioUnknown, true); }

bool TImageIO::ReadFileByContent(const std::string& path) { return Load(path, ioUnknown, false); }

bool TImageIO::ReadFileByExtension(const std::string& path, int imageIndex) {
  params_ = TIOParams{};
  if (imageIndex > 0) return Fail("the file holds one picture only");  // every family read here does
  const TIOFileType type = FileTypeFromExtension(path);
  if (type == ioUnknown) return Fail("the file's extension names no type this program reads");
  return Load(path, type, false);
}

bool TImageIO::ReadPNGFile(const std::string& path) { return Load(path, ioPNG, false); }

bool TImageIO::ReadPNGStream(std::istream& stream) {
  params_ = TIOParams{};
  aborting_ = true;
  error_.clear();
  std::vector<std::uint8_t> bytes;
  try {
    char buf[65536];
    while (stream.read(buf, sizeof buf) || stream.gcount() > 0) {
      bytes.insert(bytes.end(), buf, buf + stream.gcount());
      if (bytes.size() > MaxPixelBytes()) return Fail(pictavo::io::kTooLarge);
    }
  } catch (const std::bad_alloc&) {
    return Fail(pictavo::io::kNoMemory);
  }
  params_.FileSize = bytes.size();
  ReportProgress(0);
  const bool ok = Decode(bytes.data(), bytes.size(), ioPNG, false);
  params_.FileType = ioPNG;
  if (!ok) return false;
  aborting_ = false;
  ReportProgress(100);
  return true;
}
