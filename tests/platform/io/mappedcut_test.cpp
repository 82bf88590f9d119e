// A parameter read maps the file. Another program may cut the file short while it is mapped;
// the read must then refuse (or succeed, when it was done before the cut), never end the
// program with SIGBUS.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

void PutBe32(std::uint8_t* p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// What the child tells by its exit status.
enum TOutcome { kRightParams = 0, kRefusedAsDamaged = 1, kRefusedAsShortened = 2, kWrongParams = 3, kSilentRefusal = 4 };

class MappedCut : public ReaderTest {};

// The parameters of a small PNG written by convert sit behind 64 MB of private chunks (zeros
// but for their headers, so the file is sparse and cheap to restore), which the read walks and
// checks to reach the resolution chunk after them. A child reads the parameters while the
// test cuts the file at a random length after a random wait, round after round.
TEST_F(MappedCut, AParameterReadOfAFileCutUnderItRefusesOrSucceedsButNeverDies) {
  if (!ToolPresent("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(RunQuietly("convert -size 3x2 xc:'#204080' -depth 8 -units PixelsPerInch -density 150 png24:" +
                         Path("small.png")));
  const Bytes small = ReadFile(Path("small.png"));
  ASSERT_GT(small.size(), 33u);
  ASSERT_EQ(std::memcmp(small.data() + 12, "IHDR", 4), 0);

  // The pieces that are not zeros, by offset: the small file's signature and header, the
  // private chunks' headers and checksums, and the rest of the small file.
  constexpr std::uint32_t kChunk = 64 << 10;
  constexpr int kChunks = 1024;
  std::vector<std::pair<std::uint64_t, Bytes>> pieces{{0, Bytes(small.begin(), small.begin() + 33)}};
  Bytes zeros(kChunk, 0);
  const std::uint8_t type[4] = {'p', 'r', 'V', 't'};
  const std::uint32_t crc = Crc32(zeros.data(), zeros.size(), Crc32(type, 4));
  std::uint64_t at = 33;
  for (int c = 0; c < kChunks; ++c, at += 12 + kChunk) {
    Bytes head(8), tail(4);
    PutBe32(head.data(), kChunk);
    std::memcpy(head.data() + 4, type, 4);
    PutBe32(tail.data(), crc);
    pieces.emplace_back(at, head);
    pieces.emplace_back(at + 8 + kChunk, tail);
  }
  pieces.emplace_back(at, Bytes(small.begin() + 33, small.end()));
  const std::uint64_t size = at + small.size() - 33;

  const std::string path = Path("cut.png");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  auto restore = [&] {
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    for (const auto& [offset, bytes] : pieces)
      ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
    return ok;
  };
  ASSERT_TRUE(restore());

  // The whole file reads as convert wrote it; the time that takes spreads the cuts over the read.
  TImageIO whole;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(whole.ReadFileParams(path)) << whole.ErrorText();
  const auto readTime = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(whole.Params().Width, 3);
  ASSERT_EQ(whole.Params().Height, 2);
  ASSERT_EQ(whole.Params().DpiX, 150);
  ASSERT_EQ(whole.Params().FileType, ioPNG);

  std::mt19937_64 random(7);
  int outcomes[5] = {};
  constexpr int kRounds = 80;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(restore());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TImageIO io;
      const bool ok = io.ReadFileParams(path);
      const TIOParams& p = io.Params();
      if (ok) ::_exit(p.Width == 3 && p.Height == 2 && p.DpiX == 150 && p.FileSize == size ? kRightParams : kWrongParams);
      if (io.ErrorText() == "the file became shorter while it was read") ::_exit(kRefusedAsShortened);
      ::_exit(io.ErrorText().empty() ? kSilentRefusal : kRefusedAsDamaged);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(readTime) * (random() % 1000) / 700;
    std::this_thread::sleep_for(wait);
    const auto length = static_cast<off_t>(random() % size);
    EXPECT_EQ(::ftruncate(fd, length), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "round " << round << ": the read died of signal " << WTERMSIG(status)
                                      << " with the file cut to " << length << " bytes";
    ASSERT_TRUE(WIFEXITED(status));
    const int outcome = WEXITSTATUS(status);
    ASSERT_GE(outcome, 0);
    ASSERT_LT(outcome, 5);
    ++outcomes[outcome];
  }
  ::close(fd);
  EXPECT_EQ(outcomes[kWrongParams], 0);
  EXPECT_EQ(outcomes[kSilentRefusal], 0);
  // Some cuts fell inside the read.
  EXPECT_GT(outcomes[kRefusedAsShortened], 0);
  std::printf("cut reads: %d right, %d refused as damaged, %d refused as cut short\n", outcomes[kRightParams],
              outcomes[kRefusedAsDamaged], outcomes[kRefusedAsShortened]);
}

}  // namespace
