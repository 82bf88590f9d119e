// DICOM through DCMTK: the first frame, grey or colour, 8 to 16 bits stored. The header is
// read and checked on its own before DCMTK is asked for any pixels, since DCMTK sizes its
// buffers from the header.
//
// Grey pictures keep their modality values (after the file's rescale), spread over the
// kind's full range: up to 256 possible values to ie8g, more to ieGray16. MONOCHROME1 is
// turned so that white is the highest value. The file's first window, when it has one, becomes
// the bitmap's grey range in those same units, which the conversions to colour then show.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmimgle/dipixel.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "readers.h"

namespace pictavo::io {
namespace {

// The decoders of the compressed transfer syntaxes, and DCMTK's log kept quiet: a bad file is
// answered by the load error alone.
void SetUpOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    DcmRLEDecoderRegistration::registerCodecs();
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
  });
}

struct THeader {
  Uint16 rows = 0, columns = 0, bitsAllocated = 0, bitsStored = 0, samples = 0;
  OFString photometric;
  bool monochrome1 = false, colour = false;
};

bool ReadHeader(DcmDataset& ds, THeader& h, TIOParams& p) {
  if (ds.findAndGetUint16(DCM_Rows, h.rows).bad() || ds.findAndGetUint16(DCM_Columns, h.columns).bad() ||
      ds.findAndGetUint16(DCM_BitsAllocated, h.bitsAllocated).bad())
    return false;
  if (ds.findAndGetUint16(DCM_BitsStored, h.bitsStored).bad()) h.bitsStored = h.bitsAllocated;
  if (ds.findAndGetUint16(DCM_SamplesPerPixel, h.samples).bad()) h.samples = 1;
  ds.findAndGetOFString(DCM_PhotometricInterpretation, h.photometric);
  h.monochrome1 = h.photometric == "MONOCHROME1";
  h.colour = h.samples == 3 || h.photometric == "PALETTE COLOR";
  p.Width = h.columns;
  p.Height = h.rows;
  p.BitsPerSample = h.bitsStored;
  p.SamplesPerPixel = h.samples;
  // Pixel spacing is in millimetres, rows first.
  Float64 rowSpacing = 0, columnSpacing = 0;
  if (ds.findAndGetFloat64(DCM_PixelSpacing, rowSpacing, 0).good() &&
      ds.findAndGetFloat64(DCM_PixelSpacing, columnSpacing, 1).good() && rowSpacing > 0.001 && columnSpacing > 0.001 &&
      rowSpacing < 1000 && columnSpacing < 1000) {
    p.DpiX = static_cast<int>(std::lrint(25.4 / columnSpacing));
    p.DpiY = static_cast<int>(std::lrint(25.4 / rowSpacing));
  }
  if (h.samples != 1 && h.samples != 3) return false;
  if (h.bitsAllocated != 8 && h.bitsAllocated != 16) return false;
  if (h.bitsStored < 1 || h.bitsStored > h.bitsAllocated) return false;
  if (!h.colour && h.photometric != "MONOCHROME1" && h.photometric != "MONOCHROME2") return false;
  // One frame's stored samples must fit the machine, whatever the kind it is read as.
  const std::uint64_t frameBytes = std::uint64_t{h.rows} * h.columns * h.samples * (h.bitsAllocated / 8);
  if (frameBytes > TImageIO::MaxPixelBytes()) return false;
  const bool deep = h.bitsStored > 8;
  p.Kind = h.colour ? (deep ? ieRGB48 : ie24RGB) : (deep ? ieGray16 : ie8g);
  return SizeAcceptable(h.columns, h.rows, p.Kind);
}

// Modality values of the first frame as the given unsigned type, spread from the possible
// range [low, high] over 0..full (and turned for MONOCHROME1).
template <class Out, class In>
void SpreadRows(const In* src, TIEBitmap& out, long double low, long double high, long double full, bool turn) {
  const long double scale = high > low ? full / (high - low) : 0;
  for (int y = 0; y < out.Height(); ++y) {
    Out* row = out.Row<Out>(y);
    for (int x = 0; x < out.Width(); ++x) {
      long double v = std::clamp<long double>((static_cast<long double>(*src++) - low) * scale, 0, full);
      if (turn) v = full - v;
      row[x] = static_cast<Out>(std::nearbyint(v));
    }
  }
}

template <class Out>
bool SpreadGrey(const DiPixel& inter, TIEBitmap& out, long double low, long double high, bool turn) {
  const long double full = sizeof(Out) == 1 ? 255 : 65535;
  if (inter.getCount() < static_cast<unsigned long>(out.Width()) * static_cast<unsigned long>(out.Height()))
    return false;
  const void* d = inter.getData();
  if (d == nullptr) return false;
  switch (inter.getRepresentation()) {
    case EPR_Uint8: SpreadRows<Out>(static_cast<const Uint8*>(d), out, low, high, full, turn); return true;
    case EPR_Sint8: SpreadRows<Out>(static_cast<const Sint8*>(d), out, low, high, full, turn); return true;
    case EPR_Uint16: SpreadRows<Out>(static_cast<const Uint16*>(d), out, low, high, full, turn); return true;
    case EPR_Sint16: SpreadRows<Out>(static_cast<const Sint16*>(d), out, low, high, full, turn); return true;
    case EPR_Uint32: SpreadRows<Out>(static_cast<const Uint32*>(d), out, low, high, full, turn); return true;
    case EPR_Sint32: SpreadRows<Out>(static_cast<const Sint32*>(d), out, low, high, full, turn); return true;
  }
  return false;
}

bool ReadGrey(DicomImage& image, DcmDataset& ds, const THeader& h, TIEBitmap& out, TIOParams& p) {
  const DiPixel* inter = image.getInterData();
  double low = 0, high = 0;
  if (inter == nullptr || !image.getMinMaxValues(low, high, 1) || !(high > low) || !std::isfinite(high - low))
    return false;
  // The rescale may widen an 8-bit file past 256 values.
  const bool deep = h.bitsStored > 8 || high - low > 255;
  p.Kind = deep ? ieGray16 : ie8g;
  if (!AllocatePicture(out, h.columns, h.rows, p.Kind)) return false;
  const bool ok = deep ? SpreadGrey<std::uint16_t>(*inter, out, low, high, h.monochrome1)
                       : SpreadGrey<std::uint8_t>(*inter, out, low, high, h.monochrome1);
  if (!ok) return false;
  // The window's edges, as the standard places them, in the bitmap's units.
  Float64 centre = 0, width = 0;
  if (ds.findAndGetFloat64(DCM_WindowCenter, centre, 0).good() && ds.findAndGetFloat64(DCM_WindowWidth, width, 0).good() &&
      width >= 1 && std::isfinite(centre) && std::isfinite(width)) {
    const long double full = deep ? 65535 : 255, scale = full / (static_cast<long double>(high) - low);
    auto units = [&](long double v) {
      const long double u = std::clamp<long double>((v - low) * scale, 0, full);
      return h.monochrome1 ? full - u : u;
    };
    const long double a = units(centre - 0.5L - (width - 1) / 2), b = units(centre - 0.5L + (width - 1) / 2);
    if (std::max(a, b) > std::min(a, b))
      out.SetGreyRange(static_cast<double>(std::min(a, b)), static_cast<double>(std::max(a, b)));
  }
  return true;
}

bool ReadColour(DicomImage& image, const THeader& h, TIEBitmap& out, TIOParams& p) {
  const bool deep = h.bitsStored > 8;
  p.Kind = deep ? ieRGB48 : ie24RGB;
  const int bits = deep ? 16 : 8;
  const unsigned long size = image.getOutputDataSize(bits);
  const std::uint64_t need = std::uint64_t{h.rows} * h.columns * 3 * (bits / 8);
  if (size < need) return false;
  const void* data = image.getOutputData(bits, 0, 0);  // red, green, blue, interleaved
  if (data == nullptr || !AllocatePicture(out, h.columns, h.rows, p.Kind)) return false;
  for (int y = 0; y < h.rows; ++y) {
    if (deep) {
      const Uint16* src = static_cast<const Uint16*>(data) + static_cast<std::size_t>(y) * h.columns * 3;
      std::copy(src, src + std::size_t{h.columns} * 3, out.Row<std::uint16_t>(y));
    } else {
      const Uint8* src = static_cast<const Uint8*>(data) + static_cast<std::size_t>(y) * h.columns * 3;
      std::uint8_t* row = out.RowAddress(y);
      for (int x = 0; x < h.columns; ++x, src += 3, row += 3) {
        row[0] = src[2];
        row[1] = src[1];
        row[2] = src[0];
      }
    }
  }
  return true;
}

}  // namespace

bool ReadDICOM(const TReadRequest& r) {
  SetUpOnce();
  TIOParams& p = *r.params;
  // The header alone first: everything that sizes the picture comes before the pixels.
  THeader h;
  {
    DcmInputBufferStream stream;
    stream.setBuffer(r.data, static_cast<offile_off_t>(r.size));
    stream.setEos();
    DcmFileFormat file;
    file.transferInit();
    const OFCondition cond = file.readUntilTag(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength, DCM_PixelData);
    file.transferEnd();
    DcmDataset* ds = file.getDataset();
    if (cond.bad() || ds == nullptr || !ReadHeader(*ds, h, p)) return false;
  }
  if (r.paramsOnly) return true;

  DcmInputBufferStream stream;
  stream.setBuffer(r.data, static_cast<offile_off_t>(r.size));
  stream.setEos();
  DcmFileFormat file;
  file.transferInit();
  const OFCondition cond = file.read(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
  file.transferEnd();
  DcmDataset* ds = file.getDataset();
  if (cond.bad() || ds == nullptr || !ds->tagExists(DCM_PixelData)) return false;
  // The whole parse must agree with the header that was checked.
  THeader again;
  TIOParams check;
  if (!ReadHeader(*ds, again, check) || again.rows != h.rows || again.columns != h.columns ||
      again.samples != h.samples || again.bitsAllocated != h.bitsAllocated || again.bitsStored != h.bitsStored ||
      again.photometric != h.photometric)
    return false;

  DicomImage image(ds, ds->getOriginalXfer(), CIF_UsePartialAccessToPixelData, 0, 1);
  if (image.getStatus() != EIS_Normal || image.getWidth() != h.columns || image.getHeight() != h.rows) return false;
  if ((image.isMonochrome() != 0) == h.colour) return false;
  return h.colour ? ReadColour(image, h, *r.out, p) : ReadGrey(image, *ds, h, *r.out, p);
}

}  // namespace pictavo::io
