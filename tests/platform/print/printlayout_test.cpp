#include "print/printlayout.h"

#include <gtest/gtest.h>

namespace {

// An A4 sheet at 300 dpi with a printable area inset by a quarter inch (75 px) all round.
TPrintLayoutRequest A4At300(QSize picture, TIEPrintSize size, TPrintMargins margins = {}) {
  TPrintLayoutRequest r;
  r.paper = QRectF(0, 0, 2480, 3508);
  r.printable = QRectF(75, 75, 2330, 3358);
  r.deviceDpiX = r.deviceDpiY = 300;
  r.margins = margins;
  r.picture = picture;
  r.size = size;
  return r;
}

struct LayoutCase {
  const char* name;
  TPrintLayoutRequest request;
  QRectF expected;
};

class PrintLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PrintLayout, PlacesThePicture) {
  const LayoutCase& c = GetParam();
  const QRectF got = PrintPictureRect(c.request);
  EXPECT_NEAR(got.left(), c.expected.left(), 1e-6) << c.name;
  EXPECT_NEAR(got.top(), c.expected.top(), 1e-6) << c.name;
  EXPECT_NEAR(got.width(), c.expected.width(), 1e-6) << c.name;
  EXPECT_NEAR(got.height(), c.expected.height(), 1e-6) << c.name;
}

TPrintLayoutRequest WithDpi(TPrintLayoutRequest r, double x, double y) {
  r.pictureDpiX = x;
  r.pictureDpiY = y;
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintLayout,
    ::testing::Values(
        // Margins 0: the printable area, the wide picture fills its width, centred in height.
        LayoutCase{"fit wide", A4At300({1000, 500}, ipsFitToPage), QRectF(75, 75 + (3358 - 1165) / 2.0, 2330, 1165)},
        // A small picture is enlarged to fit; the tall one fills the height.
        LayoutCase{"fit tall small", A4At300({10, 40}, ipsFitToPage),
                   QRectF(75 + (2330 - 839.5) / 2.0, 75, 839.5, 3358)},
        // Margins from the paper's edges: one inch left and top, half right, none bottom,
        // which the printable area then limits to its own edge.
        LayoutCase{"fit with margins", A4At300({100, 100}, ipsFitToPage, {1, 1, 0.5, 0}),
                   QRectF(300, 300 + (3133 - 2030) / 2.0, 2030, 2030)},
        // Original size: 300 px at 100 dpi is three inches, 900 device pixels, centred.
        LayoutCase{"original", WithDpi(A4At300({300, 150}, ipsOriginalSize), 100, 100),
                   QRectF(75 + (2330 - 900) / 2.0, 75 + (3358 - 450) / 2.0, 900, 450)},
        // Unequal resolutions: each side by its own.
        LayoutCase{"original unequal dpi", WithDpi(A4At300({300, 300}, ipsOriginalSize), 300, 150),
                   QRectF(75 + (2330 - 300) / 2.0, 75 + (3358 - 600) / 2.0, 300, 600)},
        // Larger than the page at its own size: fitted, aspect as it would print.
        LayoutCase{"original larger", WithDpi(A4At300({4660, 1000}, ipsOriginalSize), 100, 100),
                   QRectF(75, 75 + (3358 - 500) / 2.0, 2330, 500)},
        // An unknown resolution prints as 96 dpi.
        LayoutCase{"original unknown dpi", WithDpi(A4At300({96, 96}, ipsOriginalSize), 0, -5),
                   QRectF(75 + (2330 - 300) / 2.0, 75 + (3358 - 300) / 2.0, 300, 300)}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST(PrintLayoutEdges, NoPictureOrNoRoomGivesNothing) {
  EXPECT_TRUE(PrintPictureRect(A4At300({0, 10}, ipsFitToPage)).isEmpty());
  EXPECT_TRUE(PrintPictureRect(A4At300({10, 10}, ipsFitToPage, {5, 0, 5, 0})).isEmpty());
}

}  // namespace
