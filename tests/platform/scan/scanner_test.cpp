/*
 * Checks the scanner layer against SANE's test backend. Before each scan, a test rewrites the
 * backend's configuration, runs ListScanDevices, ScanPicture or TScanJob against it, and compares
 * the picture pixel by pixel with what scanimage produces from the same settings. Parameterised
 * cases cover each frame kind: 8- and 16-bit grey and colour, lineart, three-pass, hand scanner
 * and padded lines. Other tests check solid levels, failing devices, cancellation and the job's
 * event-loop reporting, and AssembleScanFrames is fed hand-made frames directly. The configuration
 * folder is shared by the whole process, so every test writes its configuration before it scans.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "../view/testapp.h"
#include "platform/scan/sanetestdevice.h"
#include "scan/scanner.h"

namespace {

// A linear search by exact name; an empty list gives false.
bool HasDevice(const std::vector<TScanDevice>& list, const QString& name) {
  for (const TScanDevice& d : list)
    if (d.name == name) return true;
  return false;
}

// Nothing ever sets this cancel flag, so the scan runs until it finishes or fails. The default
// device is the first of the two the configuration lists.
TScanResult Scan(const TScanSettings& s, const QString& device = "test:0") {
  std::atomic<bool> cancel{false};
  return ScanPicture(device, s, cancel);
}

// The bitmap's value of channel c at (x, y) in the samples' own range, for comparing with PNM.
unsigned BitmapSample(const TIEBitmap& b, int x, int y, int c) {
  // Brings each pixel kind into PNM's range. The one-bit value is inverted because a set bitmap
  // bit is white (the solid test below relies on this) while PNM's 1 is black. The colour kinds
  // hand back channel c in PNM's r, g, b order.
  switch (b.PixelFormat()) {
    case ie1g: return b.BitPixel(x, y) ? 0u : 1u;  // PNM bitmaps: 1 is black
    case ie8g: return b.BytePixel(x, y);
    case ieGray16: return b.WordPixel(x, y);
    case ieRGB48: {
      const TRGB48 p = b.RGB48Pixel(x, y);
      return c == 0 ? p.r : c == 1 ? p.g : p.b;
    }
    default: {
      const TColorBGR p = b.RGBPixel(x, y);
      return c == 0 ? p.r : c == 1 ? p.g : p.b;
    }
  }
}

// Every pixel of the scan equals what scanimage got with the same settings; `lost` columns at
// the right of scanimage's picture are not in the scan.
void ExpectSameAsScanimage(const TIEBitmap& b, const TPnmPicture& pnm, int lost = 0) {
  // The widths differ by `lost` because scanimage keeps the padding columns. Only the scan's own
  // columns are compared below, so that padding is never read.
  ASSERT_EQ(b.Width() + lost, pnm.width);
  ASSERT_EQ(b.Height(), pnm.height);
  const int channels = pnm.type == '6' ? 3 : 1;
  // Every mismatch is counted, but only the first five are reported, so a wholly wrong picture
  // still shows a short failure and its total.
  int wrong = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      for (int c = 0; c < channels; ++c)
        if (BitmapSample(b, x, y, c) != pnm.Sample(x, y, c) && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << BitmapSample(b, x, y, c)
                        << " against " << pnm.Sample(x, y, c);
  EXPECT_EQ(wrong, 0);
}

class SaneScanner : public ::testing::Test {
 protected:
  // The defaults give two devices, 8-bit grey at 50 dpi, and a 30 x 20 mm area.
  void SetUp() override { ASSERT_TRUE(WriteSaneTestConfig()); }
};

}  // namespace

TEST_F(SaneScanner, ListsTheTestDevicesOfTheConfiguration) {
  // The preset text proves that a successful listing clears the error rather than leaving it
  // untouched.
  QString error = "unset";
  std::vector<TScanDevice> list = ListScanDevices(&error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_TRUE(HasDevice(list, "test:0"));
  EXPECT_TRUE(HasDevice(list, "test:1"));
  EXPECT_FALSE(HasDevice(list, "test:2"));
  for (const TScanDevice& d : list) EXPECT_TRUE(d.Label().contains(d.name));

  // A new listing sees the configuration as it is now.
  ASSERT_TRUE(WriteSaneTestConfig(QString(), 1));
  // Here test:1 must be gone, so this result cannot come from the first listing.
  list = ListScanDevices(&error);
  EXPECT_TRUE(HasDevice(list, "test:0"));
  EXPECT_FALSE(HasDevice(list, "test:1"));
}

// The config lines follow the defaults and so override them. Grey8 sets "mode Color" yet expects
// grey, so the scanner's own mode has to win over the backend's default.
struct ScanCase {
  const char* name;
  const char* config;      // extra test.conf lines
  TScanColorMode mode;
  int depth;
  double resolution;
  QStringList scanimage;   // the same settings for scanimage
  TIEPixelKind kind;
  // scanimage reads neither 16-bit three-pass frames nor padded lines: for those its
  // picture is made with this configuration instead, the same picture in one pass without
  // padding (the backend draws its pattern alike in every mode); `lost` is the padding.
  const char* oracleConfig = nullptr;
  int lost = 0;
};

// Makes gtest print a case by its name rather than as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class SaneScanKinds : public ::testing::TestWithParam<ScanCase> {};

TEST_P(SaneScanKinds, ArriveAsTheRightKindWithScanimagesPixelsAndResolution) {
  const ScanCase& c = GetParam();
  ASSERT_TRUE(WriteSaneTestConfig(c.config));
  TScanSettings s;
  s.mode = c.mode;
  s.depth = c.depth;
  s.resolution = c.resolution;
  const TScanResult r = Scan(s);
  ASSERT_EQ(r.status, ssOk) << r.error.toStdString();
  ASSERT_TRUE(r.picture);
  EXPECT_EQ(r.picture->PixelFormat(), c.kind);
  EXPECT_DOUBLE_EQ(r.dpiX, c.resolution);
  EXPECT_DOUBLE_EQ(r.dpiY, c.resolution);
  // 30 x 20 mm at the resolution, as the device rounds it.
  // 30 x 20 mm at the resolution, as the device rounds it (a hand scanner is 11 cm wide and
  // tells its height only at the end).
  if (QString(c.config).contains("hand-scanner")) {
    // At 20 dpi, 110 mm is 110 / 25.4 * 20 ≈ 86.6 pixels. The height is not checked because the
    // device reports it only at the end.
    EXPECT_NEAR(r.picture->Width(), 110 / 25.4 * c.resolution, 1.5);
  } else {
    // Colour8 at 40 dpi gives 30 / 25.4 * 40 ≈ 47.2 columns and 20 / 25.4 * 40 ≈ 31.5 rows. For
    // PaddedLines, the 3 lost columns are added back before comparing.
    EXPECT_NEAR(r.picture->Width() + c.lost, 30 / 25.4 * c.resolution, 1.5);
    EXPECT_NEAR(r.picture->Height(), 20 / 25.4 * c.resolution, 1.5);
  }

  // For ThreePass16 and PaddedLines the oracle config is empty, so only the defaults are written:
  // one pass and no padding. This rewrite comes after our own scan, which therefore used the
  // harder configuration.
  if (c.oracleConfig) {
    ASSERT_TRUE(WriteSaneTestConfig(c.oracleConfig));
  }
  TPnmPicture pnm;
  ASSERT_TRUE(ScanWithScanimage("test:0", c.scanimage, pnm)) << "scanimage (sane-utils) failed";
  ExpectSameAsScanimage(*r.picture, pnm, c.lost);
}

// The lambda names each instance by its case, such as Colour8.
INSTANTIATE_TEST_SUITE_P(
    Frames, SaneScanKinds,
    ::testing::Values(
        ScanCase{"Colour8", "", scmColor, 8, 40, {"--mode", "Color", "--depth", "8", "--resolution", "40"}, ie24RGB},
        ScanCase{"Grey8", "mode Color", scmGray, 8, 60, {"--mode", "Gray", "--depth", "8", "--resolution", "60"}, ie8g},
        ScanCase{"Lineart", "test-picture \"Grid\"", scmLineart, 0, 100,
                 {"--mode", "Gray", "--depth", "1", "--resolution", "100"}, ie1g},
        ScanCase{"Grey16", "", scmGray, 16, 30, {"--mode", "Gray", "--depth", "16", "--resolution", "30"}, ieGray16},
        ScanCase{"Colour16", "", scmColor, 16, 30, {"--mode", "Color", "--depth", "16", "--resolution", "30"},
                 ieRGB48},
        ScanCase{"ThreePassBGR", "three-pass true\nthree-pass-order BGR", scmColor, 8, 40,
                 {"--mode", "Color", "--depth", "8", "--resolution", "40"}, ie24RGB},
        ScanCase{"ThreePass16", "three-pass true\nthree-pass-order GRB", scmColor, 16, 30,
                 {"--mode", "Color", "--depth", "16", "--resolution", "30"}, ieRGB48, ""},
        ScanCase{"HandScanner", "hand-scanner true", scmGray, 8, 20,
                 {"--mode", "Gray", "--depth", "8", "--resolution", "20"}, ie8g},
        ScanCase{"PaddedLines", "ppl-loss 3\nread-limit true\nread-limit-size 7", scmColor, 8, 40,
                 {"--mode", "Color", "--depth", "8", "--resolution", "40"}, ie24RGB, "", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaneScanner, SolidPicturesKeepTheirLevelsInEveryKind) {
  // White and black of each kind, the eight-colour one-bit colour among them: a fault in a
  // kind's polarity or scaling shows here whatever the pattern looks like.
  struct Case {
    TScanColorMode mode;
    int depth;
    TIEPixelKind kind;
  };
  // Colour at depth 1 must still arrive as 24-bit colour.
  for (const Case c : {Case{scmLineart, 0, ie1g}, Case{scmGray, 8, ie8g}, Case{scmGray, 16, ieGray16},
                       Case{scmColor, 1, ie24RGB}, Case{scmColor, 8, ie24RGB}, Case{scmColor, 16, ieRGB48}}) {
    for (const bool white : {true, false}) {
      SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << (white ? " white" : " black"));
      ASSERT_TRUE(WriteSaneTestConfig(white ? "test-picture \"Solid white\"" : "test-picture \"Solid black\""));
      // The fields are mode, depth and resolution in that order; 25 dpi keeps each scan small.
      TScanSettings s{c.mode, c.depth, 25};
      const TScanResult r = Scan(s);
      ASSERT_EQ(r.status, ssOk) << r.error.toStdString();
      ASSERT_EQ(r.picture->PixelFormat(), c.kind);
      const TIEBitmap& b = *r.picture;
      // The bottom-right pixel is checked, and for lineart the top-left as well.
      const int x = b.Width() - 1, y = b.Height() - 1;
      switch (c.kind) {
        case ie1g: EXPECT_EQ(b.BitPixel(x, y), white); EXPECT_EQ(b.BitPixel(0, 0), white); break;
        case ie8g: EXPECT_EQ(b.BytePixel(x, y), white ? 255 : 0); break;
        case ieGray16: EXPECT_EQ(b.WordPixel(x, y), white ? 65535 : 0); break;
        case ieRGB48: EXPECT_EQ(b.RGB48Pixel(x, y), (white ? TRGB48{65535, 65535, 65535} : TRGB48{0, 0, 0})); break;
        default: {
          const TColorBGR p = b.RGBPixel(x, y);
          // A sum of 765 is reached only when all three channels are 255, and 0 only when all are
          // 0.
          EXPECT_EQ(int(p.r) + p.g + p.b, white ? 3 * 255 : 0);
        }
      }
    }
  }
}

TEST_F(SaneScanner, FailingDevicesGiveAnErrorAndNoPicture) {
  struct Case {
    const char* config;
    const char* device;
    TScanStatus status;
  };
  // Each read-status-code makes the device's reads fail. test:1 shows the second device fails the
  // same way. test:7 is not among the two configured devices, so it must give ssNoDevice.
  for (const Case c : {Case{"read-status-code \"SANE_STATUS_IO_ERROR\"", "test:0", ssFailed},
                       Case{"read-status-code \"SANE_STATUS_JAMMED\"", "test:0", ssFailed},
                       Case{"read-status-code \"SANE_STATUS_NO_MEM\"", "test:1", ssFailed},
                       // The device went away after it was listed.
                       Case{"", "test:7", ssNoDevice}}) {
    SCOPED_TRACE(c.config);
    ASSERT_TRUE(WriteSaneTestConfig(c.config));
    const TScanResult r = Scan(TScanSettings{}, c.device);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.picture);
    EXPECT_FALSE(r.error.isEmpty());
  }
  // A device that stops short of its picture ("EOF" on every read) is no success either.
  ASSERT_TRUE(WriteSaneTestConfig("read-status-code \"SANE_STATUS_EOF\""));
  const TScanResult r = Scan(TScanSettings{});
  // Only success is ruled out; the status itself is not pinned.
  EXPECT_NE(r.status, ssOk);
  EXPECT_FALSE(r.picture);
}

TEST_F(SaneScanner, CancelStopsAScanUnderWayAndTheDeviceScansAgainAfterwards) {
  // Small blocks, so that the scan is surely under way when the first one has come.
  ASSERT_TRUE(WriteSaneTestConfig("read-limit true\nread-limit-size 16"));
  std::atomic<bool> cancel{false};
  std::vector<int> seen;
  // The first progress report sets cancel, so exactly one report below 100 may arrive.
  const TScanResult r = ScanPicture("test:0", TScanSettings{scmColor, 8, 50}, cancel, [&](int percent) {
    seen.push_back(percent);
    cancel = true;
  });
  EXPECT_EQ(r.status, ssCancelled);
  EXPECT_FALSE(r.picture);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_LT(seen[0], 100);

  // After a cancel, the same device must scan again. Three passes also make progress report per
  // pass.
  ASSERT_TRUE(WriteSaneTestConfig("three-pass true"));
  seen.clear();
  const TScanResult again = ScanPicture("test:0", TScanSettings{scmColor, 8, 50}, cancel = false,
                                        [&](int percent) { seen.push_back(percent); });
  EXPECT_EQ(again.status, ssOk) << again.error.toStdString();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);
  // After the first of three passes progress is a third, which may round to 33 or 34.
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), 33) != seen.end() ||
              std::find(seen.begin(), seen.end(), 34) != seen.end());
}

TEST_F(SaneScanner, AJobScansOffTheCallingThreadAndReportsThroughItsEventLoop) {
  TestApp();
  TScanJob job;
  bool finished = false;
  QObject::connect(&job, &TScanJob::Finished, [&] { finished = true; });
  job.StartListing();
  QElapsedTimer t;
  t.start();
  while (!finished && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Finished arrives through the event loop, which is pumped in 20 ms slices for up to 10 s.
  ASSERT_TRUE(finished);
  EXPECT_TRUE(HasDevice(job.Devices(), "test:0"));

  finished = false;
  // The timer is not restarted, so the scan's deadline is 20 s from the start of the listing.
  job.StartScan("test:0", TScanSettings{scmGray, 8, 40});
  while (!finished && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(finished);
  EXPECT_FALSE(job.Running());
  TScanResult r = job.TakeResult();
  ASSERT_EQ(r.status, ssOk) << r.error.toStdString();
  EXPECT_EQ(r.picture->PixelFormat(), ie8g);
}

TEST(ScanFrames, MismatchedOrIncompleteFramesMakeNoPicture) {
  // Fills a frame with 0x80 and rounds bytesPerLine up to whole bytes. Four RGB pixels at 8 bits
  // give 12 bytes, and four grey pixels at 12 bits give 48 bits, which is 6 bytes.
  auto frame = [](TScanFrameKind kind, int w, int h, int depth = 8) {
    TScanFrame f;
    f.kind = kind;
    f.width = w;
    f.height = h;
    f.depth = depth;
    f.bytesPerLine = (w * depth * (kind == sfRGB ? 3 : 1) + 7) / 8;
    f.data.assign(std::size_t(f.bytesPerLine) * h, 0x80);
    return f;
  };
  QString why;
  // Refused in turn: no frames, a missing blue, a doubled green, one frame wider than the rest,
  // two grey frames, a frame one byte short, and 12-bit depth.
  EXPECT_FALSE(AssembleScanFrames({}, &why));
  EXPECT_FALSE(AssembleScanFrames({frame(sfRed, 4, 4), frame(sfGreen, 4, 4)}, &why));  // no blue
  EXPECT_FALSE(AssembleScanFrames({frame(sfRed, 4, 4), frame(sfGreen, 4, 4), frame(sfGreen, 4, 4)}, &why));
  EXPECT_FALSE(AssembleScanFrames({frame(sfRed, 4, 4), frame(sfGreen, 5, 4), frame(sfBlue, 4, 4)}, &why));
  EXPECT_FALSE(AssembleScanFrames({frame(sfGray, 4, 4), frame(sfGray, 4, 4)}, &why));
  TScanFrame shortFrame = frame(sfRGB, 4, 4);
  shortFrame.data.resize(shortFrame.data.size() - 1);
  EXPECT_FALSE(AssembleScanFrames({shortFrame}, &why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_FALSE(AssembleScanFrames({frame(sfGray, 4, 4, 12)}, &why));
  // Separate colour frames are accepted in any order, here blue, red, green.
  EXPECT_TRUE(AssembleScanFrames({frame(sfBlue, 4, 4), frame(sfRed, 4, 4), frame(sfGreen, 4, 4)}, &why));
}
