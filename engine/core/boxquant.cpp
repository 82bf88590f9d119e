/*
 * Reduces a 24-bit picture to at most kMaxBoxes colours by splitting boxes of a 32×32×32 cube of
 * 5-bit channel buckets. The constructor counts pixels into cube_ and keeps splitting the box of
 * largest variance. Split tries CandidateSplit on each axis, then uses Recount and ComputeStats on
 * each half. At the end it fills table_ with the box index of every cell. WritePalette turns each
 * box's mean into a colour, so table_ index i and palette entry i name the same box.
 */
#include "detail/boxquant.h"

namespace {
// The score of an axis whose candidate split failed; a winning score this high fails too.
constexpr double kFailedScore = 17523.6;
}  // namespace

BoxQuantizer::BoxQuantizer(const TIEBitmap& picture, int maxBoxes) : cube_(32768, 0), table_(32768, 0) {
  // Other formats, an empty picture or maxBoxes below 1 leave boxes_ empty and every table_ entry
  // 0.
  if (picture.PixelFormat() != ie24RGB || picture.IsEmpty() || maxBoxes < 1) return;
  if (maxBoxes > kMaxBoxes) maxBoxes = kMaxBoxes;
  const int w = picture.Width(), h = picture.Height();
  std::int64_t* cube = cube_.data();
  for (int y = 0; y < h; ++y) {
    const TColorBGR* row = picture.Row<TColorBGR>(y);
    for (int x = 0; x < w; ++x) ++cube[Cell(row[x])];
  }
  // The shared denominator of every box's variance, so variances of different boxes compare
  // directly.
  pixels_ = std::int64_t(w) * h;

  Box first;
  Recount(first);
  ComputeStats(first);
  boxes_.reserve(static_cast<std::size_t>(maxBoxes));
  boxes_.push_back(first);
  // Each pass splits the box of largest variance; once every variance is 0, chosen stays −1 and
  // the list ends short of maxBoxes.
  while (BoxCount() < maxBoxes) {
    int chosen = -1;
    double best = 0;
    for (int i = 0; i < BoxCount(); ++i)
      if (boxes_[static_cast<std::size_t>(i)].variance > best) {
        best = boxes_[static_cast<std::size_t>(i)].variance;
        chosen = i;
      }
    if (chosen < 0) break;
    Box a, b;
    if (!Split(boxes_[static_cast<std::size_t>(chosen)], a, b)) {
      // A box that cannot be split gets variance 0, so the next pass picks another one.
      boxes_[static_cast<std::size_t>(chosen)].variance = 0;
      continue;
    }
    // The lower half replaces the box and the upper half goes to the end, so each successful split
    // adds exactly one box.
    boxes_[static_cast<std::size_t>(chosen)] = a;
    boxes_.push_back(b);
  }

  // Boxes were trimmed to the buckets that hold their pixels, so cells outside every box keep
  // index 0.
  for (int i = 0; i < BoxCount(); ++i) {
    const Box& box = boxes_[static_cast<std::size_t>(i)];
    for (int r = box.lo[kRed]; r < box.hi[kRed]; ++r)
      for (int g = box.lo[kGreen]; g < box.hi[kGreen]; ++g)
        for (int b = box.lo[kBlue]; b < box.hi[kBlue]; ++b)
          table_[static_cast<std::size_t>((r << 10) | (g << 5) | b)] = static_cast<std::uint8_t>(i);
  }
}

void BoxQuantizer::Recount(Box& box) const {
  // Histograms are indexed by absolute bucket 0…31; only the box's range gets counts and the rest
  // stays 0.
  for (auto& hc : box.hist)
    for (auto& v : hc) v = 0;
  box.count = 0;
  const std::int64_t* cube = cube_.data();
  for (int r = box.lo[kRed]; r < box.hi[kRed]; ++r)
    for (int g = box.lo[kGreen]; g < box.hi[kGreen]; ++g) {
      const std::int64_t* line = cube + ((r << 10) | (g << 5));
      for (int b = box.lo[kBlue]; b < box.hi[kBlue]; ++b) {
        const std::int64_t v = line[b];
        box.hist[kRed][r] += v;
        box.hist[kGreen][g] += v;
        box.hist[kBlue][b] += v;
        box.count += v;
      }
    }
}

void BoxQuantizer::ComputeStats(Box& box) const {
  double total = 0;
  for (int ch = 0; ch < 3; ++ch) {
    std::int64_t sum = 0, sumsq = 0;
    for (int k = box.lo[ch]; k < box.hi[ch]; ++k) {
      sum += k * box.hist[ch][k];
      sumsq += std::int64_t(k) * k * box.hist[ch][k];
    }
    if (box.count == 0) {
      box.mean[ch] = 0;
      continue;
    }
    const double mu = static_cast<double>(sum) / static_cast<double>(box.count);
    box.mean[ch] = mu;
    // Sum of squared deviations as sumsq − μ²·count: red buckets 3 and 5 give sum 8, sumsq 34, μ
    // 4, and 34 − 32 = 2.
    total += static_cast<double>(sumsq) - mu * mu * static_cast<double>(box.count);
  }
  // Divided by all pixels rather than the box's own, so a large loose box outranks a small one.
  box.variance = box.count == 0 || pixels_ == 0 ? 0 : total / static_cast<double>(pixels_);
}

BoxQuantizer::Candidate BoxQuantizer::CandidateSplit(const Box& box, int axis) const {
  Candidate cand;
  const int lo = box.lo[axis], hi = box.hi[axis];
  // A single bucket on this axis cannot be split; cand.ok stays false.
  if (hi == lo + 1) return cand;
  const double mu = box.mean[axis];
  const std::int64_t* h = box.hist[axis];
  const std::int64_t c = box.count;
  // The scan covers split points from halfway between lo and the mean to halfway between the mean
  // and hi.
  const int a = RoundToInt((lo + mu) / 2);
  // Buckets at and past hi are empty, so the scan has ended before it would reach them.
  const int b = IntMin(RoundToInt((hi + mu) / 2), 31);
  std::int64_t c1 = 0;
  // c1 starts as the count below the scan, so inside the loop it is the count at or below bucket
  // k.
  for (int k = lo; k < a; ++k) c1 += h[k];
  double s = 0, best = -1.0;
  for (int k = a; k <= b; ++k) {
    c1 += h[k];
    // Stop once every pixel is on the lower side, which would leave the upper half empty and
    // divide by zero below.
    if (c1 == c) break;
    s += static_cast<double>(k * h[k]) / static_cast<double>(c);
    const double d = mu - s;
    // The score grows with the lower count over the upper and with the squared distance d; the
    // highest is kept, and splitAt k + 1 puts bucket k in the lower half.
    const double score = static_cast<double>(c1) / static_cast<double>(c - c1) * (d * d);
    if (score > best) {
      best = score;
      cand.ok = true;
      cand.score = score;
      cand.splitAt = k + 1;
      cand.c1 = c1;
    }
  }
  return cand;
}

bool BoxQuantizer::Split(const Box& box, Box& first, Box& second) const {
  if (box.variance == 0 || box.count == 0) return false;
  Candidate cands[3];
  int axis = 0;
  double bestScore = 0;
  for (int ch = 0; ch < 3; ++ch) {
    cands[ch] = CandidateSplit(box, ch);
    // Axes without a candidate score kFailedScore and the lowest score picks the axis, so when all
    // three fail the split is refused below.
    const double score = cands[ch].ok ? cands[ch].score : kFailedScore;
    if (ch == 0 || score < bestScore) {
      bestScore = score;
      axis = ch;
    }
  }
  if (bestScore >= kFailedScore) return false;
  const Candidate& cand = cands[axis];
  if (cand.c1 == 0 || box.count - cand.c1 == 0) return false;
  first = box;
  second = box;
  first.hi[axis] = cand.splitAt;
  second.lo[axis] = cand.splitAt;
  // Each half is recounted, its ranges shrunk to buckets holding pixels (at least one bucket
  // stays), and its mean and variance recomputed.
  for (Box* half : {&first, &second}) {
    Recount(*half);
    for (int ch = 0; ch < 3; ++ch) {
      int l = half->lo[ch], u = half->hi[ch] - 1;
      while (l < u && half->hist[ch][l] == 0) ++l;
      while (u > l && half->hist[ch][u] == 0) --u;
      half->lo[ch] = l;
      half->hi[ch] = u + 1;
    }
    ComputeStats(*half);
  }
  return true;
}

void BoxQuantizer::WritePalette(TColorBGR* palette) const {
  for (int i = 0; i < BoxCount(); ++i) {
    const Box& box = boxes_[static_cast<std::size_t>(i)];
    // Means are in 5-bit buckets and times 8 gives bytes, so a mean of 31 becomes 248; palette
    // must hold BoxCount() entries.
    palette[i] = TColorBGR{static_cast<std::uint8_t>(RoundToInt(box.mean[kBlue]) * 8),
                           static_cast<std::uint8_t>(RoundToInt(box.mean[kGreen]) * 8),
                           static_cast<std::uint8_t>(RoundToInt(box.mean[kRed]) * 8)};
  }
}
