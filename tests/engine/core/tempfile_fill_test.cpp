// Temporary-file storage that starts as a copy of given rows: the rows are written through the
// file in their order whatever their addresses, and read back through the mapping.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "core/pixelstorage.h"

namespace {

// Rows in a pattern no two of which are alike, laid out in memory as the layout asks: one
// after the other, in reverse order, or every other one, so that the writes that join
// neighbouring rows into one piece meet both neighbours and gaps.
struct Layout {
  const char* name;
  int rowLength;
  int height;
  int (*slot)(int y, int height);  // where in the buffer row y lies, in rows
};

TEST(TempFileFill, RowsArriveInTheirOrderWhateverTheirAddresses) {
  const Layout layouts[] = {
      {"adjacent", 24000, 700, [](int y, int) { return y; }},
      {"reversed", 4099, 1301, [](int y, int h) { return h - 1 - y; }},
      {"gaps", 12, 1500, [](int y, int) { return 2 * y; }},  // more pieces than one write takes
      {"runs and gaps", 333, 2000, [](int y, int) { return y + y / 7; }},
      {"one row", 5, 1, [](int y, int) { return y; }},
  };
  for (const Layout& l : layouts) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(l.rowLength) * (2 * l.height + 1));
    std::vector<const std::uint8_t*> fill(static_cast<std::size_t>(l.height));
    for (int y = 0; y < l.height; ++y) {
      std::uint8_t* row = buffer.data() + static_cast<std::size_t>(l.slot(y, l.height)) * l.rowLength;
      for (int i = 0; i < l.rowLength; ++i) row[i] = static_cast<std::uint8_t>((y * 131 + i * 7 + y / 256) & 255);
      fill[static_cast<std::size_t>(y)] = row;
    }
    std::vector<std::uint8_t*> rows;
    auto storage = AllocateTempFileStorage(l.rowLength, l.height, nullptr, rows, fill.data());
    ASSERT_NE(storage, nullptr) << l.name;
    EXPECT_TRUE(storage->InTempFile());
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(l.height));
    for (int y = 0; y < l.height; ++y)
      ASSERT_EQ(0, std::memcmp(rows[static_cast<std::size_t>(y)], fill[static_cast<std::size_t>(y)],
                               static_cast<std::size_t>(l.rowLength)))
          << l.name << " row " << y;
  }
}

// The copy a bitmap makes into a temporary file, as the undo history does: the same bytes,
// alpha channel and palette, in a file; and a copy that cannot be had leaves the target as it was.
TEST(TempFileFill, BitmapCopyToATemporaryFile) {
  TIEBitmap picture(301, 77, ie24RGB);
  for (int y = 0; y < 77; ++y)
    for (int i = 0; i < picture.RowLength(); ++i) picture.RowAddress(y)[i] = static_cast<std::uint8_t>(y * 3 + i);
  TIEBitmap* alpha = picture.AlphaBitmap();
  for (int y = 0; y < 77; ++y)
    for (int x = 0; x < 301; ++x) alpha->RowAddress(y)[x] = static_cast<std::uint8_t>(x ^ y);
  TIEBitmap copy;
  copy.SetMemoryThreshold(0);
  copy.SetLocation(ieInTempFile);
  ASSERT_TRUE(copy.AssignFrom(picture));
  EXPECT_TRUE(copy.StoredInTempFile());
  ASSERT_TRUE(copy.HasAlpha());
  EXPECT_TRUE(copy.AlphaChannelIfAny()->StoredInTempFile());
  for (int y = 0; y < 77; ++y) {
    ASSERT_EQ(0, std::memcmp(copy.RowAddress(y), picture.RowAddress(y), static_cast<std::size_t>(picture.RowLength())));
    ASSERT_EQ(0, std::memcmp(copy.AlphaChannelIfAny()->RowAddress(y), alpha->RowAddress(y), 301));
  }
  // Moved to a file and back into memory by its location: still the same bytes.
  TIEBitmap moved(picture);
  moved.SetMemoryThreshold(0);
  moved.SetLocation(ieInMemory);
  moved.SetLocation(ieInTempFile);
  EXPECT_TRUE(moved.StoredInTempFile());
  for (int y = 0; y < 77; ++y)
    ASSERT_EQ(0, std::memcmp(moved.RowAddress(y), picture.RowAddress(y), static_cast<std::size_t>(picture.RowLength())));

  // The picture's storage is had, its alpha channel's is not: the target stays as it was.
  TIEBitmap target(5, 5, ie8g);
  target.FillAll(9);
  target.SetMemoryThreshold(0);
  SetPixelStorageFailureForTests(1);
  EXPECT_FALSE(target.AssignFrom(picture));
  SetPixelStorageFailureForTests(-1);
  EXPECT_EQ(target.Width(), 5);
  EXPECT_EQ(target.PixelFormat(), ie8g);
  EXPECT_EQ(target.RowAddress(4)[4], 9);
  EXPECT_FALSE(target.HasAlpha());
}

}  // namespace
