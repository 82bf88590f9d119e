// command_times [WIDTH HEIGHT]: the commands of the speed list run on the real main window
// (offscreen), each through its own handler from the click until the window has repainted,
// then taken off again by Undo1Click. Prints each step's seconds, its peak resident memory
// and that peak over the picture's bytes. The figures are for reading, never a verdict: the
// run fails only when a command leaves the picture as it was, or Undo does not bring back
// the exact bytes that the command started from.
//
// Without arguments the picture is 8000 × 6000 (COMMAND_TIMES_ONLY=chain runs only the Tiles
// after Shadow and Reflection); ctest runs it on a small one so that the
// handlers' roads stay whole.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "globals.h"
#include "mainform.h"
#include "proc/imageproc.h"
#include "system/systemui.h"
#include "view/imagemview.h"
#include "view/imageview.h"

namespace {

// Peak resident set since the last reset, in bytes (0 where the system does not say).
std::int64_t PeakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  return 0;
}

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A picture of many colours with edges and texture, so no filter meets a flat field.
void PaintPhoto(TIEBitmap& bmp, int width, int height) {
  bmp.Allocate(width, height, ie24RGB);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    auto* row = bmp.Row<TColorBGR>(y);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 28);
      const int band = ((x / 97) + (y / 61)) & 1 ? 40 : 0;
      row[x] = TColorBGR{static_cast<std::uint8_t>(((x * 255) / width + noise) & 255),
                         static_cast<std::uint8_t>(((y * 255) / height + band) & 255),
                         static_cast<std::uint8_t>((128 + band + noise * 3 + ((x ^ y) & 31)) & 255)};
    }
  }
}

std::vector<std::uint8_t> Bytes(const TIEBitmap& bmp) {
  std::vector<std::uint8_t> out;
  if (bmp.IsEmpty()) return out;
  const std::size_t len = static_cast<std::size_t>(bmp.Width()) * (bmp.BitsPerPixel() / 8);
  out.reserve(len * bmp.Height() + 8);
  for (int y = 0; y < bmp.Height(); ++y) out.insert(out.end(), bmp.RowAddress(y), bmp.RowAddress(y) + len);
  out.push_back(static_cast<std::uint8_t>(bmp.HasAlpha()));
  return out;
}

struct Runner {
  TMainForm1& form;
  double pictureBytes = 0;
  int faults = 0;

  TIEBitmap& Picture() { return *form.ImageView1->PictureBitmap(); }

  // Runs one click and the repaint it leads to; prints the figures.
  void Time(const char* name, const std::function<void()>& click) {
    QApplication::processEvents();
    ResetPeakResident();
    const double resident = static_cast<double>(PeakResident());
    const auto start = std::chrono::steady_clock::now();
    click();
    QApplication::processEvents();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double peak = static_cast<double>(PeakResident());
    // The growth over what was resident before the click, against the picture's own bytes.
    std::printf("%-30s %8.3f s  %7.0f MB  %6.2f x  %d x %d%s\n", name, took.count(), peak / 1e6,
                pictureBytes > 0 ? (peak - resident) / pictureBytes : 0.0, Picture().Width(), Picture().Height(),
                Picture().HasAlpha() ? " alpha" : "");
    std::fflush(stdout);
  }

  // A strip's cell pressed, once the strip has been opened by its own click (timed apart).
  std::function<void()> Cell(int k) {
    return [this, k] {
      form.ImageMView1->SetSelectedItem(k);
      form.ImageMView1ImageSelect(k);
    };
  }

  // The command, then Undo, which must give back the bytes the command started from.
  // With a strip, its opening click first: that one leaves the picture as it is.
  void CommandAndUndo(const char* name, const std::function<void()>& click, void (TMainForm1::*strip)() = nullptr) {
    const std::vector<std::uint8_t> before = Bytes(Picture());
    if (strip) {
      Time("  its strip", [this, strip] { (form.*strip)(); });
      if (Bytes(Picture()) != before) {
        std::printf("FAULT: the strip of %s changed the picture\n", name);
        ++faults;
      }
    }
    Time(name, click);
    const std::vector<std::uint8_t> after = Bytes(Picture());
    if (after == before) {
      std::printf("FAULT: %s left the picture as it was\n", name);
      ++faults;
    }
    // The result's bytes (and its alpha channel's), so that runs before and after a change of
    // a routine can be compared.
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint8_t b : after) hash = (hash ^ b) * 1099511628211ull;
    if (const TIEBitmap* alpha = Picture().AlphaChannelIfAny())
      for (std::uint8_t b : Bytes(*alpha)) hash = (hash ^ b) * 1099511628211ull;
    std::printf("%-30s %016llx\n", "  result hash", static_cast<unsigned long long>(hash));
    Time("  Undo", [this] { form.Undo1Click(); });
    if (Bytes(Picture()) != before) {
      std::printf("FAULT: Undo after %s did not bring the picture back\n", name);
      ++faults;
    }
    form.ImageProc1.ClearUndoList();
  }
};

}  // namespace

int main(int argc, char** argv) {
  int width = 8000, height = 6000;
  if (argc == 3) {
    width = std::atoi(argv[1]);
    height = std::atoi(argv[2]);
  }
  if (width < 16 || height < 16) {
    std::fprintf(stderr, "usage: command_times [WIDTH HEIGHT]\n");
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A data folder of the run's own, so the user's settings neither steer nor receive it.
  const std::string home = "/tmp/command_times." + std::to_string(getpid());
  qputenv("XDG_DATA_HOME", home.c_str());
  {
    // Not a first run: the information box would wait for a person.
    const std::string data = home + "/Tessaly Software/Pictavo";
    QDir().mkpath(QString::fromStdString(data));
    std::ofstream(data + "/settings.ini") << "[FIRSTRUN]\nTRUE=0\n";
  }
  QApplication app(argc, argv);
  TScriptedSystemUi ui;  // no message box waits for a person
  auto form = std::make_unique<TMainForm1>();
  // The decoration libraries are built beside this program.
  ProgramFolder = QCoreApplication::applicationDirPath() + "/";
  form->resize(1280, 900);
  form->show();
  QApplication::processEvents();

  Runner run{*form};
  auto fresh = [&](int w, int h) {
    form->ImageProc1.ClearUndoList();
    form->HideThumbs1Execute();
    form->ImageView1->PictureBitmap()->FreeStorage(true);  // a fresh picture has no alpha channel
    PaintPhoto(*form->ImageView1->PictureBitmap(), w, h);
    form->ImageView1->PictureChanged();
    ImageLoaded = true;
    form->MenuOnOff1Execute();
    run.pictureBytes = static_cast<double>(w) * h * 3;
    QApplication::processEvents();
  };
  fresh(width, height);
  std::printf("%-30s %10s  %10s  %8s\n", "command", "seconds", "peak RSS", "growth/picture");

  TMainForm1& f = *form;
  const int upW = width + width / 4, upH = height + height / 4;
  struct Command {
    const char* name;
    std::function<void()> click;
    void (TMainForm1::*strip)() = nullptr;
  };
  const std::vector<Command> commands = {
      {"Wallis", [&] { f.Wallis1Click(); }},
      {"Wave (cell 7)", run.Cell(7), &TMainForm1::Wave1Click},
      {"Auto Sharp", [&] { f.AutoSharp1Click(); }},
      {"Rotate 12.5 (dialog OK)",
       [&] {
         ActionParam = "12.5";
         f.RotateAction2Execute();
       }},
      {"Frame (cell 1)", run.Cell(1), &TMainForm1::Frames1Click},
      {"Unsharp Mask", [&] { f.UnsharpMask1Click(); }},
      {"Saturation (cell 9)", run.Cell(9), &TMainForm1::Saturation1Click},
      {"Resize up 125% (Bell)", [&] { f.ImageProc1.Resample(upW, upH, rfBell, false); }},
      {"Shadow", [&] { f.Shadow1Click(); }},
      {"Reflection", [&] { f.reflection1Click(); }},
      {"Tiles (cell 9)", run.Cell(9), &TMainForm1::Tiles1Click},
  };
  // COMMAND_TIMES_ONLY=Wallis runs only the commands whose name begins so (for a profiler).
  const char* only = std::getenv("COMMAND_TIMES_ONLY");
  for (const Command& c : commands)
    if (!only || std::strncmp(c.name, only, std::strlen(only)) == 0) run.CommandAndUndo(c.name, c.click, c.strip);
  if (only && std::strcmp(only, "chain") != 0) {
    form.reset();
    QDir(QString::fromStdString(home)).removeRecursively();
    return run.faults == 0 ? 0 : 1;
  }

  // Tiles after Shadow and Reflection, against the same Tiles on a fresh picture of that size.
  std::printf("-- Shadow, Reflection, then Tiles\n");
  run.Time("Shadow", [&] { f.Shadow1Click(); });
  run.Time("Reflection", [&] { f.reflection1Click(); });
  const int chainW = run.Picture().Width(), chainH = run.Picture().Height();
  run.CommandAndUndo("Tiles (cell 9)", run.Cell(9), &TMainForm1::Tiles1Click);
  std::printf("-- Tiles on a fresh %d x %d picture\n", chainW, chainH);
  fresh(chainW, chainH);
  run.CommandAndUndo("Tiles (cell 9)", run.Cell(9), &TMainForm1::Tiles1Click);

  form.reset();
  QDir(QString::fromStdString(home)).removeRecursively();
  std::printf("%d faults\n", run.faults);
  return run.faults == 0 ? 0 : 1;
}
