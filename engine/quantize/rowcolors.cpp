/*
 * Decodes one row of a bitmap, of any pixel kind it knows, into BGR triples, and reads the grey
 * weights of the global settings once. ReadRowColors switches on the kind once per row and writes
 * Width entries to out, which the caller must size. RowColors calls it only for kinds other than
 * ie24RGB, whose rows are returned directly.
 */
#include "rowcolors.h"

#include <cstring>

#include "core/colorspace.h"
#include "core/globalsettings.h"

// The weights are copied at construction; later changes to the settings do not reach an existing
// object.
TGreyWeights::TGreyWeights() {
  const TIEGlobalSettings& s = GlobalSettings();
  r = s.RedWeight;
  g = s.GreenWeight;
  b = s.BlueWeight;
}

void ReadRowColors(const TIEBitmap& bitmap, int y, TColorBGR* out) {
  const int w = bitmap.Width();
  const std::uint8_t* row = bitmap.RowAddress(y);
  switch (bitmap.PixelFormat()) {
    case ie1g:
      for (int x = 0; x < w; ++x) {
        // Eight pixels per byte, most significant bit first: x = 10 reads byte 1 with mask 0x20. A
        // set bit is white.
        const std::uint8_t v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        out[x] = TColorBGR{v, v, v};
      }
      break;
    case ie8p: {
      // The palette is copied once per row so each pixel costs one table lookup.
      TColorBGR pal[256];
      for (int i = 0; i < 256; ++i) pal[i] = bitmap.PaletteEntry(i);
      for (int x = 0; x < w; ++x) out[x] = pal[row[x]];
      break;
    }
    case ie8g:
      for (int x = 0; x < w; ++x) out[x] = TColorBGR{row[x], row[x], row[x]};
      break;
    case ieGray16: {
      const std::uint16_t* p = reinterpret_cast<const std::uint16_t*>(row);
      for (int x = 0; x < w; ++x) {
        // Only the high byte is kept: 0x80FF gives 128.
        const std::uint8_t v = static_cast<std::uint8_t>(p[x] >> 8);
        out[x] = TColorBGR{v, v, v};
      }
      break;
    }
    case ie24RGB:
      // The row's bytes are copied as they are, 3 per pixel, into the triples.
      std::memcpy(out, row, static_cast<std::size_t>(w) * 3);
      break;
    case ie32f: {
      const float* p = reinterpret_cast<const float*>(row);
      for (int x = 0; x < w; ++x) {
        // Held at black or white like the bitmap's own pixel read.
        const std::uint8_t v = ClampByte(TruncToInt(static_cast<long double>(p[x]) * 255));
        out[x] = TColorBGR{v, v, v};
      }
      break;
    }
    case ieCMYK: {
      const TCMYK* p = reinterpret_cast<const TCMYK*>(row);
      for (int x = 0; x < w; ++x) out[x] = CMYKToRGBPixel(p[x]);
      break;
    }
    case ieRGB48: {
      const TRGB48* p = reinterpret_cast<const TRGB48*>(row);
      for (int x = 0; x < w; ++x)
        out[x] = MakeRGB(std::uint8_t(p[x].r >> 8), std::uint8_t(p[x].g >> 8), std::uint8_t(p[x].b >> 8));
      break;
    }
    case ieCIELab: {
      const TCIELab* p = reinterpret_cast<const TCIELab*>(row);
      for (int x = 0; x < w; ++x) out[x] = CIELabToRGB(p[x]);
      break;
    }
    case ieRGB32:
      // Each pixel takes 4 bytes; the first three fill the triple in order and the fourth is
      // dropped.
      for (int x = 0; x < w; ++x) out[x] = TColorBGR{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
      break;
    default:
      // Any other kind reads as black.
      std::memset(out, 0, static_cast<std::size_t>(w) * 3);
      break;
  }
}
