// Portable bitmap, greymap and pixmap, plain (P1-P3) and raw (P4-P6). Samples keep their
// depth: up to 255 levels read as 8 bits, more as 16 bits, scaled to the full range when the
// file's maximum is not already 255 or 65535.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/bandpool.h"

#include "readers.h"

namespace pictavo::io {
namespace {

class TScanner {
 public:
  TScanner(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  // Whitespace and comments are skipped before a number; false on anything else.
  bool Number(std::uint64_t& v, std::uint64_t limit) {
    SkipSpace();
    if (pos_ >= n_ || !std::isdigit(d_[pos_])) return false;
    v = 0;
    while (pos_ < n_ && std::isdigit(d_[pos_])) {
      v = v * 10 + (d_[pos_++] - '0');
      if (v > limit) return false;
    }
    return true;
  }
  // A plain bitmap's digits need no space between them.
  bool Bit(bool& v) {
    SkipSpace();
    if (pos_ >= n_ || (d_[pos_] != '0' && d_[pos_] != '1')) return false;
    v = d_[pos_++] == '1';
    return true;
  }
  std::size_t pos_ = 0;

 private:
  void SkipSpace() {
    while (pos_ < n_) {
      if (d_[pos_] == '#') {
        while (pos_ < n_ && d_[pos_] != '\n' && d_[pos_] != '\r') ++pos_;
      } else if (std::isspace(d_[pos_])) {
        ++pos_;
      } else {
        break;
      }
    }
  }
  const std::uint8_t* d_;
  std::size_t n_;
};

std::uint32_t Scale(std::uint64_t v, std::uint64_t maxval, std::uint32_t full) {
  if (maxval == full) return static_cast<std::uint32_t>(v);
  return static_cast<std::uint32_t>((v * full * 2 + maxval) / (maxval * 2));  // rounded
}

// A row of raw samples into the bitmap's row. Colour comes red first and the 24-bit kind keeps
// blue first (the 48-bit one red first); 16-bit samples are big-endian in the file. A sample
// above the file's maximum counts as the maximum. The everyday maximum, 255 or 65535, is
// copied as it is, in loops the compiler turns into vector code; any other is scaled, 8-bit
// samples through a table of all 256 (levels).
void RawRow(const std::uint8_t* src, std::uint8_t* row, std::uint64_t samples, bool colour, bool wide,
            std::uint64_t maxval, const std::uint8_t* levels) {
  if (wide) {
    auto* out = reinterpret_cast<std::uint16_t*>(row);
    if (maxval == 65535) {
      for (std::uint64_t i = 0; i < samples; ++i) out[i] = static_cast<std::uint16_t>(src[2 * i] << 8 | src[2 * i + 1]);
    } else {
      for (std::uint64_t i = 0; i < samples; ++i) {
        const std::uint64_t v = std::uint64_t{src[2 * i]} << 8 | src[2 * i + 1];
        out[i] = static_cast<std::uint16_t>(Scale(std::min(v, maxval), maxval, 65535));
      }
    }
  } else if (maxval == 255) {
    if (!colour) {
      std::memcpy(row, src, samples);
    } else {
      for (std::uint64_t i = 0; i < samples; i += 3) {
        row[i] = src[i + 2];
        row[i + 1] = src[i + 1];
        row[i + 2] = src[i];
      }
    }
  } else if (!colour) {
    for (std::uint64_t i = 0; i < samples; ++i) row[i] = levels[src[i]];
  } else {
    for (std::uint64_t i = 0; i < samples; i += 3) {
      row[i] = levels[src[i + 2]];
      row[i + 1] = levels[src[i + 1]];
      row[i + 2] = levels[src[i]];
    }
  }
}

}  // namespace

bool ReadPNM(const TReadRequest& r) {
  if (r.size < 3 || r.data[0] != 'P' || r.data[1] < '1' || r.data[1] > '6') return false;
  const int format = r.data[1] - '0';
  const bool plain = format <= 3;
  const bool bitmap = format == 1 || format == 4;
  const int channels = (format == 3 || format == 6) ? 3 : 1;
  TScanner s(r.data, r.size);
  s.pos_ = 2;
  std::uint64_t width = 0, height = 0, maxval = 1;
  if (!s.Number(width, TImageIO::kMaxSide) || !s.Number(height, TImageIO::kMaxSide)) return false;
  if (!bitmap && (!s.Number(maxval, 65535) || maxval == 0)) return false;
  const bool wide = maxval > 255;
  const TIEPixelKind kind = bitmap ? ie1g : channels == 1 ? (wide ? ieGray16 : ie8g) : (wide ? ieRGB48 : ie24RGB);

  TIOParams& p = *r.params;
  p.Width = static_cast<int>(width);
  p.Height = static_cast<int>(height);
  p.BitsPerSample = bitmap ? 1 : wide ? 16 : 8;
  p.SamplesPerPixel = channels;
  p.Kind = kind;
  if (!SizeAcceptable(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height), kind)) return false;

  // Raw data follows one whitespace byte; it must all be there before anything is allocated.
  std::size_t start = 0;
  const std::uint64_t sampleBytes = wide ? 2 : 1;
  const std::uint64_t rowBytes = bitmap ? (width + 7) / 8 : width * channels * sampleBytes;
  if (!plain) {
    if (s.pos_ >= r.size || !std::isspace(r.data[s.pos_])) return false;
    start = s.pos_ + 1;
    if (rowBytes * height > r.size - start) return false;
  } else {
    // Plain samples take a character each at least (a digit and a separator past the first,
    // for numbers): a file too short for them is refused before the picture is allocated.
    const std::uint64_t samples = width * height * static_cast<std::uint64_t>(channels);
    if ((bitmap ? samples : 2 * samples - 1) > r.size - s.pos_) return false;
  }
  if (r.paramsOnly) return true;
  TIEBitmap& out = *r.out;
  if (!AllocatePicture(out, static_cast<std::int64_t>(width), static_cast<std::int64_t>(height), kind)) return false;

  if (!plain && !bitmap) {
    // Raw rows stand at known places in the file: they are taken over in bands side by side.
    std::uint8_t levels[256];
    for (std::uint64_t v = 0; v < 256 && !wide; ++v) levels[v] = static_cast<std::uint8_t>(Scale(std::min(v, maxval), maxval, 255));
    const std::uint64_t samples = width * channels;
    ParallelRows(static_cast<int>(height), 64, [&](int first, int end, TIEBandRows& done) {
      for (int y = first; y < end; ++y) {
        RawRow(r.data + start + std::uint64_t(y) * rowBytes, out.RowAddress(y), samples, channels == 3, wide, maxval, levels);
        done.Done();
      }
    });
    return true;
  }
  for (std::uint64_t y = 0; y < height; ++y) {
    std::uint8_t* row = out.RowAddress(static_cast<int>(y));
    const std::uint8_t* src = plain ? nullptr : r.data + start + y * rowBytes;
    if (bitmap) {
      // The file's 1 is black; the bitmap's set bit is white.
      if (plain) {
        std::fill(row, row + rowBytes, std::uint8_t{0});
        for (std::uint64_t x = 0; x < width; ++x) {
          bool black = false;
          if (!s.Bit(black)) return false;
          if (!black) row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
        }
      } else {
        for (std::uint64_t i = 0; i < rowBytes; ++i) row[i] = static_cast<std::uint8_t>(~src[i]);
      }
      if (width & 7) row[rowBytes - 1] = static_cast<std::uint8_t>(row[rowBytes - 1] & (0xFF00 >> (width & 7)));
      continue;
    }
    const std::uint64_t samples = width * channels;
    for (std::uint64_t i = 0; i < samples; ++i) {
      std::uint64_t v = 0;
      if (!s.Number(v, maxval)) return false;
      // Colour samples come red first; the 24-bit kind stores blue first, the 48-bit one red.
      const std::uint64_t at = (channels == 3 && !wide) ? (i / 3) * 3 + (2 - i % 3) : i;
      if (wide)
        reinterpret_cast<std::uint16_t*>(row)[at] = static_cast<std::uint16_t>(Scale(v, maxval, 65535));
      else
        row[at] = static_cast<std::uint8_t>(Scale(v, maxval, 255));
    }
  }
  return true;
}

}  // namespace pictavo::io
