#include "ppmio.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bandpool.h"

// The pixels are read from a mapping of the file and written with one positioned write a
// band, the bands on the engine's pool, so that the file work of a comparison costs what the
// memory traffic costs and no more.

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

// File order is red, green, blue; the bitmap's is blue, green, red. The same swap serves
// both ways.
void SwapRow(std::uint8_t* d, const std::uint8_t* s, long w) {
  for (long x = 0; x < w; ++x) {
    d[3 * x] = s[3 * x + 2];
    d[3 * x + 1] = s[3 * x + 1];
    d[3 * x + 2] = s[3 * x];
  }
}

}  // namespace

bool ReadPNM(const std::string& path, TIEBitmap& out) {
  Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return false;
  struct stat st;
  if (fstat(f.fd, &st) != 0 || st.st_size <= 0) return false;
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, f.fd, 0);
  if (map == MAP_FAILED) return false;
  madvise(map, size, MADV_SEQUENTIAL);
  const auto* p = static_cast<const std::uint8_t*>(map);
  bool colour = false;
  long w = 0, h = 0;
  std::size_t offset = 0;
  bool ok = ParseHeader(p, size, colour, w, h, offset);
  const std::size_t rowBytes = static_cast<std::size_t>(w) * (colour ? 3 : 1);
  ok = ok && size - offset >= rowBytes * static_cast<std::size_t>(h) &&
       out.Allocate(static_cast<int>(w), static_cast<int>(h), colour ? ie24RGB : ie8g);
  if (ok) {
    const std::uint8_t* pixels = p + offset;
    ParallelRows(static_cast<int>(h), kRowsPerBand, [&](int first, int end, TIEBandRows&) {
      for (int y = first; y < end; ++y) {
        const std::uint8_t* s = pixels + rowBytes * static_cast<std::size_t>(y);
        if (colour) SwapRow(out.RowAddress(y), s, w);
        else std::memcpy(out.RowAddress(y), s, rowBytes);
      }
    });
  }
  munmap(map, size);
  return ok;
}

bool WritePNM(const std::string& path, TIEBitmap& bmp) {
  if (bmp.IsEmpty()) return false;
  // Lab is written as its raw bytes, as the other tools write their Lab channels.
  const bool raw = bmp.PixelFormat() == ieCIELab;
  if (!raw && bmp.PixelFormat() != ie24RGB && bmp.PixelFormat() != ie8g) bmp.SetPixelFormat(ie24RGB);
  const bool colour = raw || bmp.PixelFormat() == ie24RGB;
  Fd f{open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (f.fd < 0) return false;
  char header[64];
  const int n = std::snprintf(header, sizeof header, "P%c\n%d %d\n255\n", colour ? '6' : '5', bmp.Width(), bmp.Height());
  if (n <= 0 || write(f.fd, header, static_cast<std::size_t>(n)) != n) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(bmp.Width()) * (colour ? 3 : 1);
  std::atomic<bool> failed{false};
  ParallelRows(bmp.Height(), kRowsPerBand, [&](int first, int end, TIEBandRows&) {
    std::vector<std::uint8_t> buf(rowBytes * static_cast<std::size_t>(kRowsPerBand));
    for (int y = first; y < end; y += kRowsPerBand) {
      const int rows = std::min(kRowsPerBand, end - y);
      for (int r = 0; r < rows; ++r) {
        const std::uint8_t* s = bmp.RowAddress(y + r);
        std::uint8_t* d = buf.data() + rowBytes * static_cast<std::size_t>(r);
        if (colour && !raw) SwapRow(d, s, bmp.Width());
        else std::memcpy(d, s, rowBytes);
      }
      const std::size_t bytes = rowBytes * static_cast<std::size_t>(rows);
      const off_t at = n + static_cast<off_t>(rowBytes) * y;
      std::size_t done = 0;
      while (done < bytes) {
        const ssize_t put = pwrite(f.fd, buf.data() + done, bytes - done, at + static_cast<off_t>(done));
        if (put <= 0) {
          failed = true;
          return;
        }
        done += static_cast<std::size_t>(put);
      }
    }
  });
  return !failed;
}
