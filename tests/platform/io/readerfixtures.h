// Fixture helpers for the reader tests: files in a temporary folder, the independent tools
// that write them, and the samples those tools were given.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filebytes.h"
#include "io/imageio.h"

namespace readerfixtures {

using pictavo::test::Bytes;
using pictavo::test::ReadFile;
using pictavo::test::WriteFile;
inline bool ToolPresent(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}
// Runs a shell command quietly; true when it succeeded.
inline bool RunQuietly(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The CRC-32 of PNG chunks (and zlib), continued from crc; written out here so that the tests
// build their files with no library of the readers'.
inline std::uint32_t Crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
  crc = ~crc;
  while (n-- > 0) {
    crc ^= *p++;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A binary PGM or PPM of the given samples; 16-bit samples are written big-endian as the
// format asks.
inline Bytes Pnm(int width, int height, int channels, int maxval, const std::vector<int>& samples) {
  const std::string head = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " +
                           std::to_string(height) + "\n" + std::to_string(maxval) + "\n";
  Bytes b(head.begin(), head.end());
  for (int v : samples) {
    if (maxval > 255) b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
  }
  return b;
}

// The picture's pixels against a binary PGM or PPM (RGB order) of the same size.
inline int DifferingSamples(const TIEBitmap& bmp, const Bytes& pnm, int channels) {
  const std::string head = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(bmp.Width()) + " " +
                           std::to_string(bmp.Height()) + "\n255\n";
  if (pnm.size() != head.size() + std::size_t(bmp.Width()) * bmp.Height() * channels ||
      std::memcmp(pnm.data(), head.data(), head.size()) != 0)
    return -1;
  int differing = 0;
  for (int y = 0; y < bmp.Height(); ++y) {
    const std::uint8_t* row = const_cast<TIEBitmap&>(bmp).RowAddress(y);
    const std::uint8_t* want = pnm.data() + head.size() + std::size_t(bmp.Width()) * channels * y;
    for (int x = 0; x < bmp.Width() * channels; ++x)
      differing += row[x] != want[channels == 3 ? x - x % 3 + 2 - x % 3 : x];
  }
  return differing;
}

class ReaderTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
  QTemporaryDir dir_;
};

// A failed read raises the aborting flag and leaves the attached picture as it was.
inline void ExpectRefusedAndUntouched(TImageIO& io, TIEBitmap& bmp, const std::string& path, const std::string& what) {
  EXPECT_FALSE(io.ReadFileByContent(path)) << what;
  EXPECT_TRUE(io.Aborting()) << what;
  ASSERT_EQ(bmp.Width(), 2) << what;
  EXPECT_EQ(bmp.PixelFormat(), ie8g) << what;
  EXPECT_EQ(bmp.BytePixel(1, 1), 42) << what;
}

// The cancel questions a whole read of file asks, -1 when the read fails.
inline int CancelQuestions(TImageIO& io, const std::string& file) {
  int asked = 0;
  io.OnQueryCancel = [&] { return ++asked < 0; };
  const bool read = io.ReadFileByContent(file);
  EXPECT_TRUE(read) << file;
  io.OnQueryCancel = nullptr;
  return read ? asked : -1;
}
// A yes at question stopAt ends the read of file as a cancelled refusal that leaves the 2 x 2
// grey picture of 42s as it was; with thenSilent, no question is asked after it but for the
// open's own last look.
inline void ExpectCancelledAt(TImageIO& io, TIEBitmap& bmp, const std::string& file, int stopAt, bool thenSilent) {
  bmp.Allocate(2, 2, ie8g);
  bmp.FillAll(42);
  int asked = 0;
  io.OnQueryCancel = [&] { return ++asked >= stopAt; };
  ExpectRefusedAndUntouched(io, bmp, file, file + " cancelled at question " + std::to_string(stopAt));
  EXPECT_EQ(io.ErrorText(), "the read was cancelled") << file;
  if (thenSilent) {
    EXPECT_LE(asked, stopAt + 1) << file << " went on after question " << stopAt;
  }
  io.OnQueryCancel = nullptr;
}

// Truncations at many lengths, then rounds of random byte flips (which may read or fail, but
// never crash or overrun).
inline void ExpectTruncationsRefusedAndFlipsSurvived(const std::string& dir, const std::string& name, const Bytes& data,
                                                     int flipRounds = 200) {
  TIEBitmap bmp(2, 2, ie8g);
  bmp.FillAll(42);
  TImageIO io(&bmp);
  for (std::size_t len = 0; len + 1 < data.size(); len += 1 + len / 8) {
    WriteFile(dir + "/cut", Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(len)));
    ExpectRefusedAndUntouched(io, bmp, dir + "/cut", name + " cut at " + std::to_string(len));
  }
  std::uint32_t seed = 12345;
  for (int round = 0; round < flipRounds; ++round) {
    Bytes bad = data;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1664525u + 1013904223u;
      bad[seed % bad.size()] = static_cast<std::uint8_t>(seed >> 24);
    }
    WriteFile(dir + "/flip", bad);
    TIEBitmap scratch;
    TImageIO(&scratch).ReadFileByContent(dir + "/flip");
  }
}

}  // namespace readerfixtures
