// PNG pictures are read from their whole image data stream at once where libpng would read
// them to the same pixels, and row by row through libpng otherwise. Both roads must give the
// same answer on every file: the same refusal, or the same picture to the byte. The fixtures
// are written by a small PNG writer in Python (every colour type and depth, each of the five
// filters, transparency, short palettes, split and odd streams, and damaged files) and by
// ImageMagick; the good ones are also checked against ImageMagick's own decoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/io/readerfixtures.h"
#include "io/readers.h"

namespace pictavo::io {
// Declared here so the test can call the row-by-row road directly, with the same request it gives
// ReadPNG, and set the two results side by side.
bool ReadPNGRowByRow(const TReadRequest& r);
}

namespace {

using namespace readerfixtures;
using pictavo::io::TReadRequest;

// Writes every fixture into the folder (argument 1) and lists them in a file (argument 2), one a line: the name, then "good" for
// a file that a reader must open, "any" for one whose answer only has to agree.
constexpr const char* kWriter = R"PY(
import os, struct, sys, zlib
out = sys.argv[1]
names = []
def chunk(t, body, crc=None):
    c = zlib.crc32(t + body) if crc is None else crc
    return struct.pack('>I', len(body)) + t + body + struct.pack('>I', c & 0xffffffff)
def samples(w, h, ct, depth, seed):
    ch = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ct]
    top = (1 << depth) - 1
    rows = []
    for y in range(h):
        vals = [((x * 37 + y * 91 + c * 53 + seed * 17) * 2654435761 >> 7) % (top + 1) for x in range(w) for c in range(ch)]
        if depth == 16 or depth == 8:
            nb = depth // 8
            rows.append(b''.join(v.to_bytes(nb, 'big') for v in vals))
        else:
            bits = ''.join(format(v, '0%db' % depth) for v in vals)
            bits += '0' * (-len(bits) % 8)
            rows.append(bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)))
    return rows, max(1, ch * depth // 8)
def paeth(a, b, c):
    p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)
def filt(rows, bpp, choose):
    prev = bytes(len(rows[0])) if rows else b''
    data = b''
    for y, r in enumerate(rows):
        f = choose(y)
        o = bytearray()
        for i, v in enumerate(r):
            a = r[i - bpp] if i >= bpp else 0
            b = prev[i]; c = prev[i - bpp] if i >= bpp else 0
            pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][f]
            o.append((v - pred) & 255)
        data += bytes([f]) + bytes(o)
        prev = r
    return data
def png(name, w, h, ct, depth, kind='good', seed=0, trns=None, plte=None, pre=b'', tail=b'', split=0, level=6,
        wbits=15, choose=lambda y: y % 5, mangle=None, raw=None, end=True):
    rows, bpp = samples(w, h, ct, depth, seed)
    data = raw if raw is not None else filt(rows, bpp, choose)
    co = zlib.compressobj(level, zlib.DEFLATED, wbits)
    z = co.compress(data) + co.flush()
    if mangle: z = mangle(z)
    f = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ct, 0, 0, 0)) + pre
    if ct == 3:
        n = plte if plte is not None else 1 << depth
        f += chunk(b'PLTE', bytes((i * 71 + k * 29) % 256 for i in range(n) for k in range(3)))
    if trns is not None: f += chunk(b'tRNS', trns)
    parts = [z[i:i + split] for i in range(0, len(z), split)] if split else [z]
    for p in parts: f += chunk(b'IDAT', p)
    f += tail
    if end: f += chunk(b'IEND', b'')
    open(os.path.join(out, name), 'wb').write(f)
    names.append(name + ' ' + kind)
for ct, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)), (4, (8, 16)), (6, (8, 16))):
    for d in depths:
        for w, h in ((1, 1), (7, 5), (33, 17), (301, 9)):
            png('t%d_%d_%dx%d.png' % (ct, d, w, h), w, h, ct, d, seed=w)
        png('t%d_%d_split.png' % (ct, d), 45, 30, ct, d, split=97, seed=3)
        png('t%d_%d_stored.png' % (ct, d), 45, 30, ct, d, level=0, seed=4)
        for f in range(5):
            png('t%d_%d_filter%d.png' % (ct, d, f), 40, 12, ct, d, seed=f, choose=lambda y, f=f: f)
# Transparency: a grey or colour key (in range, out of range for the depth), palette alpha
# shorter than the palette, and indices past a short palette.
for d in (1, 2, 4, 8, 16):
    top = (1 << d) - 1
    png('trns_grey%d.png' % d, 37, 11, 0, d, trns=struct.pack('>H', 1 % (top + 1)))
    png('trns_grey%d_high.png' % d, 37, 11, 0, d, kind='any', trns=struct.pack('>H', (top + 1) | 1 if d < 16 else 65535))
for d in (8, 16):
    rows, _ = samples(37, 11, 2, d, 0)
    key = rows[3][:3 * d // 8]
    keyv = [int.from_bytes(key[i * d // 8:(i + 1) * d // 8], 'big') for i in range(3)]
    png('trns_rgb%d.png' % d, 37, 11, 2, d, trns=struct.pack('>HHH', *keyv))
    png('trns_rgb%d_wide.png' % d, 37, 11, 2, d, kind='any', trns=struct.pack('>HHH', keyv[0] | 0x100, keyv[1], keyv[2]))
for d in (1, 2, 4, 8):
    n = 1 << d
    png('trns_pal%d.png' % d, 37, 11, 3, d, trns=bytes((i * 97) % 256 for i in range(max(1, n // 2))))
    png('pal%d_short.png' % d, 37, 11, 3, d, kind='any', plte=max(1, n // 2))
    png('pal%d_short_trns.png' % d, 37, 11, 3, d, kind='any', plte=max(1, n // 2), trns=b'\x10')
# Header chunks that libpng reads and the pixels ignore, and chunks after the image data.
gama = chunk(b'gAMA', struct.pack('>I', 70000))
png('gama_rgb8.png', 50, 20, 2, 8, pre=gama)
png('gama_srgb_rgba16.png', 50, 20, 6, 16, pre=gama + chunk(b'sRGB', b'\x00'))
png('tail_text.png', 50, 20, 2, 8, tail=chunk(b'tEXt', b'Comment\x00after the pixels'))
png('tail_unknown_ancillary.png', 50, 20, 2, 8, tail=chunk(b'prVt', b'12345'))
png('tail_unknown_critical.png', 50, 20, 2, 8, kind='any', tail=chunk(b'ABCD', b'12345'))
png('tail_plte.png', 50, 20, 2, 8, kind='any', tail=chunk(b'PLTE', b'\x00\x00\x00'))
png('tail_ihdr.png', 50, 20, 2, 8, kind='any', tail=chunk(b'IHDR', struct.pack('>IIBBBBB', 50, 20, 8, 2, 0, 0, 0)))
png('tail_bad_crc_ancillary.png', 50, 20, 2, 8, kind='any', tail=chunk(b'tEXt', b'a\x00b', crc=1))
png('tail_bad_crc_critical.png', 50, 20, 2, 8, kind='any', tail=chunk(b'ABCD', b'a', crc=1))
png('tail_idat_again.png', 50, 20, 2, 8, kind='any', tail=chunk(b'tEXt', b'a\x00b') + chunk(b'IDAT', b'\x00\x01'))
png('tail_empty_idat.png', 50, 20, 2, 8, kind='any', tail=chunk(b'IDAT', b''))
png('tail_bad_name.png', 50, 20, 2, 8, kind='any', tail=chunk(b'a1b2', b''))
png('no_iend.png', 50, 20, 2, 8, kind='any', end=False)
png('iend_with_data.png', 50, 20, 2, 8, kind='any', end=False, tail=chunk(b'IEND', b'xy'))
# Streams that do not fit their rows, or are damaged.
png('stream_short.png', 50, 20, 2, 8, kind='any', raw=filt(samples(50, 20, 2, 8, 0)[0], 3, lambda y: 1)[:-30])
png('stream_long.png', 50, 20, 2, 8, kind='any', raw=filt(samples(50, 20, 2, 8, 0)[0], 3, lambda y: 1) + b'\x00' * 90)
png('stream_extra_bytes.png', 50, 20, 2, 8, kind='any', mangle=lambda z: z + b'\x00\x00\x00')
png('stream_bad_adler.png', 50, 20, 2, 8, kind='any', mangle=lambda z: z[:-1] + bytes([z[-1] ^ 1]))
png('stream_cut.png', 50, 20, 2, 8, kind='any', mangle=lambda z: z[:-6])
png('stream_bad_header.png', 50, 20, 2, 8, kind='any', mangle=lambda z: bytes([0x79]) + z[1:])
png('stream_flipped.png', 50, 20, 2, 8, kind='any', mangle=lambda z: z[:20] + bytes([z[20] ^ 0x55]) + z[21:])
png('stream_small_window.png', 300, 40, 2, 8, kind='any', wbits=9, level=9)
png('stream_small_window_fits.png', 20, 8, 0, 8, wbits=9, level=9)
png('filter_bad.png', 50, 20, 2, 8, kind='any', raw=b''.join(bytes([5 if y == 7 else 0]) + r for y, r in enumerate(samples(50, 20, 2, 8, 0)[0])))
png('idat_bad_crc.png', 50, 20, 2, 8, kind='any', split=50, mangle=None)
b = open(os.path.join(out, 'idat_bad_crc.png'), 'rb').read()
at = b.index(b'IDAT', 40)
b = b[:at + 4 + 50] + bytes([b[at + 4 + 50] ^ 1]) + b[at + 4 + 51:]
open(os.path.join(out, 'idat_bad_crc.png'), 'wb').write(b)
open(sys.argv[2], 'w').write('\n'.join(names) + '\n')
)PY";

// The outcome of one read: whether the reader accepted the file, plus the parameters and bitmap it
// filled in. Each road gets its own TRead, so nothing from one read can leak into the other.
struct TRead {
  bool ok = false;
  TIOParams params;
  TIEBitmap bmp;
};

// The request points at the caller's bytes and at got's own params and bitmap. whole picks
// ReadPNG; otherwise the row-by-row road runs on the identical request.
void ReadBy(bool whole, const Bytes& file, TRead& got) {
  TReadRequest request{file.data(), file.size(), &got.params, &got.bmp, false};
  got.ok = whole ? pictavo::io::ReadPNG(request) : pictavo::io::ReadPNGRowByRow(request);
}

// The bytes of a row that carry pixels; in a one-bit row the bits past the last pixel do not.
Bytes RowPixels(const TIEBitmap& bmp, int y) {
  // The width times bits per pixel is worked out in size_t, so a wide row cannot overflow int.
  // Only (bits + 7) / 8 bytes are copied, which leaves any row padding out of the comparison.
  const std::size_t bits = static_cast<std::size_t>(bmp.Width()) * static_cast<std::size_t>(bmp.BitsPerPixel());
  Bytes row(bmp.RowAddress(y), bmp.RowAddress(y) + (bits + 7) / 8);
  // Clears the bits past the last pixel, since the two roads may leave them different. Example:
  // 301 one-bit pixels give 38 bytes and 301 % 8 = 5. 0xFF00 >> 5 is 0x7F8, whose low byte 0xF8
  // keeps the top five bits.
  if (bits % 8 != 0) row.back() = static_cast<std::uint8_t>(row.back() & (0xFF00 >> (bits % 8)));
  return row;
}

// Both roads must agree on whether the file opens. If they do, the size, pixel format, Kind and
// HasAlpha parameters, every row, the alpha channel and the palette must match too. The ASSERTs
// here return only from this helper, so the caller's loop goes on to the next file.
void ExpectSamePicture(const TRead& a, const TRead& b, const std::string& what) {
  ASSERT_EQ(a.ok, b.ok) << what;
  // Two refusals count as agreement, and there is no picture to compare.
  if (!a.ok) return;
  ASSERT_EQ(a.bmp.Width(), b.bmp.Width()) << what;
  ASSERT_EQ(a.bmp.Height(), b.bmp.Height()) << what;
  ASSERT_EQ(a.bmp.PixelFormat(), b.bmp.PixelFormat()) << what;
  EXPECT_EQ(a.params.Kind, b.params.Kind) << what;
  EXPECT_EQ(a.params.HasAlpha, b.params.HasAlpha) << what;
  // Rows go through RowPixels, so only bytes that carry pixels take part in the comparison.
  for (int y = 0; y < a.bmp.Height(); ++y) ASSERT_EQ(RowPixels(a.bmp, y), RowPixels(b.bmp, y)) << what << " row " << y;
  ASSERT_EQ(a.bmp.HasAlpha(), b.bmp.HasAlpha()) << what;
  if (a.bmp.HasAlpha()) {
    EXPECT_EQ(a.bmp.AlphaChannelIfAny()->Full(), b.bmp.AlphaChannelIfAny()->Full()) << what;
    for (int y = 0; y < a.bmp.Height(); ++y)
      ASSERT_EQ(RowPixels(*a.bmp.AlphaChannelIfAny(), y), RowPixels(*b.bmp.AlphaChannelIfAny(), y)) << what << " alpha row " << y;
  }
  // All 256 entries are compared, including those past a short palette, so both roads must fill
  // unused entries the same way.
  if (a.bmp.PixelFormat() == ie8p) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(a.bmp.PaletteEntry(i), b.bmp.PaletteEntry(i)) << what << " entry " << i;
  }
}

// ImageMagick's decoding as red, green, blue and alpha, against ours: 16-bit files at 16 bits,
// reduced as libpng reduces them where we keep 8 bits, the others at 8 bits.
void ExpectAsImageMagickReadsIt(const std::string& path, const TRead& ours, const std::string& what) {
  // The const_cast only lets the accessors below be called; the code here only reads through it.
  TIEBitmap& bmp = const_cast<TIEBitmap&>(ours.bmp);
  // wide means we kept 16-bit samples. sixteen means the file had 16 bits per sample. When sixteen
  // is true and wide is false, we reduced the samples to 8 bits, and ImageMagick's 16-bit values
  // must be reduced to match.
  const bool wide = bmp.PixelFormat() == ieRGB48 || bmp.PixelFormat() == ieGray16;
  const bool sixteen = ours.params.BitsPerSample == 16;
  const std::string raw = path + ".rgba";
  // ImageMagick writes raw RGBA: four samples per pixel whatever the colour type, most significant
  // byte first when 16 bits.
  ASSERT_TRUE(RunQuietly("convert " + path + " -depth " + (sixteen ? "16" : "8") + " -endian MSB rgba:" + raw)) << what;
  const Bytes im = ReadFile(raw);
  const int w = bmp.Width(), h = bmp.Height();
  const std::size_t sample = sixteen ? 2 : 1;
  // Four samples per pixel, one or two bytes each. Example: a 7x5 picture at 16 bits must give 7 *
  // 5 * 4 * 2 = 280 bytes.
  ASSERT_EQ(im.size(), static_cast<std::size_t>(w) * h * 4 * sample) << what;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = im.data() + (static_cast<std::size_t>(y) * w + x) * 4 * sample;
      auto at = [&](int c) {
        if (!sixteen) return static_cast<int>(p[c]);
        const int v = (p[2 * c] << 8) | p[2 * c + 1];
        // (v * 255 + 32895) >> 16 rounds v / 257 to the nearest integer. Example: 65535 gives 255,
        // 129 gives 1 and 128 gives 0.
        return wide ? v : (v * 255 + 32895) >> 16;
      };
      int r, g, b;
      const std::uint8_t* row = bmp.RowAddress(y);
      // Turns each of our formats into red, green and blue. A set bit in a one-bit picture is
      // white, and palette indices are looked up.
      switch (bmp.PixelFormat()) {
        case ieRGB48: {
          const auto* s = reinterpret_cast<const std::uint16_t*>(row) + 3 * x;
          r = s[0], g = s[1], b = s[2];
          break;
        }
        case ieGray16: r = g = b = reinterpret_cast<const std::uint16_t*>(row)[x]; break;
        case ie1g: r = g = b = bmp.BitPixel(x, y) ? 255 : 0; break;
        case ie8g: r = g = b = row[x]; break;
        case ie8p: {
          const TColorBGR c = bmp.PaletteEntry(row[x]);
          r = c.r, g = c.g, b = c.b;
          break;
        }
        // Every other format is taken as three bytes per pixel in blue, green, red order.
        default: b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2]; break;
      }
      // With no alpha channel, ImageMagick reports fully opaque: 65535 at 16 bits, 255 at 8.
      const int a = bmp.HasAlpha() ? bmp.AlphaChannelIfAny()->RowAddress(y)[x] : wide ? 65535 : 255;
      ASSERT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{at(0), at(1), at(2), at(3)}))
          << what << " at " << x << "," << y;
    }
}

// Adds nothing to ReaderTest; it only gives these tests their own name.
class PngRoads : public ReaderTest {};

TEST_F(PngRoads, BothRoadsGiveTheSamePictureOrTheSameRefusalOnEveryFixture) {
  // The fixtures come from the Python writer, so without python3 the test fails rather than
  // skipping.
  ASSERT_TRUE(ToolPresent("python3"));
  // The length comes from char_traits, so the terminating NUL is not written into the script.
  WriteFile(Path("writer.py"), Bytes(kWriter, kWriter + std::char_traits<char>::length(kWriter)));
  // The writer takes the output folder and the list file as its two arguments.
  ASSERT_TRUE(RunQuietly("python3 " + Path("writer.py") + " " + dir_.path().toStdString() + " " + Path("list.txt")));
  // The list file is read twice, once for its bytes and once for its size, to build a stream that
  // getline can walk.
  std::istringstream list(std::string(reinterpret_cast<const char*>(ReadFile(Path("list.txt")).data()),
                                      ReadFile(Path("list.txt")).size()));
  // ImageMagick's own files: its choices of filter, chunk size and compression.
  const std::string plasma = "convert -size 123x77 -seed 5 plasma:fractal ";
  // Every ImageMagick fixture is the same 123x77 plasma picture with seed 5; only the output
  // options differ.
  const struct {
    const char* name;
    std::string options;
  } magick[] = {
      {"im_rgb.png", "png24:"},
      {"im_rgba.png", "-alpha set -channel A -fx 'i/w' +channel png32:"},
      {"im_rgb16.png", "-depth 16 png48:"},
      {"im_rgba16.png", "-alpha set -channel A -fx 'j/h' +channel -depth 16 png64:"},
      {"im_grey.png", "-colorspace gray -define png:color-type=0 -define png:bit-depth=8 png:"},
      {"im_grey16.png", "-colorspace gray -depth 16 -define png:color-type=0 png:"},
      {"im_palette.png", "-colors 40 png8:"},
      {"im_palette_trns.png", "-colors 40 -transparent '#000000' -fuzz 30% png8:"},
      {"im_level1.png", "-quality 10 png24:"},
      {"im_level9.png", "-quality 95 png24:"},
      {"im_interlaced.png", "-interlace PNG png24:"},
  };
  // Each list line holds a name and a kind separated by one space. good is true only when the kind
  // is exactly "good", so "any" lines are only checked for agreement. The writer ends the list
  // with a newline, and the empty line that follows is skipped.
  std::vector<std::pair<std::string, bool>> files;
  std::string line;
  while (std::getline(list, line))
    if (!line.empty()) files.emplace_back(line.substr(0, line.find(' ')), line.substr(line.find(' ') + 1) == "good");
  // 15 colour type and depth pairs times 11 files each give 165 before the transparency and damage
  // fixtures. A shorter list means the writer stopped early.
  ASSERT_GT(files.size(), 150u);
  // ImageMagick's files are all counted as good, so each one must open and match ImageMagick's own
  // decoding.
  for (const auto& m : magick) {
    ASSERT_TRUE(RunQuietly(plasma + m.options + Path(m.name))) << m.name;
    files.emplace_back(m.name, true);
  }
  // These counts cover every file, so the thresholds at the end show that the set holds both
  // kinds.
  int opened = 0, refused = 0;
  for (const auto& [name, good] : files) {
    const Bytes file = ReadFile(Path(name));
    ASSERT_FALSE(file.empty()) << name;
    TRead whole, rows;
    ReadBy(true, file, whole);
    ReadBy(false, file, rows);
    // Agreement is checked on every file, good or not, before the good-only checks below.
    ExpectSamePicture(whole, rows, name);
    (whole.ok ? opened : refused)++;
    // Only good files must open and match ImageMagick. "any" files pass as long as the two roads
    // agree.
    if (good) {
      EXPECT_TRUE(whole.ok) << name;
      if (whole.ok) ExpectAsImageMagickReadsIt(Path(name), whole, name);
    }
  }
  // The damaged files are there to be refused, and most of the others to be read.
  EXPECT_GT(refused, 8);
  // More than 150 files opening shows that the readers do not simply refuse everything the roads
  // could agree on.
  EXPECT_GT(opened, 150);
}

// A picture of some size, read by both roads and in many chunks, with the filters that
// ImageMagick picks for a photo.
TEST_F(PngRoads, ALargePhotoReadsTheSameByBothRoads) {
  // An 8-bit RGB, an 8-bit RGBA and a 16-bit RGB version of one 1500x1001 plasma picture.
  for (const std::string options : {"png24:", "-alpha set -channel A -fx 'i/w' +channel png32:", "-depth 16 png48:"}) {
    // The same path is reused, so each pass overwrites the previous photo.
    const std::string file = Path("photo.png");
    ASSERT_TRUE(RunQuietly("convert -size 1500x1001 -seed 7 plasma:fractal " + options + file));
    const Bytes bytes = ReadFile(file);
    TRead whole, rows;
    ReadBy(true, bytes, whole);
    ReadBy(false, bytes, rows);
    // The photo must open before the comparison, since two refusals would otherwise count as
    // agreement.
    ASSERT_TRUE(whole.ok) << options;
    ExpectSamePicture(whole, rows, options);
  }
}

}  // namespace
