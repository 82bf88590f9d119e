// The effect strips at the sizes a camera gives: each of the fourteen strips built from a
// 6000 × 4000 picture (the budget is 0.3 s a strip), and each family's strongest cell
// applied to the full picture, tile 10 included (reached without its 7.2 GB canvas).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include "core/bandpool.h"
#include "strip/stripsteps.h"
#include "resample/resample.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kThumbHeight = 90;

const TIEBitmap& Camera() {
  static std::unique_ptr<TIEBitmap> picture = [] {
    auto b = std::make_unique<TIEBitmap>(kWidth, kHeight, ie24RGB);
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* row = b->RowAddress(y);
      for (int x = 0; x < kWidth; ++x) {
        row[3 * x] = static_cast<std::uint8_t>(x * 7 + y);
        row[3 * x + 1] = static_cast<std::uint8_t>((x ^ y) * 3);
        row[3 * x + 2] = static_cast<std::uint8_t>(((x / 40 + y / 40) & 1) ? 210 : 30);
      }
    }
    return b;
  }();
  return *picture;
}

// The cell size rule the strip keeps a bitmap by: the largest with its aspect.
void FitSize(int w, int h, int tw, int th, int& cw, int& ch) {
  const long long W = w, H = h, TW = tw, TH = th;
  auto round = [](long long n, long long d) {
    long long q = n / d, r2 = 2 * (n % d);
    return r2 > d || (r2 == d && (q & 1)) ? q + 1 : q;
  };
  if (W * TH <= TW * H) cw = static_cast<int>(std::max(1LL, std::min(TW, round(W * TH, H)))), ch = th;
  else cw = tw, ch = static_cast<int>(std::max(1LL, std::min(TH, round(H * TW, W))));
}

// What a builder does but the drawing: one reduction, then every cell from it.
void BuildStrip(const TIEBitmap& picture, int family) {
  const TStripFamilyInfo* info = EffectFamily(family);
  const int tw = StripThumbWidth(picture.Width(), picture.Height(), kThumbHeight);
  if (family == 14) {
    TIEBitmap base(tw, kThumbHeight, picture.PixelFormat());
    ResampleBitmap(picture, base, rfNearest);
    for (int k = 1; k <= info->cells; ++k) {
      TIEBitmap cell;
      StripTileThumb(base, k + 1, rfNearest, cell);
      benchmark::DoNotOptimize(cell.RowAddress(0));
    }
    return;
  }
  int cw, ch;
  FitSize(picture.Width(), picture.Height(), tw, kThumbHeight, cw, ch);
  TIEBitmap reduced(cw, ch, picture.PixelFormat());
  ResampleBitmap(picture, reduced, rfNearest);
  for (int k = 1; k <= info->cells; ++k) {
    TIEBitmap cell(reduced);
    auto proc = TImageProc::CreateForBitmap(&cell);
    StripPreviewStep(*proc, family, k);
    benchmark::DoNotOptimize(cell.RowAddress(0));
  }
}

void BM_Strip(benchmark::State& state) {
  const int family = static_cast<int>(state.range(0));
  const TIEBitmap& picture = Camera();
  for (auto _ : state) BuildStrip(picture, family);
  state.SetLabel(EffectFamily(family)->builder);
}

// The strongest cell of each family.
constexpr int kStrongest[kEffectFamilyCount] = {8, 1, 10, 6, 6, 7, 7, 6, 3, 8, 6, 3, 1, 9};

void BM_Apply(benchmark::State& state) {
  const int family = static_cast<int>(state.range(0)), k = kStrongest[family - 1];
  for (auto _ : state) {
    state.PauseTiming();
    TIEBitmap copy(Camera());
    auto proc = TImageProc::CreateForBitmap(&copy);
    proc->AutoUndo = true;  // as on the picture: the undo copy is part of the cost
    state.ResumeTiming();
    if (!StripApplyStep(*proc, family, k)) state.SkipWithError("refused");
  }
  state.SetLabel(std::string(EffectFamily(family)->builder) + " cell " + std::to_string(k));
}

// The reduction under Tiles alone, on the picture Shadow and Reflection leave of an 8000 × 6000
// one (8033 × 12066), for its colour and then its alpha channel, as the apply runs it.
void BM_TiledReduction(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  static std::unique_ptr<TIEBitmap> colour, alpha;
  if (!colour) {
    constexpr int w = 8033, h = 12066;
    colour = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    alpha = std::make_unique<TIEBitmap>(w, h, ie8g);
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
      std::uint8_t* c = colour->RowAddress(y);
      std::uint8_t* a = alpha->RowAddress(y);
      for (int x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        c[3 * x] = static_cast<std::uint8_t>(x * 7 + y);
        c[3 * x + 1] = static_cast<std::uint8_t>(seed >> 24);
        c[3 * x + 2] = static_cast<std::uint8_t>(((x / 40 + y / 40) & 1) ? 210 : 30);
        a[x] = y < h / 2 ? 255 : static_cast<std::uint8_t>(255 - (y - h / 2) * 255 / (h / 2));
      }
    }
  }
  // The work of all the bands, which a machine busy with other programs changes less than the
  // time on the clock.
  auto cpu = [] {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
  };
  const double cpuBefore = cpu();
  for (auto _ : state) {
    TIEBitmap reduced, reducedAlpha;
    if (!TiledReduction(*colour, n, reduced) || !TiledReduction(*alpha, n, reducedAlpha)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(reduced.RowAddress(0));
  }
  state.counters["cpu_ms"] = (cpu() - cpuBefore) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Strip)->DenseRange(1, kEffectFamilyCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_Apply)->DenseRange(1, kEffectFamilyCount)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TiledReduction)->Arg(10)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  std::printf("cores: %u (band pool: %d workers and the calling thread)\n", std::thread::hardware_concurrency(),
              BandPoolThreads());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
