// The neural-network colour quantizer (after Dekker's NeuQuant) with a chosen number of
// neurons.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "iebitmap.h"

class NeuQuantNet {
 public:
  explicit NeuQuantNet(int netsize);
  // Trains on an ie24RGB picture, sampling every samplefac-th pixel on average.
  void Learn(const TIEBitmap& picture, int samplefac);
  // Ends training: channels to 0..255, palette entries written, search index built.
  void Finish(TColorBGR* palette);
  // The palette index of the nearest neuron (city-block distance) for a colour of bytes;
  // of equally near neurons, the one the published walk outward from the green index meets
  // first. Not const: the candidates of a cell are gathered on its first use.
  int Search(int b, int g, int r);
  // That walk itself, neuron by neuron: what Search must agree with.
  int SearchByWalk(int b, int g, int r) const;
  int Size() const { return netsize_; }

 private:
  int Contest(int b, int g, int r);
  void AlterSingle(int alpha, int i, int b, int g, int r);
  void AlterNeighbours(int rad, int i, int b, int g, int r);
  void FillRadPower(int rad, int alpha);
  void GatherCell(int cell);

  int netsize_;
  // Neuron i: nb_[i], ng_[i], nr_[i] (value x 16 while learning) and its palette index.
  std::vector<int> nb_, ng_, nr_, index_;
  std::vector<int> freq_, bias_;
  std::vector<int> radpower_;
  std::vector<int> dist_, biasdist_;  // scratch of the contest
  std::array<int, 256> netindex_{};

  // The colour cube in cells of kCellWidth^3 colours, each with the neurons that can be
  // nearest to some colour inside it: channels and place in green order in 16-bit columns,
  // each cell's run padded to a multiple of kLanes with neurons far from every colour.
  static constexpr int kCellShift = 3;
  static constexpr int kCellWidth = 1 << kCellShift;
  static constexpr int kCellSide = 256 >> kCellShift;
  static constexpr int kLanes = 8;
  static constexpr int kMaxCellNet = 16383;  // twice a place in green order fits 16 bits
  static constexpr std::uint32_t kNotGathered = 0xFFFFFFFFu;
  std::vector<std::int16_t> cb_, cg_, cr_, cpos_;
  std::vector<std::uint32_t> cellStart_, cellCount_;
  std::vector<int> least_;  // scratch of GatherCell
};
