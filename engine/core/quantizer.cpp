/*
 * Builds a palette of at most n colours for a bitmap and maps colours to its indexes. The
 * constructor picks one way of building it. A 24-bit source that is not all grey gets its exact
 * colours when it has no more than n of them, and otherwise a NeuQuant or box palette, as the
 * global settings choose. Grey sources get an even ramp, and ie8p sources reuse their own palette.
 * Other kinds are first copied to 24 bits. ColorIndex dispatches on the kind chosen, and
 * ColorIndexOrNearest falls back to a search over the used entries kept at construction.
 */
#include "quantizer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "detail/boxquant.h"
#include "detail/colorhash.h"
#include "globalsettings.h"
#include "neuquant.h"
#include "rowprogress.h"
#include "rowcolors.h"

namespace {

// The distinct colours of an ie24RGB source in order of first appearance, entered in hash;
// -1 as soon as an (n + 1)-th colour turns up. The palette is not touched.
int CollectColors(const TIEBitmap& source, int n, TColorIndexHash& hash, std::vector<TColorBGR>& found) {
  // Reset before the checks, so a refused source leaves hash and found empty.
  hash.Reset();
  found.clear();
  if (source.PixelFormat() != ie24RGB || source.IsEmpty() || n < 0) return -1;
  const int w = source.Width(), h = source.Height();
  for (int y = 0; y < h; ++y) {
    const TColorBGR* row = source.Row<TColorBGR>(y);
    TColorBGR last{};
    bool haveLast = false;
    for (int x = 0; x < w; ++x) {
      const TColorBGR c = row[x];
      // Runs of one colour are common; they need no hash look-up.
      if (haveLast && c == last) continue;
      last = c;
      haveLast = true;
      if (hash.Find(c) >= 0) continue;
      // Checked before inserting, so at most n colours are entered: with n = 2, the third distinct
      // colour returns -1.
      if (hash.Count() >= n) return -1;
      hash.Insert(c, hash.Count());
      found.push_back(c);
    }
  }
  return hash.Count();
}

void ClearPalette(std::vector<TColorBGR>& palette, int n) {
  // The palette grows to n but never shrinks, and every entry is zeroed, those past n included.
  if (n > 0 && palette.size() < static_cast<std::size_t>(n)) palette.resize(static_cast<std::size_t>(n));
  std::fill(palette.begin(), palette.end(), TColorBGR{0, 0, 0});
}

bool IsGreyKind(TIEPixelKind k) { return k == ie1g || k == ie8g || k == ieGray16 || k == ie32f; }

bool AllPixelsGrey(const TIEBitmap& bmp) {
  const int w = bmp.Width(), h = bmp.Height();
  for (int y = 0; y < h; ++y) {
    const TColorBGR* row = bmp.Row<TColorBGR>(y);
    for (int x = 0; x < w; ++x)
      if (row[x].r != row[x].g || row[x].g != row[x].b) return false;
  }
  return true;
}

int CityBlock(TColorBGR a, TColorBGR b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

}  // namespace

int ChooseQuantizerMethod(int setting, int n) {
  // Automatic picks NeuQuant (0) for 128 colours or more and box (1) below that; any setting but 1
  // gives 0.
  if (setting == -1) return n >= 128 ? 0 : 1;
  return setting == 1 ? 1 : 0;
}

int NeuQuantSamplingFactor(int quality, std::int64_t pixels) {
  if (quality != -1) {
    // Qualities outside 0..100 are held there, so the factor stays 1..30.
    const int q = ClampInt(quality, 0, 100);
    // q = 100 gives 0 + 1 = 1, q = 0 gives 29 + 1 = 30, and q = 50 gives Trunc(14.5) + 1 = 15.
    return TruncToInt((100 - q) / 100.0L * 29) + 1;
  }
  if (pixels < 2000) return 1;
  // 2000 pixels give 2, and 150000 give 13 + 2 = 15; the factor is capped at 30.
  return ClampInt(RoundToInt(static_cast<long double>(pixels - 2000) * 13 / 148000 + 2), 1, 30);
}

bool ExactPalette(const TIEBitmap& source, int n, std::vector<TColorBGR>& palette) {
  TColorIndexHash hash;
  std::vector<TColorBGR> found;
  const int count = CollectColors(source, n, hash, found);
  ClearPalette(palette, n);
  if (count < 0) return false;
  // found holds at most n colours and the palette at least n entries, so the copy fits.
  std::copy(found.begin(), found.end(), palette.begin());
  return true;
}

struct TIEQuantizer::Impl {
  TIEQuantizerKind kind = TIEQuantizerKind::None;
  bool grey = false;
  int n = 0;
  int used = 0;
  int sampling = 0;
  std::unique_ptr<NeuQuantNet> net;
  std::unique_ptr<BoxQuantizer> box;
  TColorIndexHash hash;            // exact palette, or the source palette's first indexes
  std::vector<TColorBGR> entries;  // the used palette entries, for the nearest-colour fallback
};

TIEQuantizer::TIEQuantizer(const TIEBitmap& source, std::vector<TColorBGR>& palette, int n)
    : impl_(std::make_unique<Impl>()) {
  Impl& q = *impl_;
  q.n = n;
  ClearPalette(palette, n);
  // Leaves kind None and used 0, so ColorIndexOrNearest returns -1.
  if (source.IsEmpty() || n < 1) return;

  // Other colour kinds are quantized from a 24-bit copy, so they get a palette too.
  const TIEBitmap* src = &source;
  std::unique_ptr<TIEBitmap> copy;
  const TIEPixelKind kind = source.PixelFormat();
  if (kind != ie24RGB && kind != ie8p && !IsGreyKind(kind)) {
    copy = std::make_unique<TIEBitmap>(source);
    copy->SetPixelFormat(ie24RGB);
    // A conversion that fails leaves the quantizer with kind None.
    if (copy->PixelFormat() != ie24RGB) return;
    src = copy.get();
  }

  if (src->PixelFormat() == ie8p) {
    q.grey = true;
    // All 256 entries are checked whatever n is.
    for (int i = 0; i < 256; ++i) {
      const TColorBGR c = src->PaletteEntry(i);
      if (c.r != c.g || c.g != c.b) q.grey = false;
    }
  } else {
    // A 24-bit picture whose every pixel has r = g = b also counts as grey and takes the ramp.
    q.grey = IsGreyKind(src->PixelFormat()) || AllPixelsGrey(*src);
  }

  if (src->PixelFormat() == ie24RGB && !q.grey) {
    std::vector<TColorBGR> found;
    const int count = CollectColors(*src, n, q.hash, found);
    if (count >= 0) {
      std::copy(found.begin(), found.end(), palette.begin());
      q.kind = TIEQuantizerKind::ExactPalette;
      q.used = count;
    } else if (ChooseQuantizerMethod(GlobalSettings().QuantizerMethod, n) == 0) {
      q.sampling = NeuQuantSamplingFactor(GlobalSettings().QuantizerQuality,
                                          std::int64_t(src->Width()) * src->Height());
      q.net = std::make_unique<NeuQuantNet>(n);
      q.net->Learn(*src, q.sampling);
      q.net->Finish(palette.data());
      q.kind = TIEQuantizerKind::NeuQuant;
      q.used = n;
    } else {
      q.box = std::make_unique<BoxQuantizer>(*src, n);
      q.box->WritePalette(palette.data());
      q.kind = TIEQuantizerKind::Box;
      // A box quantizer may fill fewer than n entries.
      q.used = q.box->BoxCount();
    }
  } else if (src->PixelFormat() != ie8p) {
    for (int i = 0; i < n; ++i) {
      // For n = 4 the levels are 0, 64, 128 and 192.
      const std::uint8_t v = static_cast<std::uint8_t>(TruncToInt(256.0L / n * i));
      palette[static_cast<std::size_t>(i)] = TColorBGR{v, v, v};
    }
    q.kind = TIEQuantizerKind::GreyRamp;
    q.used = n;
  } else {
    // At most 256 source entries are copied; entries past them stay zero.
    q.used = IntMin(n, 256);
    q.hash.Reset();
    for (int i = 0; i < q.used; ++i) {
      palette[static_cast<std::size_t>(i)] = src->PaletteEntry(i);
      q.hash.Insert(palette[static_cast<std::size_t>(i)], i);  // keeps the first index of a colour
    }
    q.kind = TIEQuantizerKind::SourcePalette;
  }
  // Taken after the palette is filled, so the nearest-colour search sees only the used entries.
  q.entries.assign(palette.begin(), palette.begin() + q.used);
}

TIEQuantizer::~TIEQuantizer() = default;

int TIEQuantizer::ColorIndex(TColorBGR c) {
  Impl& q = *impl_;
  switch (q.kind) {
    case TIEQuantizerKind::ExactPalette: return q.hash.Find(c);
    case TIEQuantizerKind::NeuQuant: return q.net->Search(c.b, c.g, c.r);
    case TIEQuantizerKind::Box: return q.box->Index(c);
    case TIEQuantizerKind::SourcePalette: {
      const int i = q.hash.Find(c);
      // Not found gives used, which IsValidIndex rejects.
      return i < 0 ? q.used : i;
    }
    // Only red is read: with n = 4, r = 200 gives 800 / 256 = 3.
    case TIEQuantizerKind::GreyRamp: return static_cast<int>(std::int64_t(c.r) * q.n / 256);
    default: return 0;
  }
}

int TIEQuantizer::ColorIndexOrNearest(TColorBGR c) {
  const int i = ColorIndex(c);
  // A found index is returned as it is; otherwise the used entries are scanned, and the strict <
  // keeps the first of equal distances.
  if (IsValidIndex(i)) return i;
  int best = -1, bestd = INT_MAX;
  for (std::size_t k = 0; k < impl_->entries.size(); ++k) {
    const int d = CityBlock(impl_->entries[k], c);
    if (d < bestd) {
      bestd = d;
      best = static_cast<int>(k);
    }
  }
  // Stays -1 when no entry is used.
  return best;
}

int TIEQuantizer::UsedCount() const { return impl_->used; }
TIEQuantizerKind TIEQuantizer::Kind() const { return impl_->kind; }
bool TIEQuantizer::IsGrey() const { return impl_->grey; }
int TIEQuantizer::SamplingFactor() const { return impl_->sampling; }
