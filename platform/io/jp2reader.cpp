// JPEG 2000 through OpenJPEG: the jp2 file format and the bare codestream. The codestream's
// size header is checked by us before OpenJPEG sees it, since the library lays out its tile
// tables from that header alone. Grey, colour, grey or colour with alpha, and CMYK; samples
// above 8 bits keep 16 (grey to ieGray16, colour to ieRGB48) unless an alpha channel sends
// the picture to 24-bit colour with alpha. Subsampled components are repeated over the
// reference grid. A picture larger than an everyday one whose samples the library would hold
// as 32-bit values beside it at more than three times its memory is decoded in pieces of rows
// (PlanPieces).
#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "core/bandpool.h"

#include "readerpages.h"
#include "readers.h"

namespace pictavo::io {
namespace {

// One box of the jp2 file format: its type and its contents.
struct TBox {
  std::uint32_t type = 0;
  const std::uint8_t* body = nullptr;
  std::size_t size = 0;
};

// Walks the boxes of [data, data + size); false on a box that overruns.
template <class Fn>
bool ForEachBox(const std::uint8_t* data, std::size_t size, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < size) {
    if (size - pos < 8) return false;
    std::uint64_t length = LoadBe32(data + pos);
    const std::uint32_t type = LoadBe32(data + pos + 4);
    std::size_t header = 8;
    if (length == 1) {
      if (size - pos < 16) return false;
      length = (std::uint64_t{LoadBe32(data + pos + 8)} << 32) | LoadBe32(data + pos + 12);
      header = 16;
    } else if (length == 0) {
      length = size - pos;
    }
    if (length < header || length > size - pos) return false;
    if (!fn(TBox{type, data + pos + header, static_cast<std::size_t>(length - header)})) return true;
    pos += static_cast<std::size_t>(length);
  }
  return true;
}

constexpr std::uint32_t FourCC(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// Grid points per metre of a resolution box (vertical numerator, denominator, horizontal
// numerator, denominator, then the two signed decimal exponents), as dots per inch.
bool ResolutionOf(const TBox& box, int& dpiX, int& dpiY) {
  if (box.size < 10) return false;
  const std::uint16_t vn = LoadBe16(box.body), vd = LoadBe16(box.body + 2), hn = LoadBe16(box.body + 4), hd = LoadBe16(box.body + 6);
  const int ve = static_cast<std::int8_t>(box.body[8]), he = static_cast<std::int8_t>(box.body[9]);
  if (vn == 0 || vd == 0 || hn == 0 || hd == 0 || std::abs(ve) > 9 || std::abs(he) > 9) return false;
  auto dpi = [](std::uint16_t n, std::uint16_t d, int e) {
    const long double v = static_cast<long double>(n) / d * std::pow(10.0L, e) * 0.0254L;
    return v >= 1 && v <= 1000000 ? static_cast<int>(std::lrint(v)) : 0;
  };
  dpiX = dpi(hn, hd, he);
  dpiY = dpi(vn, vd, ve);
  return dpiX > 0 && dpiY > 0;
}

// True when a channel definition moves no channel: each colour channel is its own component
// in the codestream's order and an alpha one belongs to the whole picture.
bool ChannelsInPlace(const TBox& box) {
  if (box.size < 2) return false;
  const std::size_t n = LoadBe16(box.body);
  if (box.size < 2 + 6 * n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* e = box.body + 2 + 6 * i;
    const std::uint32_t channel = LoadBe16(e), type = LoadBe16(e + 2), association = LoadBe16(e + 4);
    const bool colour = type == 0 && association == channel + 1, alpha = (type == 1 || type == 2) && association == 0;
    if (!colour && !alpha) return false;
  }
  return true;
}

// The codestream of a jp2 file, its resolution (the display one before the capture one), and
// whether a palette, a component mapping or a channel definition changes the components.
bool FindCodestream(const std::uint8_t* data, std::size_t size, const std::uint8_t*& cs, std::size_t& csSize,
                    TIOParams& p, bool& remapped) {
  cs = nullptr;
  remapped = false;
  int capX = 0, capY = 0, dispX = 0, dispY = 0;
  const bool walked = ForEachBox(data, size, [&](const TBox& box) {
    if (box.type == FourCC("jp2h")) {
      ForEachBox(box.body, box.size, [&](const TBox& inner) {
        remapped = remapped || inner.type == FourCC("pclr") || inner.type == FourCC("cmap") ||
                   (inner.type == FourCC("cdef") && !ChannelsInPlace(inner));
        if (inner.type == FourCC("res "))
          ForEachBox(inner.body, inner.size, [&](const TBox& r) {
            if (r.type == FourCC("resc")) ResolutionOf(r, capX, capY);
            if (r.type == FourCC("resd")) ResolutionOf(r, dispX, dispY);
            return true;
          });
        return true;
      });
    } else if (box.type == FourCC("jp2c")) {
      cs = box.body;
      csSize = box.size;
      return false;
    }
    return true;
  });
  p.DpiX = dispX > 0 ? dispX : capX;
  p.DpiY = dispX > 0 ? dispY : capY;
  return walked && cs != nullptr;
}

// The size header (SIZ) that opens every codestream, checked before the library lays out its
// tables from it.
constexpr int kMaxComponents = 4;
constexpr std::uint64_t kMaxTiles = 65536;
bool SizeHeaderAcceptable(const std::uint8_t* cs, std::size_t n) {
  if (n < 4 + 40 || LoadBe16(cs) != 0xFF4F || LoadBe16(cs + 2) != 0xFF51) return false;
  const std::uint8_t* s = cs + 4;
  const std::uint16_t length = LoadBe16(s);
  const std::uint32_t xsiz = LoadBe32(s + 4), ysiz = LoadBe32(s + 8), xo = LoadBe32(s + 12), yo = LoadBe32(s + 16);
  const std::uint32_t xt = LoadBe32(s + 20), yt = LoadBe32(s + 24), xto = LoadBe32(s + 28), yto = LoadBe32(s + 32);
  const std::uint16_t comps = LoadBe16(s + 36);
  if (comps < 1 || comps > kMaxComponents || length != 38 + 3 * comps || n < 4 + std::size_t{length}) return false;
  if (xsiz <= xo || ysiz <= yo || xsiz - xo > TImageIO::kMaxSide || ysiz - yo > TImageIO::kMaxSide) return false;
  if (xt == 0 || yt == 0 || xto > xo || yto > yo) return false;
  const std::uint64_t tiles = (std::uint64_t{xsiz - xto} + xt - 1) / xt * ((std::uint64_t{ysiz - yto} + yt - 1) / yt);
  if (tiles > kMaxTiles) return false;
  for (int c = 0; c < comps; ++c) {
    const std::uint8_t* e = s + 38 + 3 * c;
    if ((e[0] & 0x7F) + 1 > 16 || e[1] == 0 || e[2] == 0) return false;
  }
  return true;
}

// The library gathers a tile's data before it lays out the tile's buffers (four bytes a
// sample and more), so a codestream cut short would cost all of that before it is refused:
// every tile must have its tile-parts, each within the data, before decoding starts.
bool TilePartsPresent(const std::uint8_t* cs, std::size_t n) {
  const std::uint8_t* s = cs + 4;
  const std::uint32_t xsiz = LoadBe32(s + 4), ysiz = LoadBe32(s + 8);
  const std::uint32_t xt = LoadBe32(s + 20), yt = LoadBe32(s + 24), xto = LoadBe32(s + 28), yto = LoadBe32(s + 32);
  const std::uint64_t tiles = (std::uint64_t{xsiz - xto} + xt - 1) / xt * ((std::uint64_t{ysiz - yto} + yt - 1) / yt);
  std::size_t pos = 2;  // after the start of codestream
  // The main header's marker segments, each with its length.
  while (pos + 4 <= n && LoadBe16(cs + pos) != 0xFF90) {
    const std::uint32_t length = LoadBe16(cs + pos + 2);
    if ((LoadBe16(cs + pos) & 0xFF00) != 0xFF00 || length < 2 || length > n - pos - 2) return false;
    pos += 2 + length;
  }
  std::vector<bool> seen(static_cast<std::size_t>(tiles), false);
  std::uint64_t present = 0;
  while (pos + 2 <= n && LoadBe16(cs + pos) == 0xFF90) {
    if (n - pos < 14 || LoadBe16(cs + pos + 2) != 10) return false;
    const std::uint32_t tile = LoadBe16(cs + pos + 4);
    std::uint64_t length = LoadBe32(cs + pos + 6);
    if (tile >= tiles) return false;
    if (!seen[tile]) ++present;
    seen[tile] = true;
    if (length == 0) {  // the last tile-part, running to the end of the codestream
      length = n - pos;
      if (length < 14 + 2) return false;
    }
    if (length < 14 || length > n - pos) return false;
    pos += static_cast<std::size_t>(length);
  }
  return present == tiles;
}

constexpr std::uint64_t kThreadedPixels = std::uint64_t{1} << 20;

struct TStreamSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  const TReadRequest* request;
  std::size_t givenBack = 0;  // of a mapped file, the pages before this are given back
};

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<TStreamSource*>(user);
  if (s->pos >= s->size || Cancelled(*s->request)) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min<std::size_t>(count, s->size - s->pos);
  std::memcpy(buffer, s->data + s->pos, n);
  s->pos += n;
  // The library keeps what it reads: a mapped file's pages need not stay as well (a seek back
  // reads them from the file again).
  if (s->request->fileMapped && s->pos > s->givenBack)
    s->givenBack = static_cast<std::size_t>(ReleaseWholePages(s->data + s->givenBack, s->data + s->pos) - s->data);
  return n;
}
OPJ_OFF_T StreamSkip(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<TStreamSource*>(user);
  if (count < 0) {
    const std::size_t back = std::min<std::size_t>(static_cast<std::size_t>(-count), s->pos);
    s->pos -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), s->size - s->pos);
  s->pos += n;
  return static_cast<OPJ_OFF_T>(n);
}
OPJ_BOOL StreamSeek(OPJ_OFF_T to, void* user) {
  auto* s = static_cast<TStreamSource*>(user);
  if (to < 0 || static_cast<std::uint64_t>(to) > s->size) return OPJ_FALSE;
  s->pos = static_cast<std::size_t>(to);
  return OPJ_TRUE;
}
void Quiet(const char*, void*) {}

// The library's objects, released together, with the file they read.
struct TDecoder {
  TStreamSource source{};
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  TDecoder() = default;
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;
  ~TDecoder() {
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
  }
};

// A decoder that has read the headers of the file, its code-blocks decoded by the given
// number of threads; false when the library refuses the headers.
bool OpenDecoder(TDecoder& d, const TReadRequest& r, bool fileFormat, int threads) {
  d.codec = opj_create_decompress(fileFormat ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (d.codec == nullptr) return false;
  opj_set_error_handler(d.codec, Quiet, nullptr);
  opj_set_warning_handler(d.codec, Quiet, nullptr);
  opj_set_info_handler(d.codec, Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(d.codec, &parameters)) return false;
  opj_decoder_set_strict_mode(d.codec, OPJ_TRUE);  // a file cut short is refused, not patched up
  if (threads > 1 && opj_has_thread_support()) opj_codec_set_threads(d.codec, threads);
  d.source = TStreamSource{r.data, r.size, 0, &r};
  d.stream = opj_stream_default_create(OPJ_TRUE);
  if (d.stream == nullptr) return false;
  opj_stream_set_read_function(d.stream, StreamRead);
  opj_stream_set_skip_function(d.stream, StreamSkip);
  opj_stream_set_seek_function(d.stream, StreamSeek);
  opj_stream_set_user_data(d.stream, &d.source, nullptr);
  opj_stream_set_user_data_length(d.stream, r.size);
  return opj_read_header(d.stream, d.codec, &d.image) && d.image != nullptr;
}

// Samples of one component over the picture's pixels: the component's sample that covers
// each reference-grid position, as an unsigned value of the given number of bits.
class TComponentReader {
 public:
  TComponentReader(const opj_image_t& img, const opj_image_comp_t& c, int outBits) : c_(c) {
    const int width = static_cast<int>(img.x1 - img.x0);
    cols_.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) cols_[x] = Index(img.x0 + x, c.dx, c.x0, c.w);
    offset_ = c.sgnd ? std::int64_t{1} << (c.prec - 1) : 0;
    max_ = (std::int64_t{1} << c.prec) - 1;
    outMax_ = (std::int64_t{1} << outBits) - 1;
    if (max_ != outMax_) {  // the file's levels spread over the full range, rounded
      table_.resize(static_cast<std::size_t>(max_ + 1));
      for (std::int64_t v = 0; v <= max_; ++v)
        table_[static_cast<std::size_t>(v)] = static_cast<std::uint16_t>((v * outMax_ * 2 + max_) / (2 * max_));
    }
    imageY0_ = img.y0;
  }
  // Pixel row y's samples into out (one per pixel, stride apart).
  template <class T>
  void Row(int y, T* out, int stride) const {
    const OPJ_INT32* src = c_.data + static_cast<std::size_t>(SourceRow(y)) * c_.w;
    for (std::size_t x = 0; x < cols_.size(); ++x) {
      const std::int64_t v = std::clamp<std::int64_t>(std::int64_t{src[cols_[x]]} + offset_, 0, max_);
      out[x * stride] = static_cast<T>(table_.empty() ? v : table_[static_cast<std::size_t>(v)]);
    }
  }
  // The component's row that pixel row y reads; it never falls as y grows.
  std::uint32_t SourceRow(int y) const { return Index(std::uint64_t{imageY0_} + y, c_.dy, c_.y0, c_.h); }
  // Gives the memory of the component's rows from first up to end back to the system.
  void Release(std::uint32_t first, std::uint32_t end) const {
    if (end > first) ReleaseWholePages(c_.data + std::size_t{first} * c_.w, c_.data + std::size_t{end} * c_.w);
  }

 private:
  static std::uint32_t Index(std::uint64_t gridPos, std::uint32_t d, std::uint32_t first, std::uint32_t count) {
    const std::uint64_t i = gridPos / d;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(i < first ? 0 : i - first, 0, count - 1));
  }
  const opj_image_comp_t& c_;
  std::vector<std::uint32_t> cols_;
  std::int64_t offset_ = 0, max_ = 255, outMax_ = 255;
  std::vector<std::uint16_t> table_;
  std::uint32_t imageY0_ = 0;
};

// YCbCr samples (the sYCC colour space) to red, green and blue, in place on a BGR row.
void YccRowToRgb(std::uint8_t* bgr, int width) {
  for (int x = 0; x < width; ++x, bgr += 3) {
    // The components land in reverse order, as colour ones do: Cr, Cb, Y.
    const long double yv = bgr[2], cb = bgr[1] - 128.0L, cr = bgr[0] - 128.0L;
    auto clamp = [](long double v) { return static_cast<std::uint8_t>(std::clamp<long double>(std::nearbyint(v), 0, 255)); };
    const std::uint8_t r = clamp(yv + 1.402L * cr), g = clamp(yv - 0.344136L * cb - 0.714136L * cr),
                       b = clamp(yv + 1.772L * cb);
    bgr[0] = b;
    bgr[1] = g;
    bgr[2] = r;
  }
}

// How the components map onto a pixel kind.
struct TLayout {
  int comps = 0;
  int colours = 0;      // 1 grey, 3 colour, 4 CMYK
  int alphaIndex = -1;  // the alpha component, -1 for none
  int prec = 0;         // the deepest component's bits
  TIEPixelKind kind = ieNoFormat;
};

bool LayoutOf(const opj_image_t& img, TLayout& l) {
  l = TLayout{};
  l.comps = static_cast<int>(img.numcomps);
  if (img.comps == nullptr || l.comps < 1 || l.comps > kMaxComponents || img.x1 <= img.x0 || img.y1 <= img.y0)
    return false;
  for (int c = 0; c < l.comps; ++c) {
    const opj_image_comp_t& comp = img.comps[c];
    if (comp.prec < 1 || comp.prec > 16 || comp.dx == 0 || comp.dy == 0) return false;
    l.prec = std::max<int>(l.prec, static_cast<int>(comp.prec));
    if (comp.alpha != 0 && l.alphaIndex < 0) l.alphaIndex = c;
  }
  const bool cmyk = img.color_space == OPJ_CLRSPC_CMYK && l.comps == 4;
  // Without a channel definition, a second or fourth component is the alpha.
  if (l.alphaIndex < 0 && !cmyk && (l.comps == 2 || l.comps == 4)) l.alphaIndex = l.comps - 1;
  l.colours = cmyk ? 4 : l.alphaIndex >= 0 ? l.comps - 1 : l.comps;
  if (!cmyk && l.colours != 1 && l.colours != 3) return false;
  const bool alpha = l.alphaIndex >= 0;
  // Deep YCbCr is converted through 8 bits, as are pictures with alpha.
  const bool wide = l.prec > 8 && !alpha && !cmyk && !(img.color_space == OPJ_CLRSPC_SYCC && l.colours == 3);
  l.kind = cmyk ? ieCMYK : l.colours == 1 && !alpha ? (wide ? ieGray16 : ie8g) : (wide ? ieRGB48 : ie24RGB);
  return true;
}

// How the codestream is laid out, as far as cutting its picture into pieces goes.
struct TCoding {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the picture on the reference grid
  int comps = 0;
  std::uint32_t tileY0 = 0, tileColumns = 0, tileRows = 0, tilesAcross = 0, tilesDown = 0;
  int levels = 0;     // wavelet decompositions, the most of any component
  int blockRows = 0;  // code-block height, the tallest of any component
  // Piece edges fall on multiples of every component's vertical subsampling, so that each
  // row of the picture takes the same component rows as a decode of the whole would.
  std::uint64_t rowStep = 1;
};

bool CodingOf(opj_codec_t* codec, const opj_image_t& img, TCoding& c) {
  c = TCoding{};
  c.x0 = img.x0, c.y0 = img.y0, c.x1 = img.x1, c.y1 = img.y1;
  c.comps = static_cast<int>(img.numcomps);
  for (int i = 0; i < c.comps; ++i) c.rowStep = std::lcm(c.rowStep, std::uint64_t{img.comps[i].dy});
  opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
  if (info == nullptr) return false;
  // A tile may reach far past the picture; the library works on what it covers of it.
  c.tileY0 = info->ty0, c.tilesAcross = info->tw, c.tilesDown = info->th;
  c.tileColumns = std::min(info->tdx, c.x1 - c.x0), c.tileRows = std::min(info->tdy, c.y1 - c.y0);
  const opj_tccp_info_t* tccp = info->m_default_tile_info.tccp_info;
  for (OPJ_UINT32 i = 0; tccp != nullptr && i < info->nbcomps; ++i) {
    c.levels = std::max<int>(c.levels, static_cast<int>(std::min<OPJ_UINT32>(tccp[i].numresolutions, 33)) - 1);
    c.blockRows = std::max<int>(c.blockRows, 1 << std::min<OPJ_UINT32>(tccp[i].cblkh, 12));
  }
  opj_destroy_cstr_info(&info);
  return c.tileRows > 0 && c.tilesAcross > 0 && c.tilesDown > 0;
}

// What the library holds while it decodes, as measured (any thread count, the compressed data
// it copies in counted apart). The whole picture at once: every sample as a 32-bit value, and
// a tile's working copy when there are several tiles. A piece of a tile, decoded through a
// window: the tile's code-block records for all of it, nearly a byte a sample, and some
// megabytes more, two a thread; and for each row of the piece about twelve bytes a sample
// and seven a column (its samples in the decoded image, in the window and in the wavelet's
// working rows, and the code-blocks about its edges decoded a second time). A piece of whole
// tiles: the tiles' samples as 32-bit values, and one tile's working copy.
std::uint64_t WholeBytes(const TCoding& c) {
  const std::uint64_t comps = static_cast<std::uint64_t>(c.comps);
  const std::uint64_t tile = c.tilesAcross * std::uint64_t{c.tilesDown} > 1 ? std::uint64_t{c.tileColumns} * c.tileRows * comps * 4 : 0;
  return std::uint64_t{c.x1 - c.x0} * (c.y1 - c.y0) * comps * 4 + tile;
}
std::uint64_t PieceBytes(const TCoding& c, std::uint64_t rows, bool wholeTiles, int threads) {
  const std::uint64_t comps = static_cast<std::uint64_t>(c.comps), width = c.x1 - c.x0;
  if (wholeTiles) return rows * width * comps * 4 + std::uint64_t{c.tileColumns} * c.tileRows * comps * 4;
  const std::uint64_t records = width * (c.y1 - c.y0) * comps * 9 / 10 + (std::uint64_t(8 + 2 * threads) << 20);
  return records + rows * width * (comps * 12 + 7);
}

struct TPiecePlan {
  bool whole = true;
  std::uint64_t rows = 0;    // grid rows a piece
  std::uint64_t origin = 0;  // where the grid of pieces starts
  std::uint64_t libraryBytes = 0;
};

// The whole picture at once where it is an everyday one (Jpeg2000WholePixels) or the library's
// buffers beside it leave the open within three times the picture (that is the quickest: the library's wavelet runs on all cores only for
// whole tiles); otherwise pieces as tall as that allows, cut between tiles where the tiles
// are low enough. Pieces are never lower than a code-block and 64 rows: below that the
// decoding done twice at their edges (every wavelet level decodes again about a code-block's
// rows) would cost more than the memory saved.
TPiecePlan PlanPieces(const TCoding& c, std::uint64_t pictureBytes, std::size_t fileBytes, std::size_t codedBytes,
                      int threads) {
  const std::uint64_t height = c.y1 - c.y0;
  TPiecePlan plan;
  plan.libraryBytes = WholeBytes(c) + codedBytes;
  plan.origin = c.y0;
  const std::uint64_t room = std::min(3 * pictureBytes, TImageIO::MaxPixelBytes());
  // The file, unless it is mapped (its pages are given back as the library copies them), and
  // the library's copy of the coded data.
  const std::uint64_t beside = pictureBytes + fileBytes + codedBytes;
  const bool everyday = std::uint64_t{c.x1 - c.x0} * height <= Jpeg2000WholePixels() &&
                        beside + WholeBytes(c) <= TImageIO::MaxPixelBytes();
  if (everyday || beside + WholeBytes(c) <= room || c.rowStep > height) return plan;
  const std::uint64_t least = std::max<std::uint64_t>({std::uint64_t(std::max(c.blockRows, 1)), 64, c.rowStep});
  const bool tiled = c.tilesDown > 1;
  std::uint64_t rows = least;
  if (tiled && beside + PieceBytes(c, c.tileRows, true, threads) <= room) {
    rows = c.tileRows;
    while (rows + c.tileRows < height && beside + PieceBytes(c, rows + c.tileRows, true, threads) <= room) rows += c.tileRows;
    plan.origin = c.tileY0;
  } else {
    const std::uint64_t fixed = PieceBytes(c, 0, false, threads), perRow = PieceBytes(c, 1, false, threads) - fixed;
    if (room > beside + fixed + perRow * c.rowStep) rows = std::max(least, (room - beside - fixed) / perRow - c.rowStep);
    rows -= rows % c.rowStep;
  }
  const bool wholeTiles = tiled && plan.origin == c.tileY0 && rows % c.tileRows == 0;
  const std::uint64_t pieceBytes = PieceBytes(c, rows + c.rowStep, wholeTiles, threads);
  if (rows == 0 || rows >= height || pieceBytes >= WholeBytes(c)) return plan;
  plan.whole = false;
  plan.rows = rows;
  plan.libraryBytes = pieceBytes + codedBytes;
  return plan;
}

// The grid row where the piece that starts at y0 ends.
std::uint32_t PieceEnd(const TPiecePlan& plan, const TCoding& c, std::uint32_t y0) {
  if (plan.whole) return c.y1;
  std::uint64_t end = plan.origin + ((y0 - plan.origin) / plan.rows + 1) * plan.rows;
  end = (end + c.rowStep - 1) / c.rowStep * c.rowStep;
  if (end <= y0) end = y0 + plan.rows;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, c.y1));
}

// The decoded piece img into the picture's rows from firstRow on, in bands. The cancel
// question is asked on the calling thread every 64 rows; false when it was answered yes. With
// consume, img's samples are not wanted afterwards: each band gives back the rows of 32-bit
// samples it has copied, so that the picture grows as they shrink (else both would be held
// whole at the end, the picture's size beyond what the decoding itself needed).
bool CopyPiece(const TReadRequest& r, const opj_image_t& img, const TLayout& layout, TIEBitmap& out, TIEBitmap* a,
               int firstRow, bool consume, bool& opaque) {
  const int comps = layout.comps, colours = layout.colours, alphaIndex = layout.alphaIndex;
  const TIEPixelKind kind = layout.kind;
  const bool cmyk = kind == ieCMYK, wide = kind == ieGray16 || kind == ieRGB48;
  const int width = static_cast<int>(img.x1 - img.x0), rows = static_cast<int>(img.y1 - img.y0);
  const int bits = wide ? 16 : 8;
  std::vector<TComponentReader> readers;
  readers.reserve(static_cast<std::size_t>(comps));
  for (int c = 0; c < comps; ++c) readers.emplace_back(img, img.comps[c], bits);
  std::vector<int> order;  // colour components in the bitmap's channel order
  if (cmyk) order = {0, 1, 2, 3};
  else if (colours == 1) order = {0};
  else {
    for (int c = 0; c < comps; ++c)
      if (c != alphaIndex) order.push_back(c);
    if (!wide) std::reverse(order.begin(), order.end());  // 24-bit pixels are blue, green, red
  }
  const bool ycc = img.color_space == OPJ_CLRSPC_SYCC && colours == 3 && !wide;
  for (int c = 0; c < comps && consume; ++c)  // rows given back must be no other component's
    for (int o = 0; o < c; ++o) consume = consume && img.comps[c].data != img.comps[o].data;
  std::atomic<bool> stop{false}, allOpaque{true};
  ParallelRows(rows, 64, [&](int first, int end, TIEBandRows& done) {
    std::vector<std::uint8_t> grey;
    bool bandOpaque = true;
    // A component's rows that this band alone reads: those strictly between the rows its first
    // and last pixel rows read (a neighbouring band may read those two as well).
    std::vector<std::uint32_t> releasedTo, lastOwn;
    if (consume)
      for (const TComponentReader& c : readers) {
        releasedTo.push_back(c.SourceRow(first) + 1);
        lastOwn.push_back(c.SourceRow(end - 1));
      }
    auto release = [&](int y) {  // the pixel rows before y are copied
      for (std::size_t c = 0; c < releasedTo.size(); ++c) {
        const std::uint32_t upTo = std::min(readers[c].SourceRow(y), lastOwn[c]);
        readers[c].Release(releasedTo[c], upTo);
        releasedTo[c] = std::max(releasedTo[c], upTo);
      }
    };
    for (int y = first; y < end && !stop.load(std::memory_order_relaxed); ++y) {
      if (consume && (y - first) % 64 == 63) release(y);
      std::uint8_t* row = out.RowAddress(firstRow + y);
      if (wide) {
        auto* w16 = reinterpret_cast<std::uint16_t*>(row);
        for (std::size_t k = 0; k < order.size(); ++k) readers[order[k]].Row(y, w16 + k, static_cast<int>(order.size()));
      } else if (colours == 1 && kind == ie24RGB) {
        grey.resize(static_cast<std::size_t>(width));
        readers[order[0]].Row(y, grey.data(), 1);
        for (int x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey[x];
      } else {
        for (std::size_t k = 0; k < order.size(); ++k) readers[order[k]].Row(y, row + k, static_cast<int>(order.size()));
        if (ycc) YccRowToRgb(row, width);
      }
      if (cmyk)  // the bitmap keeps 255 minus the ink
        for (int i = 0; i < width * 4; ++i) row[i] = static_cast<std::uint8_t>(255 - row[i]);
      if (a != nullptr) {
        std::uint8_t* av = a->RowAddress(firstRow + y);
        readers[alphaIndex].Row(y, av, 1);
        for (int x = 0; x < width; ++x) bandOpaque = bandOpaque && av[x] == 255;
      }
      done.Done();
    }
    if (!bandOpaque) allOpaque.store(false, std::memory_order_relaxed);
  }, [&](long long rowsDone) {
    if (rowsDone % kRowsPerCancelCheck == 0 && !stop.load(std::memory_order_relaxed) && Cancelled(r)) stop.store(true, std::memory_order_relaxed);
  });
  opaque = opaque && allOpaque.load();
  return !stop.load();
}

}  // namespace

bool ReadJPEG2000(const TReadRequest& r, bool fileFormat) {
  TIOParams& p = *r.params;
  const std::uint8_t* cs = r.data;
  std::size_t csSize = r.size;
  bool remapped = false;
  if (fileFormat && !FindCodestream(r.data, r.size, cs, csSize, p, remapped)) return Refuse(r, kDamaged);
  if (!SizeHeaderAcceptable(cs, csSize)) return Refuse(r, kDamaged);

  // The code-blocks of a large picture decode side by side, one thread a core; for a small one
  // starting the threads would cost more than they save.
  const std::uint64_t declaredPixels = std::uint64_t{LoadBe32(cs + 8) - LoadBe32(cs + 16)} * (LoadBe32(cs + 12) - LoadBe32(cs + 20));
  const int threads = declaredPixels >= kThreadedPixels ? UsableCores() : 1;
  auto d = std::make_unique<TDecoder>();
  if (!OpenDecoder(*d, r, fileFormat, threads)) return false;

  TLayout layout;
  if (!LayoutOf(*d->image, layout)) return false;
  TCoding coding;
  if (!CodingOf(d->codec, *d->image, coding)) return false;
  const TCoding& header = coding;
  const std::int64_t width = std::int64_t{header.x1} - header.x0, height = std::int64_t{header.y1} - header.y0;
  auto tell = [&](const TLayout& l) {
    p.Width = static_cast<int>(std::min<std::int64_t>(width, TImageIO::kMaxSide + 1));
    p.Height = static_cast<int>(std::min<std::int64_t>(height, TImageIO::kMaxSide + 1));
    p.BitsPerSample = l.prec;
    p.SamplesPerPixel = l.comps;
    p.Kind = l.kind;
    p.HasAlpha = l.alphaIndex >= 0;
  };
  tell(layout);
  const TIEPixelKind sized = layout.alphaIndex >= 0 ? ieRGB32 : layout.kind;
  if (!SizeAcceptable(width, height, sized)) return Refuse(r, kTooLarge);
  const std::uint64_t pictureBytes = std::uint64_t(TIEBitmap::RowLengthFor(static_cast<int>(width), sized)) * std::uint64_t(height);
  const TPiecePlan plan = PlanPieces(coding, pictureBytes, r.fileMapped ? 0 : r.size, csSize, threads);
  if (pictureBytes + plan.libraryBytes > TImageIO::MaxPixelBytes()) return Refuse(r, kTooLarge);
  if (r.paramsOnly) return true;
  if (!TilePartsPresent(cs, csSize)) return Refuse(r, kDamaged);

  // One tile is decoded piece by piece by the same decoder, which keeps its coded data and the
  // code-blocks about the last piece's edge; the library takes a decoder a piece for tiled
  // files, and it applies a jp2 header's remapping of the components only once a decoder.
  const bool reuse = coding.tilesAcross == 1 && coding.tilesDown == 1 && !remapped;
  TIEBitmap& out = *r.out;
  TLayout first;
  TIEBitmap* a = nullptr;
  bool opaque = true;
  for (std::uint32_t y0 = header.y0; y0 < header.y1;) {
    if (Cancelled(r)) return Refuse(r, kCancelledText);
    const std::uint32_t y1 = PieceEnd(plan, coding, y0);
    if (y0 != header.y0 && !reuse) {
      d = std::make_unique<TDecoder>();
      if (!OpenDecoder(*d, r, fileFormat, threads)) return Refuse(r, kDamaged);
    }
    if (!plan.whole && !opj_set_decode_area(d->codec, d->image, static_cast<OPJ_INT32>(header.x0), static_cast<OPJ_INT32>(y0),
                                            static_cast<OPJ_INT32>(header.x1), static_cast<OPJ_INT32>(y1)))
      return Refuse(r, kDamaged);
    if (!opj_decode(d->codec, d->stream, d->image)) return Refuse(r, kDamaged);
    if (y1 == header.y1 || !reuse)
      if (!opj_end_decompress(d->codec, d->stream)) return Refuse(r, kDamaged);
    // A palette or a channel definition is applied while decoding, and may change the layout.
    const opj_image_t& img = *d->image;
    if (!LayoutOf(img, layout) || std::int64_t{img.x1} - img.x0 != width || img.y0 != y0 || img.y1 != y1) return false;
    if (y0 == header.y0) {
      first = layout;
      tell(layout);
      if (!SizeAcceptable(width, height, layout.alphaIndex >= 0 ? ieRGB32 : layout.kind)) return false;
      if (!AllocatePicture(out, width, height, layout.kind)) return false;
      a = layout.alphaIndex >= 0 ? out.AlphaBitmap() : nullptr;
      if (layout.alphaIndex >= 0 && a == nullptr) return false;
    } else if (layout.comps != first.comps || layout.kind != first.kind || layout.alphaIndex != first.alphaIndex ||
               layout.colours != first.colours) {
      return false;
    }
    // The decoded components must cover what the header promised.
    for (int c = 0; c < layout.comps; ++c)
      if (img.comps[c].data == nullptr || img.comps[c].w == 0 || img.comps[c].h == 0) return false;
    if (!CopyPiece(r, img, layout, out, a, static_cast<int>(y0 - header.y0), plan.whole, opaque)) return Refuse(r, kCancelledText);
    y0 = y1;
  }
  if (a != nullptr) a->SetFull(opaque);
  return true;
}

}  // namespace pictavo::io
