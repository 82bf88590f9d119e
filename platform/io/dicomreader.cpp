// DICOM through DCMTK: the first frame, grey or colour, 8 to 16 bits stored. The header is
// read and checked on its own before DCMTK is asked for any pixels, since DCMTK sizes its
// buffers from the header.
//
// Grey pictures keep every stored level: the possible range of the stored samples is spread
// over the kind's full range (up to 8 bits stored to ie8g, more to ieGray16), which for the
// file's linear rescale is the possible range of its modality values too. MONOCHROME1 (and a
// falling rescale) is turned so that white is the highest modality value. The file's first
// window, when it has one, becomes the bitmap's grey range in those same units, which the
// conversions to colour then show.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrma.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmimgle/dipixel.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <memory>
#include <mutex>

#include "core/bandpool.h"
#include "core/exactmath.h"
#include "readerpages.h"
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

// Sequences deeper than this are refused before DCMTK sees the file: its parser recurses once
// a level, so a small file of many thousand nested sequences would end the program on the
// stack. Real files nest a handful of levels.
constexpr int kMaxSequenceDepth = 64;

// The standard's VRs. DCMTK reads an element of any other with rules of its own (its length
// taken from one place or another), which the walk below would not follow: such files are
// refused.
bool KnownVR(const std::uint8_t* vr) {
  static const char* const kKnown[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO",
                                       "LT", "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ",
                                       "SS", "ST", "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};
  for (const char* k : kKnown)
    if (vr[0] == k[0] && vr[1] == k[1]) return true;
  return false;
}

// The explicit VRs whose length takes four bytes after two reserved ones.
bool LongLengthVR(const std::uint8_t* vr) {
  static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* l : kLong)
    if (vr[0] == l[0] && vr[1] == l[1]) return true;
  return false;
}

// Walks the element headers of a dataset as DCMTK's parser will meet them, without building
// anything, and tells how deep sequences nest. Bytes come in pieces (the inflated stream of a
// deflated file arrives that way), so the walk keeps its place between them.
class TNestingScan {
 public:
  TNestingScan(bool explicitVR, bool bigEndian) : bigEndian_(bigEndian) {
    frames_.push_back(TFrame{kUndefined, TFrame::kDataset, !explicitVR});
  }

  // False once the structure is deeper than the bound or cannot be followed.
  bool Feed(const std::uint8_t* p, std::size_t n) {
    while (n > 0 && ok_) {
      if (skip_ > 0) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, n));
        skip_ -= take, pos_ += take, p += take, n -= take;
        if (skip_ == 0) CloseEnded();
        continue;
      }
      header_[have_++] = *p++, ++pos_, --n;
      if (have_ == Needed()) Element();
    }
    return ok_;
  }
  bool Ok() const { return ok_; }
  // The bytes ended inside an element; whether that element was the picture's pixel data.
  bool Cut() const { return skip_ > 0 || have_ > 0; }
  bool CutInsidePixels() const { return skip_ > 0 && inPixels_; }

 private:
  static constexpr std::uint64_t kUndefined = ~std::uint64_t{0};
  struct TFrame {
    std::uint64_t end;  // kUndefined: closed by a delimiter
    enum TKind { kDataset, kSequence, kItem, kFragments } kind;
    bool implicitVR;
  };

  std::uint32_t U16(int at) const {
    return bigEndian_ ? LoadBe16(header_ + at) : LoadLe16(header_ + at);
  }
  std::uint32_t U32(int at) const {
    return bigEndian_ ? LoadBe32(header_ + at) : LoadLe32(header_ + at);
  }
  // The header's whole length, as far as its bytes so far tell it.
  int Needed() const {
    if (have_ < 4) return 4;
    if (U16(0) == 0xFFFE || frames_.back().implicitVR) return 8;
    if (have_ < 6) return 6;
    return LongLengthVR(header_ + 4) ? 12 : 8;
  }

  void Element() {
    const std::uint32_t group = U16(0), element = U16(2);
    have_ = 0;
    TFrame& top = frames_.back();
    if (group == 0xFFFE) {
      const std::uint32_t length = U32(4);
      if (element == 0xE000) {  // an item
        if (top.kind == TFrame::kFragments) {
          if (length == 0xFFFFFFFFu) return Fail();
          skip_ = length;
          inPixels_ = frames_.size() == 2;
        } else if (top.kind == TFrame::kSequence) {
          frames_.push_back(TFrame{length == 0xFFFFFFFFu ? kUndefined : pos_ + length, TFrame::kItem, top.implicitVR});
        } else {
          return Fail();
        }
      } else if (element == 0xE00D) {  // end of an item
        if (top.kind == TFrame::kItem && top.end == kUndefined) frames_.pop_back();
        else if (top.kind != TFrame::kDataset) return Fail();
      } else if (element == 0xE0DD) {  // end of a sequence
        if ((top.kind == TFrame::kSequence || top.kind == TFrame::kFragments) && top.end == kUndefined) frames_.pop_back();
        else if (top.kind != TFrame::kDataset) return Fail();
      } else {
        return Fail();
      }
      if (skip_ == 0) CloseEnded();
      return;
    }
    std::uint32_t length = 0;
    bool sequence = false, unknownVR = false;
    if (top.implicitVR) {
      length = U32(4);
      sequence = DcmTag(static_cast<Uint16>(group), static_cast<Uint16>(element)).getEVR() == EVR_SQ;
    } else {
      const std::uint8_t* vr = header_ + 4;
      if (!KnownVR(vr)) return Fail();
      length = LongLengthVR(vr) ? U32(8) : U16(6);
      sequence = vr[0] == 'S' && vr[1] == 'Q';
      unknownVR = vr[0] == 'U' && vr[1] == 'N';
    }
    const bool undefined = length == 0xFFFFFFFFu;
    const bool pixels = group == 0x7FE0 && element == 0x0010;
    if (undefined && pixels) {
      frames_.push_back(TFrame{kUndefined, TFrame::kFragments, top.implicitVR});
    } else if (sequence || undefined) {
      // An unknown VR of undefined length holds a sequence in implicit little endian.
      const bool implicitInside = top.implicitVR || unknownVR;
      frames_.push_back(TFrame{undefined ? kUndefined : pos_ + length, TFrame::kSequence, implicitInside});
      if (unknownVR && bigEndian_) return Fail();
      int depth = 0;
      for (const TFrame& f : frames_) depth += f.kind == TFrame::kSequence;
      if (depth > kMaxSequenceDepth) return Fail();
    } else {
      skip_ = length;
      inPixels_ = pixels && frames_.size() == 1;
    }
    if (skip_ == 0) CloseEnded();
  }

  // Closes the sequences and items whose stated length is used up.
  void CloseEnded() {
    while (frames_.back().end != kUndefined && pos_ >= frames_.back().end) {
      if (pos_ > frames_.back().end) return Fail();
      frames_.pop_back();
    }
  }
  void Fail() { ok_ = false; }

  bool bigEndian_;
  std::vector<TFrame> frames_;
  std::uint8_t header_[12] = {};
  int have_ = 0;
  std::uint64_t pos_ = 0, skip_ = 0;
  bool inPixels_ = false;  // what is being skipped is the picture's pixel data
  bool ok_ = true;
};

// True when the file's sequences nest within the bound, its structure can be followed, and no
// element claims more bytes than the file holds (DCMTK allocates an element's value by its
// length before it reads it) but for the pixel data of a parameter read, which stops before
// them. The file meta information, when there is one, names the dataset's encoding; without
// it, or when DCMTK does not know the name, the encoding is guessed from the first element as
// DCMTK does.
bool StructureSound(const std::uint8_t* data, std::size_t size, bool pixelsMayBeCut, const std::function<bool()>& stop) {
  std::size_t at = size >= 132 && std::memcmp(data + 128, "DICM", 4) == 0 ? 132 : 0;
  std::string syntax;
  bool meta = false, syntaxSeen = false;
  // The meta information runs as far as its group length says, when it has one (DCMTK reads
  // whatever stands there as meta elements), else while the elements are of group 2.
  std::uint64_t metaEnd = 0;
  while (at + 8 <= size && (at < metaEnd || (metaEnd == 0 && LoadLe16(data + at) == 0x0002))) {
    meta = true;
    const std::uint32_t element = LoadLe16(data + at + 2);
    const std::uint8_t* vr = data + at + 4;
    if (!KnownVR(vr)) return false;
    std::uint64_t length = 0, head = 8;
    if (LongLengthVR(vr)) {
      if (at + 12 > size) return false;
      length = LoadLe32(data + at + 8);
      head = 12;
    } else {
      length = LoadLe16(data + at + 6);
    }
    if (length == 0xFFFFFFFFu || at + head + length > size) return false;
    const std::uint8_t* value = data + at + head;
    if (element == 0x0000 && LoadLe16(data + at) == 0x0002) {
      // The group length is one 4-byte value. Of a longer one DCMTK takes the first and walks
      // the meta information to another end than this scan does, unchecked: there it once
      // reserved the 3 GB a stray element claimed.
      if (length != 4) return false;
      if (metaEnd == 0) metaEnd = at + head + length + LoadLe32(value);
    }
    // DCMTK keeps the first transfer syntax and ignores any other: the dataset is checked in
    // the encoding it will be parsed in, not one a second element names.
    if (element == 0x0010 && LoadLe16(data + at) == 0x0002 && !syntaxSeen) {
      syntax.assign(reinterpret_cast<const char*>(value), static_cast<std::size_t>(length));
      syntaxSeen = true;
    }
    at += static_cast<std::size_t>(head + length);
  }
  if (at < metaEnd) return false;  // the file ends inside its meta information
  while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' ')) syntax.pop_back();
  bool explicitVR = true, bigEndian = false, deflated = false;
  const DcmXfer xfer(syntax.c_str());
  if (meta && xfer.getXfer() != EXS_Unknown) {
    explicitVR = xfer.isExplicitVR();
    bigEndian = xfer.isBigEndian();
    deflated = xfer.getStreamCompression() != ESC_none;
  } else if (size - at >= 6) {
    // DCMTK's guess from the first element, with or without meta information: explicit when a
    // standard VR follows the tag; big endian when only that reading of the tag is in its
    // dictionary, or both are and its group is the lower.
    const std::uint8_t* p = data + at;
    explicitVR = KnownVR(p + 4);
    const DcmTag little(LoadLe16(p), LoadLe16(p + 2)), big(LoadBe16(p), LoadBe16(p + 2));
    const bool littleKnown = little.error().good(), bigKnown = big.error().good();
    bigEndian = bigKnown && (!littleKnown || big.getGTag() < little.getGTag());
  }
  TNestingScan scan(explicitVR, bigEndian);
  const auto sound = [&] { return scan.Ok() && (!scan.Cut() || (pixelsMayBeCut && scan.CutInsidePixels())); };
  if (!deflated) return scan.Feed(data + at, size - at) && sound();
  // The inflated dataset through DCMTK's own filter, in pieces.
  DcmInputBufferStream stream;
  stream.setBuffer(data + at, static_cast<offile_off_t>(size - at));
  stream.setEos();
  if (stream.installCompressionFilter(ESC_zlib).bad()) return false;
  std::vector<std::uint8_t> piece(1 << 16);
  while (stream.good() && !stream.eos()) {
    const offile_off_t got = stream.read(piece.data(), static_cast<offile_off_t>(piece.size()));
    if (got <= 0) break;
    if (stop() || !scan.Feed(piece.data(), static_cast<std::size_t>(got))) return false;
  }
  return sound();
}

// The file's bytes as a stream whose large values (the pixel data above all) the toolkit leaves
// where they are while it parses, reading them only when asked, through a new stream at their
// offset: the one a buffer stream gives copies every value at once, so that the parsed pixel
// data, the toolkit's own samples of the frame and the picture would all be held together. Of a
// mapped file, the pages a read has copied are given back (a later read fills them again).
struct TMemoryFile {
  const Uint8* data;
  offile_off_t size;
  bool mapped;
};

class TMemoryProducer final : public DcmProducer {
 public:
  explicit TMemoryProducer(const TMemoryFile& file) : file_(file) {}
  const TMemoryFile& File() const { return file_; }
  OFBool good() const override { return OFTrue; }
  OFCondition status() const override { return EC_Normal; }
  OFBool eos() override { return at_ >= file_.size; }
  offile_off_t avail() override { return file_.size - at_; }
  offile_off_t read(void* buf, offile_off_t buflen) override {
    const offile_off_t n = std::max<offile_off_t>(0, std::min(buflen, file_.size - at_));
    if (n == 0) return 0;
    std::memcpy(buf, file_.data + at_, static_cast<std::size_t>(n));
    if (file_.mapped) ReleaseWholePages(file_.data + at_, file_.data + at_ + n);
    at_ += n;
    return n;
  }
  offile_off_t skip(offile_off_t skiplen) override {
    const offile_off_t n = std::max<offile_off_t>(0, std::min(skiplen, file_.size - at_));
    at_ += n;
    return n;
  }
  void putback(offile_off_t num) override { at_ -= std::max<offile_off_t>(0, std::min(num, at_)); }

 private:
  TMemoryFile file_;
  offile_off_t at_ = 0;
};

class TMemoryInputStream final : public DcmInputStream {
 public:
  explicit TMemoryInputStream(const TMemoryFile& file) : DcmInputStream(&producer_), producer_(file) {}
  // None once a filter (an inflated dataset) stands between: its offsets are not the file's.
  DcmInputStreamFactory* newFactory() const override;

 private:
  TMemoryProducer producer_;
};

class TMemoryStreamFactory final : public DcmInputStreamFactory {
 public:
  TMemoryStreamFactory(const TMemoryFile& file, offile_off_t at) : file_(file), at_(at) {}
  DcmInputStream* create() const override {
    auto* stream = new TMemoryInputStream(file_);
    stream->skip(at_);
    return stream;
  }
  DcmInputStreamFactory* clone() const override { return new TMemoryStreamFactory(*this); }
  // Read again from where the file is, as a file stream's values are.
  DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }

 private:
  TMemoryFile file_;
  offile_off_t at_;
};

DcmInputStreamFactory* TMemoryInputStream::newFactory() const {
  if (currentProducer() != &producer_) return nullptr;
  return new TMemoryStreamFactory(producer_.File(), tell());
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

// The first frame's samples spread from the possible range [low, high] over 0..full through a
// table (the range holds at most 65536 values), halves to even, turned for MONOCHROME1.
template <class Out, class In>
void SpreadRows(const In* src, TIEBitmap& out, std::int64_t low, std::int64_t high, bool turn) {
  const std::int64_t full = sizeof(Out) == 1 ? 255 : 65535, span = high - low;
  std::vector<Out> table(static_cast<std::size_t>(span + 1));
  for (std::int64_t v = 0; v <= span; ++v)
    table[static_cast<std::size_t>(v)] = static_cast<Out>(RoundDivEven((turn ? span - v : v) * full, span));
  for (int y = 0; y < out.Height(); ++y) {
    Out* row = out.Row<Out>(y);
    for (int x = 0; x < out.Width(); ++x) {
      const std::int64_t v = std::clamp<std::int64_t>(static_cast<std::int64_t>(*src++) - low, 0, span);
      row[x] = table[static_cast<std::size_t>(v)];
    }
  }
}

template <class Out>
bool SpreadGrey(const DiPixel& inter, TIEBitmap& out, std::int64_t low, std::int64_t high, bool turn) {
  if (inter.getCount() < static_cast<unsigned long>(out.Width()) * static_cast<unsigned long>(out.Height()))
    return false;
  const void* d = inter.getData();
  if (d == nullptr) return false;
  switch (inter.getRepresentation()) {
    case EPR_Uint8: SpreadRows<Out>(static_cast<const Uint8*>(d), out, low, high, turn); return true;
    case EPR_Sint8: SpreadRows<Out>(static_cast<const Sint8*>(d), out, low, high, turn); return true;
    case EPR_Uint16: SpreadRows<Out>(static_cast<const Uint16*>(d), out, low, high, turn); return true;
    case EPR_Sint16: SpreadRows<Out>(static_cast<const Sint16*>(d), out, low, high, turn); return true;
    case EPR_Uint32: SpreadRows<Out>(static_cast<const Uint32*>(d), out, low, high, turn); return true;
    case EPR_Sint32: SpreadRows<Out>(static_cast<const Sint32*>(d), out, low, high, turn); return true;
  }
  return false;
}

// How the samples DCMTK hands over relate to the modality values the window is given in:
// modality = samples * slope + intercept. With the rescale left out of DCMTK's intermediate
// data (which rounds modality values to integers, and so would merge the levels of a
// fractional slope) the samples are the stored ones; a modality table is left to DCMTK.
struct TModality {
  bool byTable = false;
  double slope = 1, intercept = 0;
};

TModality ModalityOf(DcmDataset& ds) {
  TModality m;
  m.byTable = ds.tagExists(DCM_ModalityLUTSequence);
  if (m.byTable) return m;
  // Each part the file gives and can be used, the other at its default.
  Float64 slope = 1, intercept = 0;
  if (ds.findAndGetFloat64(DCM_RescaleSlope, slope).good() && std::isfinite(slope) && slope != 0) m.slope = slope;
  if (ds.findAndGetFloat64(DCM_RescaleIntercept, intercept).good() && std::isfinite(intercept)) m.intercept = intercept;
  return m;
}

bool ReadGrey(DicomImage& image, DcmDataset& ds, const THeader& h, const TModality& m, TIEBitmap& out, TIOParams& p) {
  const DiPixel* inter = image.getInterData();
  double lowD = 0, highD = 0;
  if (inter == nullptr || !image.getMinMaxValues(lowD, highD, 1) || !(highD > lowD) || !(highD - lowD <= 65535) ||
      lowD != std::floor(lowD) || highD != std::floor(highD) || std::fabs(lowD) > 1e9 || std::fabs(highD) > 1e9)
    return false;
  const std::int64_t low = static_cast<std::int64_t>(lowD), high = static_cast<std::int64_t>(highD);
  // Stored samples of up to 8 bits are at most 256 levels; a modality table may widen them.
  const bool deep = h.bitsStored > 8 || (m.byTable && high - low > 255);
  p.Kind = deep ? ieGray16 : ie8g;
  // A falling rescale turns the picture as MONOCHROME1 does: higher modality values stay brighter.
  const bool turn = h.monochrome1 != (m.slope < 0);
  if (!AllocatePicture(out, h.columns, h.rows, p.Kind)) return false;
  const bool ok = deep ? SpreadGrey<std::uint16_t>(*inter, out, low, high, turn)
                       : SpreadGrey<std::uint8_t>(*inter, out, low, high, turn);
  if (!ok) return false;
  // The window's edges, as the standard places them, from modality values to the bitmap's units.
  Float64 centre = 0, width = 0;
  if (ds.findAndGetFloat64(DCM_WindowCenter, centre, 0).good() && ds.findAndGetFloat64(DCM_WindowWidth, width, 0).good() &&
      width >= 1 && std::isfinite(centre) && std::isfinite(width)) {
    const long double full = deep ? 65535 : 255, scale = full / static_cast<long double>(high - low);
    auto units = [&](long double v) {
      const long double stored = (v - m.intercept) / m.slope;
      const long double u = std::clamp<long double>((stored - low) * scale, 0, full);
      return turn ? full - u : u;
    };
    const long double a = units(centre - 0.5L - (width - 1) / 2), b = units(centre - 0.5L + (width - 1) / 2);
    if (std::max(a, b) > std::min(a, b))
      out.SetGreyRange(static_cast<double>(std::min(a, b)), static_cast<double>(std::max(a, b)));
  }
  return true;
}

// Red, green and blue samples of 24-bit rows turned to the picture's blue, green, red, in place,
// in bands.
void SwapRedAndBlue(TIEBitmap& out) {
  ParallelRows(out.Height(), 64, [&out](int first, int end, TIEBandRows& done) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* px = out.RowAddress(y);
      for (int x = 0; x < out.Width(); ++x, px += 3) std::swap(px[0], px[2]);
      done.Done();
    }
  });
}

bool ReadColour(DicomImage& image, const THeader& h, TIEBitmap& out, TIOParams& p) {
  const bool deep = h.bitsStored > 8;
  p.Kind = deep ? ieRGB48 : ie24RGB;
  const int bits = deep ? 16 : 8;
  const unsigned long size = image.getOutputDataSize(bits);
  const std::uint64_t rowBytes = std::uint64_t{h.columns} * 3 * (bits / 8), need = rowBytes * h.rows;
  if (size < need || !AllocatePicture(out, h.columns, h.rows, p.Kind)) return false;
  // The toolkit renders red, green and blue interleaved, which is the picture's own layout
  // where its rows lie one after another unpadded: rendered there, no frame of the toolkit's
  // own is held beside the picture. 24-bit pixels then turn to blue, green, red in place.
  std::uint8_t* const bits0 = out.ContiguousBits();
  if (bits0 != nullptr && static_cast<std::uint64_t>(out.RowLength()) == rowBytes && size == need) {
    if (image.getOutputData(bits0, size, bits, 0, 0) == 0) return false;
    if (!deep) SwapRedAndBlue(out);
    return true;
  }
  const void* data = image.getOutputData(bits, 0, 0);  // red, green, blue, interleaved
  if (data == nullptr) return false;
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

// An uncompressed frame of 8-bit red, green and blue, interleaved, is the picture's own layout
// but for the order of red and blue, so it is read straight into the picture: the toolkit
// would copy it into three planes and back first, most of a second for 24 MP. Any other colour
// frame (planes one after another, another colour model, deeper samples, compressed fragments,
// big-endian words, a frame the data does not hold) is left to the toolkit.
enum class TDirectRoad { kNotTaken, kRead, kFailed };
TDirectRoad ReadRgbDirect(DcmDataset& ds, const THeader& h, E_TransferSyntax xfer, const TReadRequest& r) {
  auto value = [&ds](const DcmTagKey& tag, Uint16 absent) {
    Uint16 v = 0;
    return ds.findAndGetUint16(tag, v).good() ? v : absent;
  };
  const bool littleEndian = xfer == EXS_LittleEndianImplicit || xfer == EXS_LittleEndianExplicit;
  if (!littleEndian || h.samples != 3 || h.photometric != "RGB" || h.bitsAllocated != 8 || h.bitsStored != 8 ||
      value(DCM_PlanarConfiguration, 0) != 0 || value(DCM_HighBit, 7) != 7 || value(DCM_PixelRepresentation, 0) != 0)
    return TDirectRoad::kNotTaken;
  DcmElement* pixels = nullptr;
  const std::uint64_t rowBytes = std::uint64_t{h.columns} * 3, need = rowBytes * h.rows;
  if (ds.findAndGetElement(DCM_PixelData, pixels).bad() || pixels == nullptr || pixels->ident() != EVR_PixelData ||
      pixels->getLength() < need)
    return TDirectRoad::kNotTaken;
  TIEBitmap& out = *r.out;
  if (!AllocatePicture(out, h.columns, h.rows, ie24RGB)) return TDirectRoad::kFailed;
  // Whole rows at a time, some megabytes between two cancel questions.
  const int rowsAtATime = static_cast<int>(std::max<std::uint64_t>(1, (std::uint64_t{8} << 20) / rowBytes));
  std::uint8_t* const bits0 = out.ContiguousBits();
  const bool onePiece = bits0 != nullptr && static_cast<std::uint64_t>(out.RowLength()) == rowBytes;
  auto take = [&](int first, int count) {  // rows first … first + count − 1, lying one after another
    return pixels->getPartialValue(out.RowAddress(first), static_cast<Uint32>(rowBytes * first),
                                   static_cast<Uint32>(rowBytes * count)).good();
  };
  for (int y = 0; y < h.rows; y += rowsAtATime) {
    if (Cancelled(r)) return TDirectRoad::kFailed;
    const int n = std::min<int>(rowsAtATime, h.rows - y);
    if (onePiece) {
      if (!take(y, n)) return TDirectRoad::kFailed;
    } else {
      for (int k = 0; k < n; ++k)
        if (!take(y + k, 1)) return TDirectRoad::kFailed;
    }
  }
  SwapRedAndBlue(out);
  return TDirectRoad::kRead;
}

// Every fragment of the pixel data (item 0, the offset table, left out) passes `sound`, told
// whether it is the first, where the first frame begins.
bool FragmentsSound(DcmDataset& ds, E_TransferSyntax xfer, bool (*sound)(const Uint8* bytes, Uint32 length, bool first)) {
  DcmElement* element = nullptr;
  if (ds.findAndGetElement(DCM_PixelData, element).bad() || element == nullptr) return false;
  DcmPixelSequence* sequence = nullptr;
  if (static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() ||
      sequence == nullptr)
    return false;
  for (unsigned long i = 1; i < sequence->card(); ++i) {
    DcmPixelItem* item = nullptr;
    Uint8* bytes = nullptr;
    if (sequence->getItem(item, i).bad() || item == nullptr) return false;
    const Uint32 length = item->getLength();
    if (length > 0 && (item->getUint8Array(bytes).bad() || bytes == nullptr)) return false;
    if (!sound(bytes, length, i == 1)) return false;
  }
  return true;
}

// An RLE frame as DCMTK's decoder may be given it: its header names 1 to 15 segments whose
// offsets lie inside the fragment, in order. The decoder reads wherever the offsets point.
bool RleFrameSound(const Uint8* bytes, Uint32 length, bool /*first*/) {
  if (length < 64) return false;
  const std::uint32_t segments = LoadLe32(bytes);
  if (segments < 1 || segments > 15) return false;
  std::uint32_t previous = 63;
  for (std::uint32_t k = 0; k < segments; ++k) {
    const std::uint32_t at = LoadLe32(bytes + 4 + 4 * k);
    if (at <= previous || at >= length) return false;
    previous = at;
  }
  return true;
}

// The markers before a JPEG frame's header as DCMTK walks them to find its bit depth: marker
// segments whose lengths lead from one to the next. A marker that stands alone there (TEM,
// RSTn, fill) or one of the reserved codes below SOF0 is refused, for DCMTK's walk stops
// moving on one and never ends; no encoder writes the reserved ones. The first fragment must
// open with SOI, as the codec library demands anyway: DCMTK walks whatever markers a fragment
// opens with. Later fragments that do not start a picture (no SOI) are the rest of one.
bool JpegHeaderSound(const Uint8* bytes, Uint32 length, bool first) {
  const bool picture = length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
  if (!picture) return !first;
  for (std::uint64_t at = 2; at + 4 <= length;) {
    const unsigned marker = bytes[at + 1];
    if (bytes[at] != 0xFF) return false;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return true;  // SOFn
    if (marker < 0xC0 || (marker >= 0xD0 && marker <= 0xD9) || marker == 0xFF) return false;
    const std::uint32_t segment = LoadBe16(bytes + at + 2);
    if (segment < 2) return false;
    at += 2 + segment;
  }
  return true;
}

}  // namespace

bool ReadDICOM(const TReadRequest& r) {
  SetUpOnce();
  TIOParams& p = *r.params;
  const std::function<bool()> stop = [&r] { return Cancelled(r); };
  if (!StructureSound(r.data, r.size, r.paramsOnly, stop)) return false;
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
  // The toolkit's parse and decode run whole; between them the read may stop.
  if (stop()) return false;

  TMemoryInputStream stream(TMemoryFile{r.data, static_cast<offile_off_t>(r.size), r.fileMapped});
  DcmFileFormat file;
  file.transferInit();
  const OFCondition cond = file.read(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
  file.transferEnd();
  // The walk over the structure and the parse touched every page of the file but the large
  // values': none of them is read again but through a stream.
  if (r.fileMapped) ReleaseWholePages(r.data, r.data + r.size);
  DcmDataset* ds = file.getDataset();
  if (cond.bad() || ds == nullptr || !ds->tagExists(DCM_PixelData)) return false;
  // The whole parse must agree with the header that was checked.
  THeader again;
  TIOParams check;
  if (!ReadHeader(*ds, again, check) || again.rows != h.rows || again.columns != h.columns ||
      again.samples != h.samples || again.bitsAllocated != h.bitsAllocated || again.bitsStored != h.bitsStored ||
      again.photometric != h.photometric)
    return false;

  // The toolkit's decoders trust their fragments' own headers: checked first.
  const E_TransferSyntax xfer = ds->getOriginalXfer();
  if (stop() || (xfer == EXS_RLELossless && !FragmentsSound(*ds, xfer, RleFrameSound)) ||
      (xfer >= EXS_JPEGProcess1 && xfer <= EXS_JPEGProcess14SV1 && !FragmentsSound(*ds, xfer, JpegHeaderSound)))
    return false;
  if (h.colour) {
    const TDirectRoad road = ReadRgbDirect(*ds, h, xfer, r);
    if (road != TDirectRoad::kNotTaken) return road == TDirectRoad::kRead;
  }
  const TModality modality = ModalityOf(*ds);
  const unsigned long flags = CIF_UsePartialAccessToPixelData | (modality.byTable ? 0 : CIF_IgnoreModalityTransformation);
  DicomImage image(ds, xfer, flags, 0, 1);
  if (image.getStatus() != EIS_Normal || image.getWidth() != h.columns || image.getHeight() != h.rows) return false;
  if ((image.isMonochrome() != 0) == h.colour || stop()) return false;
  // The image holds its samples of the frame now; the parsed pixel data (or its compressed
  // fragments) is not read again, and need not stay beside the picture.
  DcmElement* pixels = nullptr;
  if (ds->findAndGetElement(DCM_PixelData, pixels).good() && pixels != nullptr && pixels->ident() == EVR_PixelData)
    static_cast<DcmPixelData*>(pixels)->putUint8Array(nullptr, 0);
  return h.colour ? ReadColour(image, h, *r.out, p) : ReadGrey(image, *ds, h, modality, *r.out, p);
}

}  // namespace pictavo::io
