// The colour-reduction operations of the processing component.
#include "proc/imageproc.h"
#include "quantize.h"

namespace {
// The reduction that both operations share; n >= 1025 leaves the pixels alone.
void Reduce(TIEBitmap& image, int n, std::vector<TColorBGR>* palette, std::uint8_t bwMethod, const TIEProgressRec& progress) {
  // Fewer than 3 colours means black and white: a bwMethod of 0 picks the ordered reduction, any
  // other value the average-based one with -1 as its second argument; a requested palette becomes
  // black then white.
  if (n < 3) {
    if (bwMethod == 0) OrderedToBlackWhite(image, progress);
    else ToBlackWhiteByAverage(image, -1, progress);
    if (palette) *palette = {TColorBGR{0, 0, 0}, TColorBGR{255, 255, 255}};
  } else if (n <= 1024) {
    ReduceColors(image, n, palette, progress);
  } else if (palette) {
    // Above 1024 the pixels stay as they are, and a requested palette is emptied so the caller
    // gets no stale entries.
    palette->clear();
  }
}
}  // namespace

// Records the caption "ConvertTo <n>" (n = 256 gives "ConvertTo 256") and reduces the ie24RGB
// image in place; no palette is asked for, so Reduce only changes pixels.
bool TImageProc::ConvertTo(int n, std::uint8_t bwMethod) {
  return RunDirect({ie24RGB}, ::UndoCaption(IECAP_ConvertTo, n),
                   [&](TIEBitmap& image, const TIEProgressRec& progress) { Reduce(image, n, nullptr, bwMethod, progress); });
}

bool TImageProc::ConvertToPalette(int n, std::vector<TColorBGR>& palette, std::uint8_t bwMethod) {
  // A count of 0 is refused before any work; a negative count still reaches Reduce and takes the
  // black-and-white branch.
  if (n == 0) return false;
  return RunDirect({ie24RGB}, ::UndoCaption(IECAP_ConvertToPalette),
                   [&](TIEBitmap& image, const TIEProgressRec& progress) { Reduce(image, n, &palette, bwMethod, progress); });
}
