// The palette builder, the black-and-white reductions and the picture statistics they use.
// They live with the bitmap because changing a picture's kind needs them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dither.h"
#include "core/iebitmap.h"

// How a quantizer found its palette.
enum class TIEQuantizerKind : std::uint8_t {
  None,           // nothing to map (no colours asked, or no pixels)
  ExactPalette,   // the source's own colours
  GreyRamp,       // a grey source: evenly spaced grey levels
  SourcePalette,  // an ie8p source: its own palette
  NeuQuant,       // the neural-network quantizer
  Box,            // the variance-splitting box quantizer
};

// Builds a palette of at most n colours for a source and maps colours to it. Usage for a
// palette writer: construct once over the 24-bit picture, write the first UsedCount()
// entries of the palette, then map each pixel with ColorIndex (or ColorIndexOrNearest for
// colours that need not come from the source). The palette is resized to at least n entries;
// entries past UsedCount() are zero.
class TIEQuantizer {
 public:
  TIEQuantizer(const TIEBitmap& source, std::vector<TColorBGR>& palette, int n);
  ~TIEQuantizer();
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;

  // The palette index for c. Not found is -1 with an exact palette and UsedCount() for an
  // ie8p source; check with IsValidIndex before indexing the palette with it.
  int ColorIndex(TColorBGR c);
  // Like ColorIndex, but a colour that has no entry of its own gets the nearest used entry
  // (city-block distance, the first one on ties); -1 only when no entry is used.
  int ColorIndexOrNearest(TColorBGR c);
  bool IsValidIndex(int index) const { return index >= 0 && index < UsedCount(); }

  // Entries of the palette that carry colours (a box quantizer may use fewer than n).
  int UsedCount() const;
  TIEQuantizerKind Kind() const;
  bool IsGrey() const;
  // The NeuQuant sampling factor used, 0 for the other kinds.
  int SamplingFactor() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ie24RGB to ie1g in place (other kinds are left alone).
void OrderedToBlackWhite(TIEBitmap& bitmap, const TIEProgressRec& progress = {});
void ToBlackWhiteByAverage(TIEBitmap& bitmap, int threshold, const TIEProgressRec& progress = {});
// Fills an ie1g destination of the source's size from a source of any kind; threshold -1
// takes the grey of the picture's average colour, -2 the maximum-entropy threshold. A
// destination of another kind or size is reallocated first.
void ThresholdToBlackWhite(const TIEBitmap& source, TIEBitmap& dest, int threshold, const TIEProgressRec& progress = {});
void AverageColor(const TIEBitmap& bitmap, int& r, int& g, int& b);
void GreyHistogram(const TIEBitmap& bitmap, std::array<int, 256>& counts);  // saturates at INT_MAX
void GreyHistogram(const TIEBitmap& bitmap, std::array<std::int64_t, 256>& counts);
// The source's distinct colours in order of first appearance when there are at most n;
// false as soon as an (n + 1)-th turns up. The palette holds at least n entries afterwards,
// those past the colours found zero.
bool ExactPalette(const TIEBitmap& source, int n, std::vector<TColorBGR>& palette);

// The threshold of greatest entropy for a grey histogram; 0 when no level qualifies.
int MaxEntropyThreshold(const std::array<std::int64_t, 256>& histogram);
// The NeuQuant sampling factor for a quality setting (-1 automatic) and a pixel count.
int NeuQuantSamplingFactor(int quality, std::int64_t pixels);
// The step, in pixels, by which NeuQuant walks a picture of lengthcount bytes (3 a pixel).
int NeuQuantStep(std::int64_t lengthcount);
// The quantizer method for a setting (-1 automatic, 0 NeuQuant, 1 box) and a colour count:
// 0 NeuQuant, 1 box.
int ChooseQuantizerMethod(int setting, int n);
