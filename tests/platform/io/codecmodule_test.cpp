// The readers on the large codec libraries come from a module loaded on first use. A module
// that is missing, is no shared object or lacks the entry points refuses those files with a
// reason, keeps the picture on screen and leaves the other formats reading; the program's own
// module reads them again once it is back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "io/heavycodecs.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

class CodecModule : public ReaderTest {
 protected:
  void SetUp() override {
    if (!ToolPresent("opj_compress") || !ToolPresent("cjpeg")) GTEST_SKIP() << "opj_compress or cjpeg is not installed";
    std::vector<int> samples;
    for (int i = 0; i < 8 * 6 * 3; ++i) samples.push_back(i * 5 % 256);
    WriteFile(Path("in.ppm"), Pnm(8, 6, 3, 255, samples));
    ASSERT_TRUE(RunQuietly("opj_compress -n 2 -i " + Path("in.ppm") + " -o " + Path("p.jp2")));
    ASSERT_TRUE(RunQuietly("cjpeg -outfile " + Path("p.jpg") + " " + Path("in.ppm")));
  }
  void TearDown() override { pictavo::io::UseCodecModuleForTests(""); }
};

// The C library: a shared object that loads and has none of the module's entry points.
std::string SharedObjectWithoutEntries() {
  Dl_info info{};
  return ::dladdr(reinterpret_cast<void*>(&::dlopen), &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

TEST_F(CodecModule, AModuleThatCannotServeRefusesItsFilesWithAReasonAndTheRestStillRead) {
  WriteFile(Path("text.so"), Bytes{'n', 'o', 't', ' ', 'c', 'o', 'd', 'e', '\n'});
  const struct {
    const char* what;
    std::string path;
    const char* reason;
  } cases[] = {
      {"missing", Path("none.so"), "cannot be loaded"},
      {"not a shared object", Path("text.so"), "cannot be loaded"},
      {"without the entry points", SharedObjectWithoutEntries(), "is damaged"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.path.empty()) << c.what;
    pictavo::io::UseCodecModuleForTests(c.path);
    TIEBitmap bmp(2, 2, ie8g);
    bmp.FillAll(42);
    TImageIO io(&bmp);
    ExpectRefusedAndUntouched(io, bmp, Path("p.jp2"), c.what);
    EXPECT_NE(io.ErrorText().find(c.reason), std::string::npos) << c.what << ": " << io.ErrorText();
    EXPECT_NE(io.ErrorText().find("this type of file"), std::string::npos) << c.what << ": " << io.ErrorText();
    EXPECT_FALSE(io.ReadFileParams(Path("p.jp2"))) << c.what;
    // A second read asks again and hears the same, without a crash from a half-loaded module.
    ExpectRefusedAndUntouched(io, bmp, Path("p.jp2"), c.what);
    ASSERT_TRUE(io.ReadFileByContent(Path("p.jpg"))) << c.what << ": " << io.ErrorText();
    EXPECT_EQ(bmp.Width(), 8) << c.what;
  }
  pictavo::io::UseCodecModuleForTests("");
  TIEBitmap bmp;
  TImageIO io(&bmp);
  ASSERT_TRUE(io.ReadFileByContent(Path("p.jp2"))) << io.ErrorText();
  ASSERT_EQ(bmp.Width(), 8);
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  // The file's second pixel, red green blue 15 20 25, as the bitmap's blue green red.
  EXPECT_EQ(bmp.RowAddress(0)[3], 25);
  EXPECT_EQ(bmp.RowAddress(0)[5], 15);
}

}  // namespace
