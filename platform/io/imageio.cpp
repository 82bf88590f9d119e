#include "imageio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core/pixelstorage.h"

#include "heavycodecs.h"
#include "readers.h"

namespace {

constexpr const char* kShortened = "the file became shorter while it was read";

// A mapped file that another program cuts short loses its pages past the new end, and
// touching one raises SIGBUS, which would end the program. So every mapping a reader sees is
// listed while it is read: the handler puts zero pages in place of the lost ones (from the
// page touched to the mapping's end), notes the loss and returns, and the read is refused once
// the reader is done. The reader meanwhile sees zeros, bytes like any a damaged file holds;
// nothing jumps out of it. Readers may touch the bytes from the band pool's threads, so the
// list is the process's, not a thread's. A slot changes only through state 1 with its
// generation counted up, so the handler, which reads without a lock, can tell a range it read
// whole from one that changed under it.
struct TMappedRange {
  std::atomic<int> state{0};  // 0 free, 1 changing, 2 guarding
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uintptr_t> begin{0}, end{0};
  std::atomic<bool> lost{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free);
constexpr int kMappedRanges = 64;  // files being read at once
TMappedRange gMapped[kMappedRanges];
struct sigaction gBusBefore {};
std::uintptr_t gPageSize = 4096;

void OnBusError(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (info->si_code == BUS_ADRERR) {
    for (TMappedRange& m : gMapped) {
      const std::uint64_t generation = m.generation.load();
      if (m.state.load() != 2) continue;
      const std::uintptr_t begin = m.begin.load(), end = m.end.load();
      if (m.state.load() != 2 || m.generation.load() != generation || at < begin || at >= end) continue;
      // On Linux mmap is a bare system call, safe to make here; MAP_FIXED swaps the pages at once.
      const std::uintptr_t page = at & ~(gPageSize - 1);
      if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
          MAP_FAILED)
        break;
      m.lost.store(true);
      errno = savedErrno;
      return;
    }
  }
  errno = savedErrno;
  // Not a file of ours: what would have happened without this handler.
  if ((gBusBefore.sa_flags & SA_SIGINFO) != 0 && gBusBefore.sa_sigaction != nullptr) {
    gBusBefore.sa_sigaction(sig, info, context);
  } else if (gBusBefore.sa_handler != SIG_DFL && gBusBefore.sa_handler != SIG_IGN) {
    gBusBefore.sa_handler(sig);
  } else {
    // The touch faults again on return and the signal's default ends the program.
    ::signal(SIGBUS, SIG_DFL);
  }
}

// The slot guarding [data, data + size), or null when the handler cannot be had or every
// slot is taken.
TMappedRange* GuardMapping(const void* data, std::size_t size) {
  static std::once_flag installed;
  static bool handling = false;
  std::call_once(installed, [] {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize > 0) gPageSize = static_cast<std::uintptr_t>(pageSize);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    handling = ::sigaction(SIGBUS, &action, &gBusBefore) == 0;
  });
  if (!handling) return nullptr;
  for (TMappedRange& m : gMapped) {
    int expected = 0;
    if (!m.state.compare_exchange_strong(expected, 1)) continue;
    m.generation.fetch_add(1);
    m.begin.store(reinterpret_cast<std::uintptr_t>(data));
    m.end.store(reinterpret_cast<std::uintptr_t>(data) + size);
    m.lost.store(false);
    m.state.store(2);
    return &m;
  }
  return nullptr;
}

// Before the mapping goes, so that no slot names an address range that is no longer it.
void ReleaseMapping(TMappedRange* m) {
  m->state.store(1);
  m->generation.fetch_add(1);
  m->state.store(0);
}

// A picture file opened for reading. Only regular files are opened, and without blocking: a
// FIFO or a device named in a dialog would otherwise wait for ever on a writer, or never end.
// The type is told from the first bytes alone. For its parameters a file of a type that is
// read is mapped, which costs nothing until a reader touches the header bytes it needs (a
// reader may walk the whole file for them, so a prefix read ahead would not do); for its
// pixels it is read into memory, where no other program can change it while it is decoded
// (a file larger than the pixel limit, which no picture needs, is mapped too). A mapping is
// guarded: a file cut short under it makes the read refuse instead of ending the program.
class TPictureFile {
 public:
  TPictureFile() = default;
  TPictureFile(const TPictureFile&) = delete;
  TPictureFile& operator=(const TPictureFile&) = delete;
  ~TPictureFile() {
    if (guard_ != nullptr) ReleaseMapping(guard_);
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
    PreferLargePages(bytes_.get(), size_);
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
        why = n < 0 ? std::string("the file cannot be read: ") + std::strerror(errno) : kShortened;
        return false;
      }
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  // The whole file mapped and guarded, for its parameters.
  bool Map(std::string& why) {
    if (size_ == 0) return true;
    map_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (map_ == MAP_FAILED) {
      why = std::string("the file cannot be read: ") + std::strerror(errno);
      return false;
    }
    guard_ = GuardMapping(map_, size_);
    if (guard_ == nullptr) {
      why = "the file cannot be read safely now: too many files are being read at once";
      return false;
    }
    return true;
  }
  bool Mapped() const { return map_ != MAP_FAILED; }
  // True when the mapped file lost bytes while it was read: the reader touched a lost page, or
  // the file is shorter now (a reader may have read the zeros past the new end of the last
  // page, or touched the bytes from a process of its own).
  bool Shortened() const {
    if (guard_ != nullptr && guard_->lost.load()) return true;
    struct stat st {};
    return Mapped() && ::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) < size_;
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
  TMappedRange* guard_ = nullptr;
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

bool TImageIO::Decode(const std::uint8_t* data, std::size_t size, TIOFileType type, bool paramsOnly, bool fileMapped) {
  using namespace pictavo::io;
  std::string why;
  bool ok = false;
  // Running out of memory anywhere in a reader (or in the library under it) is a refusal
  // like any other: the picture on screen stays.
  try {
    TIEBitmap fresh;
    TReadRequest r{data, size, &params_, &fresh, paramsOnly, this, &why, std::max(ReducedSide, 0), fileMapped};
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
  // The JPEG 2000, DICOM and raw libraries copy all they read into buffers of their own, and
  // are handed the mapping, whose pages they give back once copied: the file is not held twice
  // over. A Photoshop file's layers, which its reader passes over for the merged picture, are
  // never brought in from a mapping.
  const bool mapped =
      paramsOnly || type == ioJP2 || type == ioJ2K || type == ioDICOM || type == ioRAW || type == ioPSD;
  if (!(mapped ? file.Map(why) : file.Read(*this, why))) return Fail(why);
  // A picture decoded from a mapping waits aside until it is known that the file stayed whole.
  TIEBitmap aside;
  TIEBitmap* const target = target_;
  if (file.Mapped() && target != nullptr) target_ = &aside;
  const bool ok = Decode(file.Data(), file.Size(), type, paramsOnly, file.Mapped());
  target_ = target;
  params_.FileType = type;
  params_.FileSize = file.Size();
  if (file.Shortened()) {
    params_ = TIOParams{};
    params_.FileType = type;
    params_.FileSize = file.Size();
    return Fail(kShortened);
  }
  if (!ok) return false;
  if (file.Mapped() && !paramsOnly && target != nullptr) aside.MoveTo(*target);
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
