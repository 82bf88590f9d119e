#include "pixelstorage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

namespace {

std::atomic<int> storageLeft{-1};
std::atomic<int> storageRequests{0};

}  // namespace

bool MemoryRequestRefused() {
  storageRequests.fetch_add(1, std::memory_order_relaxed);
  int left = storageLeft.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return true;
    if (storageLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return false;
  }
  return false;
}

namespace {

class MemoryBlocks final : public TIEPixelStorage {
 public:
  std::vector<std::uint8_t*> blocks;
  ~MemoryBlocks() override {
    for (auto* b : blocks) std::free(b);
  }
  bool InTempFile() const override { return false; }
  bool Contiguous() const override { return blocks.size() == 1; }
};

class MappedFile final : public TIEPixelStorage {
 public:
  void* base = MAP_FAILED;
  std::size_t size = 0;
  ~MappedFile() override {
    if (base != MAP_FAILED) munmap(base, size);
  }
  bool InTempFile() const override { return true; }
  bool Contiguous() const override { return true; }
};

int OpenAnonymousTempFile(const std::string& folder) {
#ifdef O_TMPFILE
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string path = folder + "/pictavo-XXXXXX";
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  int fd2 = mkostemp(buf.data(), O_CLOEXEC);  // mkostemp creates with 0600 and a random name
  if (fd2 < 0) return -1;
  unlink(buf.data());
  return fd2;
}

std::vector<std::string> TempFolders(const char* folder) {
  std::vector<std::string> out;
  if (folder && *folder) out.emplace_back(folder);
  if (const char* t = std::getenv("TMPDIR"); t && *t) out.emplace_back(t);
  out.emplace_back("/var/tmp");  // on disk, where /tmp may be memory
  out.emplace_back("/tmp");
  return out;
}

std::unique_ptr<TIEPixelStorage> AllocateMemoryBlocks(std::int64_t rowLength, int height, std::uint64_t total,
                                                      bool allowSegments, std::vector<std::uint8_t*>& rows);

// Writes the rows one after the other from the start of the file, rows that follow each other
// in memory as one piece; false on any error (a full disk among them).
bool WriteRows(int fd, const std::uint8_t* const* rows, std::int64_t rowLength, int height) {
  constexpr int kPieces = 512;  // well under every system's IOV_MAX
  iovec pieces[kPieces];
  off_t offset = 0;
  int y = 0;
  while (y < height) {
    int n = 0;
    while (y < height && n < kPieces) {
      auto* row = const_cast<std::uint8_t*>(rows[y]);
      if (n > 0 && static_cast<std::uint8_t*>(pieces[n - 1].iov_base) + pieces[n - 1].iov_len == row &&
          pieces[n - 1].iov_len <= static_cast<std::size_t>(INT_MAX / 2))
        pieces[n - 1].iov_len += static_cast<std::size_t>(rowLength);
      else
        pieces[n++] = iovec{row, static_cast<std::size_t>(rowLength)};
      ++y;
    }
    // A call may write less than asked: go on from where it stopped.
    iovec* next = pieces;
    int left = n;
    while (left > 0) {
      const ssize_t done = pwritev(fd, next, left, offset);
      if (done < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (done == 0) return false;
      offset += done;
      auto rest = static_cast<std::size_t>(done);
      while (left > 0 && rest >= next->iov_len) {
        rest -= next->iov_len;
        ++next;
        --left;
      }
      if (left > 0) {
        next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + rest;
        next->iov_len -= rest;
      }
    }
  }
  return true;
}

// Hands a block to the storage (asking for large pages for it), freeing it when the list
// cannot take it.
void Keep(MemoryBlocks& st, std::uint8_t* block, std::size_t size) {
  PreferLargePages(block, size);
  try {
    st.blocks.push_back(block);
  } catch (...) {
    std::free(block);
    throw;
  }
}

}  // namespace

std::unique_ptr<TIEPixelStorage> AllocateMemoryStorage(std::int64_t rowLength, int height, bool allowSegments,
                                                       std::vector<std::uint8_t*>& rows) {
  if (rowLength <= 0 || height <= 0 || MemoryRequestRefused()) return nullptr;
  const std::uint64_t total = static_cast<std::uint64_t>(rowLength) * static_cast<std::uint64_t>(height);
  if (total / static_cast<std::uint64_t>(height) != static_cast<std::uint64_t>(rowLength)) return nullptr;
  // The row table and the block list are memory too: running out of it is a failure like any other.
  try {
    return AllocateMemoryBlocks(rowLength, height, total, allowSegments, rows);
  } catch (const std::bad_alloc&) {
    rows.clear();
    return nullptr;
  }
}

namespace {

std::unique_ptr<TIEPixelStorage> AllocateMemoryBlocks(std::int64_t rowLength, int height, std::uint64_t total,
                                                      bool allowSegments, std::vector<std::uint8_t*>& rows) {
  auto st = std::make_unique<MemoryBlocks>();
  rows.assign(static_cast<std::size_t>(height), nullptr);
  if (auto* p = static_cast<std::uint8_t*>(std::malloc(total))) {
    Keep(*st, p, total);
    for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = p + static_cast<std::uint64_t>(y) * rowLength;
    return st;
  }
  if (!allowSegments) return nullptr;
  // Blocks of whole rows, halving the block size until the memory can be had.
  std::int64_t rowsPerBlock = (height + 1) / 2;
  int y = 0;
  while (y < height) {
    std::int64_t n = std::min<std::int64_t>(rowsPerBlock, height - y);
    auto* p = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(n * rowLength)));
    if (!p) {
      if (rowsPerBlock == 1) {
        rows.clear();
        return nullptr;
      }
      rowsPerBlock = (rowsPerBlock + 1) / 2;
      continue;
    }
    Keep(*st, p, static_cast<std::size_t>(n * rowLength));
    for (std::int64_t i = 0; i < n; ++i) rows[static_cast<std::size_t>(y + i)] = p + i * rowLength;
    y += static_cast<int>(n);
  }
  return st;
}

}  // namespace

std::unique_ptr<TIEPixelStorage> AllocateTempFileStorage(std::int64_t rowLength, int height, const char* folder,
                                                         std::vector<std::uint8_t*>& rows,
                                                         const std::uint8_t* const* fill) {
  if (rowLength <= 0 || height <= 0 || MemoryRequestRefused()) return nullptr;
  const std::uint64_t total = static_cast<std::uint64_t>(rowLength) * static_cast<std::uint64_t>(height);
  for (const std::string& dir : TempFolders(folder)) {
    int fd = OpenAnonymousTempFile(dir);
    if (fd < 0) continue;
    // Reserve the blocks now so that a full disk fails here, not as a fault on first write.
    int err = posix_fallocate(fd, 0, static_cast<off_t>(total));
    if (err == EOPNOTSUPP || err == EINVAL) err = ftruncate(fd, static_cast<off_t>(total)) == 0 ? 0 : errno;
    if (err != 0 || (fill && !WriteRows(fd, fill, rowLength, height))) {
      close(fd);
      continue;
    }
    void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);  // the mapping keeps the file alive
    if (base == MAP_FAILED) continue;
    std::unique_ptr<MappedFile> st;
    try {
      st = std::make_unique<MappedFile>();
    } catch (const std::bad_alloc&) {
      munmap(base, total);
      return nullptr;
    }
    st->base = base;
    st->size = total;
    try {
      rows.assign(static_cast<std::size_t>(height), nullptr);
    } catch (const std::bad_alloc&) {
      rows.clear();
      return nullptr;  // the mapping goes with st
    }
    auto* p = static_cast<std::uint8_t*>(base);
    for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = p + static_cast<std::uint64_t>(y) * rowLength;
    return st;
  }
  return nullptr;
}

void SetPixelStorageFailureForTests(int successesLeft) {
  storageLeft.store(successesLeft < 0 ? -1 : successesLeft, std::memory_order_relaxed);
  storageRequests.store(0, std::memory_order_relaxed);
}

int PixelStorageRequestsForTests() { return storageRequests.load(std::memory_order_relaxed); }

// Where faults are dear (virtual machines) those of a 24 MP picture alone took a quarter of a
// second in 4 KB pages. Only the whole pages inside the block are advised, so nothing of a
// neighbouring block changes; the kernel may decline, which changes nothing but the time.
void PreferLargePages(void* block, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kLarge = std::size_t{8} << 20;
  const long page = sysconf(_SC_PAGESIZE);
  if (size < kLarge || page <= 0) return;
  const auto mask = static_cast<std::uintptr_t>(page) - 1;
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + mask) & ~mask;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~mask;
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)block, (void)size;
#endif
}
