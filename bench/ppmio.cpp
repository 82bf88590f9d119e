#include "ppmio.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool ReadNumber(std::FILE* f, long& v) {
  int c = std::fgetc(f);
  while (c == '#' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
    if (c == '#')
      while (c != '\n' && c != EOF) c = std::fgetc(f);
    c = std::fgetc(f);
  }
  if (c < '0' || c > '9') return false;
  v = 0;
  while (c >= '0' && c <= '9') {
    v = v * 10 + (c - '0');
    if (v > 1000000) return false;
    c = std::fgetc(f);
  }
  return true;  // the single white space after the last number has been read
}
}  // namespace

bool ReadPNM(const std::string& path, TIEBitmap& out) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  char magic[2];
  if (std::fread(magic, 1, 2, f.get()) != 2 || magic[0] != 'P' || (magic[1] != '6' && magic[1] != '5')) return false;
  long w, h, maxval;
  if (!ReadNumber(f.get(), w) || !ReadNumber(f.get(), h) || !ReadNumber(f.get(), maxval) || maxval != 255) return false;
  const bool colour = magic[1] == '6';
  if (!out.Allocate(static_cast<int>(w), static_cast<int>(h), colour ? ie24RGB : ie8g)) return false;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * (colour ? 3 : 1));
  for (int y = 0; y < h; ++y) {
    if (std::fread(row.data(), 1, row.size(), f.get()) != row.size()) return false;
    std::uint8_t* d = out.RowAddress(y);
    if (colour) {
      for (long x = 0; x < w; ++x) {  // file order is red, green, blue
        d[3 * x] = row[3 * x + 2];
        d[3 * x + 1] = row[3 * x + 1];
        d[3 * x + 2] = row[3 * x];
      }
    } else {
      std::memcpy(d, row.data(), row.size());
    }
  }
  return true;
}

bool WritePNM(const std::string& path, TIEBitmap& bmp) {
  if (bmp.IsEmpty()) return false;
  // Lab is written as its raw bytes, as the other tools write their Lab channels.
  const bool raw = bmp.PixelFormat() == ieCIELab;
  if (!raw && bmp.PixelFormat() != ie24RGB && bmp.PixelFormat() != ie8g) bmp.SetPixelFormat(ie24RGB);
  const bool colour = raw || bmp.PixelFormat() == ie24RGB;
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  std::fprintf(f.get(), "P%c\n%d %d\n255\n", colour ? '6' : '5', bmp.Width(), bmp.Height());
  std::vector<std::uint8_t> row(static_cast<std::size_t>(bmp.Width()) * (colour ? 3 : 1));
  for (int y = 0; y < bmp.Height(); ++y) {
    const std::uint8_t* s = bmp.RowAddress(y);
    if (raw) {
      std::memcpy(row.data(), s, row.size());
    } else if (colour) {
      for (int x = 0; x < bmp.Width(); ++x) {
        row[3 * x] = s[3 * x + 2];
        row[3 * x + 1] = s[3 * x + 1];
        row[3 * x + 2] = s[3 * x];
      }
    } else {
      std::memcpy(row.data(), s, row.size());
    }
    if (std::fwrite(row.data(), 1, row.size(), f.get()) != row.size()) return false;
  }
  return true;
}
