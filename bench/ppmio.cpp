#include "ppmio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bandpool.h"

// The pixels are read and written a band at a time, the bands on the engine's pool, with
// positioned reads and writes through buffers small enough to stay in the cache, so that the
// file work of a comparison costs what the memory traffic costs and no more: a mapping of the
// whole file measured no faster and kept the file resident beside the picture, and a read
// straight into the rows with a swap there measured slower, being two passes over them.

namespace {

constexpr int kRowsPerBand = 64;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// The header: magic, width, height and maximum, each number followed by one white space;
// comments run from '#' to the end of the line.
bool ParseHeader(const std::uint8_t* p, std::size_t size, bool& colour, long& w, long& h, std::size_t& offset) {
  if (size < 2 || p[0] != 'P' || (p[1] != '6' && p[1] != '5')) return false;
  colour = p[1] == '6';
  std::size_t i = 2;
  long values[3];
  for (long& v : values) {
    while (i < size && (p[i] == '#' || p[i] == ' ' || p[i] == '\n' || p[i] == '\r' || p[i] == '\t')) {
      if (p[i] == '#')
        while (i < size && p[i] != '\n') ++i;
      else
        ++i;
    }
    if (i >= size || p[i] < '0' || p[i] > '9') return false;
    v = 0;
    while (i < size && p[i] >= '0' && p[i] <= '9') {
      v = v * 10 + (p[i] - '0');
      if (v > 1000000) return false;
      ++i;
    }
    if (i >= size) return false;
    ++i;  // the single white space after the number
  }
  w = values[0];
  h = values[1];
  offset = i;
  return values[2] == 255 && w > 0 && h > 0;
}

// The rows of a band's buffer: about a quarter of a megabyte, which stays in the cache.
int ChunkRows(std::size_t rowBytes) {
  return static_cast<int>(std::clamp<std::size_t>((std::size_t{256} << 10) / rowBytes, 1, kRowsPerBand));
}

// Reads or writes bytes at a position until all are done; false on an error or an early end.
template <class Io, class Bytes>
bool TransferAt(Io io, int fd, Bytes* p, std::size_t bytes, off_t at) {
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = io(fd, p + done, bytes - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Five pixels a shuffle: sixteen bytes in, the first fifteen swapped, the sixteenth written
// again by the next step (or the scalar tail).
__attribute__((target("ssse3"))) std::size_t SwapRedBlueSsse3(std::uint8_t* d, const std::uint8_t* s, std::size_t pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  std::size_t x = 0;
  for (; x + 6 <= pixels; x += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x), _mm_shuffle_epi8(v, order));
  }
  return x;
}

}  // namespace

void SwapRedBlue(std::uint8_t* d, const std::uint8_t* s, std::size_t pixels) {
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  std::size_t x = ssse3 ? SwapRedBlueSsse3(d, s, pixels) : 0;
  for (; x < pixels; ++x) {
    const std::uint8_t r = s[3 * x], g = s[3 * x + 1], b = s[3 * x + 2];
    d[3 * x] = b;
    d[3 * x + 1] = g;
    d[3 * x + 2] = r;
  }
}

bool ReadPNM(const std::string& path, TIEBitmap& out) {
  Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return false;
  struct stat st;
  if (fstat(f.fd, &st) != 0 || st.st_size <= 0) return false;
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  // The header is short: a comment longer than this is not something the tools write.
  std::uint8_t head[4096];
  const ssize_t got = pread(f.fd, head, std::min(sizeof head, size), 0);
  if (got <= 0) return false;
  bool colour = false;
  long w = 0, h = 0;
  std::size_t offset = 0;
  if (!ParseHeader(head, static_cast<std::size_t>(got), colour, w, h, offset)) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(w) * (colour ? 3 : 1);
  if (size - offset < rowBytes * static_cast<std::size_t>(h) ||
      !out.Allocate(static_cast<int>(w), static_cast<int>(h), colour ? ie24RGB : ie8g))
    return false;
  posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Each band reads its rows a few at a time into a buffer that stays in the cache, and swaps
  // them from there into the bitmap: the file's bytes are read once and the bitmap's written
  // once, and the file is never held in memory beside the picture.
  const int chunk = ChunkRows(rowBytes);
  std::atomic<bool> failed{false};
  ParallelRows(static_cast<int>(h), kRowsPerBand, [&](int first, int end, TIEBandRows&) {
    std::vector<std::uint8_t> buf(rowBytes * static_cast<std::size_t>(chunk));
    for (int y = first; y < end; y += chunk) {
      const int rows = std::min(chunk, end - y);
      if (!TransferAt(pread, f.fd, buf.data(), rowBytes * static_cast<std::size_t>(rows),
                      static_cast<off_t>(offset + rowBytes * static_cast<std::size_t>(y)))) {
        failed = true;
        return;
      }
      for (int r = 0; r < rows; ++r) {
        const std::uint8_t* s = buf.data() + rowBytes * static_cast<std::size_t>(r);
        if (colour) SwapRedBlue(out.RowAddress(y + r), s, static_cast<std::size_t>(w));
        else std::memcpy(out.RowAddress(y + r), s, rowBytes);
      }
    }
  });
  return !failed;
}

bool WritePNM(const std::string& path, TIEBitmap& bmp) {
  if (bmp.IsEmpty()) return false;
  // Lab is written as its raw bytes, as the other tools write their Lab channels.
  const bool raw = bmp.PixelFormat() == ieCIELab;
  if (!raw && bmp.PixelFormat() != ie24RGB && bmp.PixelFormat() != ie8g) bmp.SetPixelFormat(ie24RGB);
  const bool colour = raw || bmp.PixelFormat() == ie24RGB;
  // A file that is there already is written over and cut to length afterwards rather than
  // emptied first: the system then reuses its cached pages instead of freeing them all and
  // taking as many fresh ones.
  Fd f{open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
  if (f.fd < 0) return false;
  char header[64];
  const int n = std::snprintf(header, sizeof header, "P%c\n%d %d\n255\n", colour ? '6' : '5', bmp.Width(), bmp.Height());
  if (n <= 0 || write(f.fd, header, static_cast<std::size_t>(n)) != n) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(bmp.Width()) * (colour ? 3 : 1);
  const int chunk = ChunkRows(rowBytes);
  std::atomic<bool> failed{false};
  ParallelRows(bmp.Height(), kRowsPerBand, [&](int first, int end, TIEBandRows&) {
    std::vector<std::uint8_t> buf(rowBytes * static_cast<std::size_t>(chunk));
    for (int y = first; y < end; y += chunk) {
      const int rows = std::min(chunk, end - y);
      for (int r = 0; r < rows; ++r) {
        const std::uint8_t* s = bmp.RowAddress(y + r);
        std::uint8_t* d = buf.data() + rowBytes * static_cast<std::size_t>(r);
        if (colour && !raw) SwapRedBlue(d, s, static_cast<std::size_t>(bmp.Width()));
        else std::memcpy(d, s, rowBytes);
      }
      const std::size_t bytes = rowBytes * static_cast<std::size_t>(rows);
      if (!TransferAt(pwrite, f.fd, buf.data(), bytes, n + static_cast<off_t>(rowBytes) * y)) {
        failed = true;
        return;
      }
    }
  });
  return !failed && ftruncate(f.fd, n + static_cast<off_t>(rowBytes) * bmp.Height()) == 0;
}
