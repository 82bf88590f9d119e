/*
 * Tests of where TIEBitmap keeps its pixels. The memory threshold set before Allocate or
 * AssignFrom decides between memory and a temporary file in GlobalSettings().TempFolder.
 * SetLocation moves existing pixels either way, and a file-backed picture must leave no directory
 * entry behind.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/globalsettings.h"
#include "core/iebitmap.h"

namespace {
// Counts entries other than "." and "..". A directory that cannot be opened also counts as 0.
int CountEntries(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++n;
    closedir(d);
  }
  return n;
}
}  // namespace

TEST(Storage, ThresholdDecidesBetweenMemoryAndFile) {
  TIEBitmap small;
  small.SetMemoryThreshold(1000);
  ASSERT_TRUE(small.Allocate(20, 20, ie24RGB));  // 1200 bytes > 1000
  EXPECT_TRUE(small.StoredInTempFile());
  // A 5 × 5 8-bit picture is 25 bytes, under the threshold, so it stays in memory.
  TIEBitmap tiny;
  tiny.SetMemoryThreshold(1000);
  ASSERT_TRUE(tiny.Allocate(5, 5, ie8g));
  EXPECT_FALSE(tiny.StoredInTempFile());
  // Undo copies use threshold 0: even a 2 x 2 picture goes to a file.
  TIEBitmap undo;
  undo.SetMemoryThreshold(0);
  ASSERT_TRUE(undo.Allocate(2, 2, ie8g));
  EXPECT_TRUE(undo.StoredInTempFile());
}

TEST(Storage, TemporaryFilesLeaveNothingBehind) {
  char tmpl[] = "/tmp/pictavo-storage-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // The folder setting is swapped only around the inner block, so the bitmap and its copy are
  // destroyed before the saved value returns.
  const char* saved = GlobalSettings().TempFolder;
  GlobalSettings().TempFolder = tmpl;
  {
    TIEBitmap b;
    b.SetMemoryThreshold(0);
    ASSERT_TRUE(b.Allocate(300, 200, ie24RGB));
    ASSERT_TRUE(b.StoredInTempFile());
    b.FillAll(0x123456);
    EXPECT_EQ(b.RGBPixel(299, 199), ColorToBGR(0x123456));
    // The file was unlinked the moment it was made.
    EXPECT_EQ(CountEntries(tmpl), 0);
    // Copying a file-backed bitmap must carry its pixels over as well.
    TIEBitmap copy(b);
    EXPECT_EQ(copy.RGBPixel(10, 10), ColorToBGR(0x123456));
  }
  GlobalSettings().TempFolder = saved;
  // Even after both bitmaps are gone, the folder must be empty before it is removed.
  EXPECT_EQ(CountEntries(tmpl), 0);
  rmdir(tmpl);
}

TEST(Storage, LocationMovesThePixels) {
  TIEBitmap b(50, 40, ie8g);
  b.FillArea(0, 0, 49, 39, 42);
  // The threshold is lowered only after the pixels exist, so the move to a file comes from
  // SetLocation. Value 42 must survive both moves, and back in memory the rows are contiguous.
  b.SetMemoryThreshold(0);
  b.SetLocation(ieInMemory);
  b.SetLocation(ieInTempFile);
  EXPECT_TRUE(b.StoredInTempFile());
  EXPECT_EQ(b.BytePixel(49, 39), 42);
  b.SetLocation(ieInMemory);
  EXPECT_FALSE(b.StoredInTempFile());
  EXPECT_EQ(b.BytePixel(0, 0), 42);
  EXPECT_TRUE(b.IsContiguous());
}

// A picture larger than the memory most machines leave free: 900 MB in file storage.
TEST(Storage, LargePictureInFileStorage) {
  TIEBitmap b;
  b.SetMemoryThreshold(0);
  // 20000 × 15000 pixels at 3 bytes each is 900,000,000 bytes. The size check after this proves
  // the rows carry no padding.
  ASSERT_TRUE(b.Allocate(20000, 15000, ie24RGB));
  ASSERT_TRUE(b.StoredInTempFile());
  EXPECT_EQ(static_cast<long long>(b.RowLength()) * b.Height(), 900000000LL);
  b.FillAll(0x0080FF);
  EXPECT_EQ(b.RGBPixel(19999, 14999), ColorToBGR(0x0080FF));
  TIEBitmap copy;
  // The target's own threshold of 0 keeps the assigned copy in a file too.
  copy.SetMemoryThreshold(0);
  copy.AssignFrom(b);
  ASSERT_EQ(copy.Width(), 20000);
  EXPECT_TRUE(copy.StoredInTempFile());
  EXPECT_EQ(copy.RGBPixel(12345, 6789), ColorToBGR(0x0080FF));
}
