// The neural-network colour quantizer (after Dekker's NeuQuant) with a chosen number of
// neurons.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/iebitmap.h"

class NeuQuantNet {
 public:
  explicit NeuQuantNet(int netsize);
  // Trains on an ie24RGB picture, sampling every samplefac-th pixel on average.
  void Learn(const TIEBitmap& picture, int samplefac);
  // Ends training: channels to 0..255, palette entries written, search index built.
  void Finish(TColorBGR* palette);
  // The palette index of the nearest neuron (city-block distance).
  int Search(int b, int g, int r) const;
  int Size() const { return netsize_; }

 private:
  int Contest(int b, int g, int r);
  void AlterSingle(int alpha, int i, int b, int g, int r);
  void AlterNeighbours(int rad, int i, int b, int g, int r);
  void FillRadPower(int rad, int alpha);

  int netsize_;
  // Neuron i: nb_[i], ng_[i], nr_[i] (value x 16 while learning) and its palette index.
  std::vector<int> nb_, ng_, nr_, index_;
  std::vector<int> freq_, bias_;
  std::vector<int> radpower_;
  std::vector<int> dist_, biasdist_;  // scratch of the contest
  std::array<int, 256> netindex_{};
};
