#include "scanner.h"

#include <pthread.h>
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "io/imageio.h"

QString TScanDevice::Label() const {
  const QString what = (vendor + ' ' + model).trimmed();
  return what.isEmpty() ? name : QString("%1 (%2)").arg(what, name);
}

namespace {

// The library keeps its backends and their devices for the whole process; one user at a time.
std::mutex& SaneLock() {
  static std::mutex lock;
  return lock;
}

QString StatusText(SANE_Status status) { return QString::fromUtf8(sane_strstatus(status)); }

// A backend's reading thread may be cancelled at any instruction, and a thread that ends
// unwinds its stack. The C library loads its unwinder the first time any thread of the process
// unwinds, under the dynamic loader's lock: a reading thread cancelled while doing that dies
// holding the lock, and sane_exit, which unloads the backends, then waits on it for ever (the
// program hangs after a cancelled scan). One thread of our own that ends first has the unwinder
// loaded before any backend runs.
void LoadTheUnwinderOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_t t;
    if (pthread_create(&t, nullptr, [](void*) -> void* { pthread_exit(nullptr); }, nullptr) == 0)
      pthread_join(t, nullptr);
  });
}

// sane_init .. sane_exit under the lock. Each piece of work starts the library anew, so
// devices plugged in (or configuration changed) since the last one are seen.
class TSaneSession {
 public:
  TSaneSession() : lock_(SaneLock()) {
    LoadTheUnwinderOnce();
    SANE_Int version = 0;
    status_ = sane_init(&version, nullptr);
  }
  ~TSaneSession() {
    if (status_ == SANE_STATUS_GOOD) sane_exit();
  }
  TSaneSession(const TSaneSession&) = delete;
  TSaneSession& operator=(const TSaneSession&) = delete;
  SANE_Status Status() const { return status_; }

 private:
  std::lock_guard<std::mutex> lock_;
  SANE_Status status_;
};

class TSaneHandle {
 public:
  explicit TSaneHandle(SANE_Handle h) : h_(h) {}
  ~TSaneHandle() { sane_close(h_); }
  TSaneHandle(const TSaneHandle&) = delete;
  TSaneHandle& operator=(const TSaneHandle&) = delete;
  SANE_Handle get() const { return h_; }

 private:
  SANE_Handle h_;
};

struct TOption {
  SANE_Int index = -1;
  const SANE_Option_Descriptor* d = nullptr;
  explicit operator bool() const { return d != nullptr; }
  bool Active() const { return d && SANE_OPTION_IS_ACTIVE(d->cap); }
  bool Settable() const { return Active() && SANE_OPTION_IS_SETTABLE(d->cap); }
  bool SingleWord() const {
    return d && (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) && d->size == sizeof(SANE_Word);
  }
};

TOption FindOption(SANE_Handle h, const char* name) {
  SANE_Int count = 0;
  if (sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return {};
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (d && d->name && d->type != SANE_TYPE_GROUP && std::strcmp(d->name, name) == 0) return {i, d};
  }
  return {};
}

bool SetWord(SANE_Handle h, const TOption& o, SANE_Word value) {
  if (!o.Settable() || !o.SingleWord()) return false;
  SANE_Int info = 0;
  return sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, &value, &info) == SANE_STATUS_GOOD;
}

bool GetNumber(SANE_Handle h, const TOption& o, double& value) {
  if (!o.Active() || !o.SingleWord() || !(o.d->cap & SANE_CAP_SOFT_DETECT)) return false;
  SANE_Word w = 0;
  if (sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) return false;
  value = o.d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
  return true;
}

QString Lower(const char* s) { return QString::fromUtf8(s).toLower(); }

// The device's own name for the wanted mode: the standard name first, then one that reads
// like it ("Colour", "24bit Color", "Grayscale", "Binary"...).
const char* PickMode(const SANE_String_Const* list, TScanColorMode mode) {
  if (!list) return nullptr;
  const char* standard = mode == scmColor  ? SANE_VALUE_SCAN_MODE_COLOR
                         : mode == scmGray ? SANE_VALUE_SCAN_MODE_GRAY
                                           : SANE_VALUE_SCAN_MODE_LINEART;
  for (const SANE_String_Const* p = list; *p; ++p)
    if (std::strcmp(*p, standard) == 0) return *p;
  for (const SANE_String_Const* p = list; *p; ++p) {
    const QString s = Lower(*p);
    const bool twoTone = s.contains("lineart") || s.contains("halftone") || s.contains("binary");
    switch (mode) {
      case scmColor:
        if ((s.contains("color") || s.contains("colour")) && !twoTone) return *p;
        break;
      case scmGray:
        if (s.contains("gray") || s.contains("grey")) return *p;
        break;
      case scmLineart:
        if ((s.contains("lineart") || s.contains("binary")) && !s.contains("colo")) return *p;
        break;
      case scmDeviceDefault: break;
    }
  }
  return nullptr;
}

bool SetString(SANE_Handle h, const TOption& o, const char* value) {
  if (!o.Settable() || o.d->type != SANE_TYPE_STRING || o.d->size <= 0) return false;
  std::vector<char> buf(static_cast<std::size_t>(o.d->size), '\0');
  std::strncpy(buf.data(), value, buf.size() - 1);
  SANE_Int info = 0;
  return sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, buf.data(), &info) == SANE_STATUS_GOOD;
}

bool WordListHas(const SANE_Option_Descriptor* d, SANE_Word value) {
  if (d->constraint_type != SANE_CONSTRAINT_WORD_LIST || !d->constraint.word_list) return true;
  const SANE_Word* list = d->constraint.word_list;
  for (SANE_Word i = 1; i <= list[0]; ++i)
    if (list[i] == value) return true;
  return false;
}

// The allowed value nearest to `wanted` (in the option's own units: whole numbers or fixed).
SANE_Word NearestAllowed(const SANE_Option_Descriptor* d, double wanted) {
  const bool fixed = d->type == SANE_TYPE_FIXED;
  auto toWord = [fixed](double v) {
    const double clamped = std::clamp(v, -32767.0, 32767.0);
    return fixed ? SANE_FIX(clamped) : static_cast<SANE_Word>(std::lround(clamped));
  };
  auto toNumber = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : static_cast<double>(w); };
  if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
    const SANE_Range& r = *d->constraint.range;
    SANE_Word w = std::clamp(toWord(wanted), r.min, r.max);
    if (r.quant > 0) {
      const std::int64_t steps = std::llround(static_cast<double>(w - r.min) / r.quant);
      w = static_cast<SANE_Word>(std::min<std::int64_t>(r.min + steps * r.quant, r.max));
    }
    return w;
  }
  if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list && d->constraint.word_list[0] > 0) {
    const SANE_Word* list = d->constraint.word_list;
    SANE_Word best = list[1];
    for (SANE_Word i = 2; i <= list[0]; ++i)
      if (std::fabs(toNumber(list[i]) - wanted) < std::fabs(toNumber(best) - wanted)) best = list[i];
    return best;
  }
  return toWord(wanted);
}

void ApplySettings(SANE_Handle h, const TScanSettings& s) {
  int depth = s.depth;
  if (s.mode != scmDeviceDefault) {
    const TOption mode = FindOption(h, SANE_NAME_SCAN_MODE);
    const char* value = nullptr;
    if (mode.Settable() && mode.d->type == SANE_TYPE_STRING &&
        mode.d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
      value = PickMode(mode.d->constraint.string_list, s.mode);
    // A device without a two-tone mode of its own gives lineart as one-bit grey.
    if (!value && s.mode == scmLineart && mode.Settable()) {
      value = PickMode(mode.d->constraint.string_list, scmGray);
      if (depth == 0) depth = 1;
    }
    if (value) SetString(h, mode, value);
  }
  if (depth > 0) {
    const TOption o = FindOption(h, SANE_NAME_BIT_DEPTH);
    if (o.Settable() && o.d->type == SANE_TYPE_INT && WordListHas(o.d, depth)) SetWord(h, o, depth);
  }
  if (s.resolution > 0) {
    const TOption o = FindOption(h, SANE_NAME_SCAN_RESOLUTION);
    if (o.Settable() && o.SingleWord()) SetWord(h, o, NearestAllowed(o.d, s.resolution));
  }
}

void ReadResolution(SANE_Handle h, double& x, double& y) {
  double r = 0;
  if (GetNumber(h, FindOption(h, SANE_NAME_SCAN_RESOLUTION), r)) x = y = r;
  if (GetNumber(h, FindOption(h, SANE_NAME_SCAN_X_RESOLUTION), r)) x = r;
  if (GetNumber(h, FindOption(h, SANE_NAME_SCAN_Y_RESOLUTION), r)) y = r;
}

int MinBytesPerLine(TScanFrameKind kind, int depth, int width) {
  const std::int64_t bits = std::int64_t(width) * depth * (kind == sfRGB ? 3 : 1);
  return static_cast<int>((bits + 7) / 8);
}

bool FrameShapeOk(const SANE_Parameters& p, QString* why) {
  const bool known = p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB || p.format == SANE_FRAME_RED ||
                     p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
  if (!known) return *why = "the device sends a frame format this program does not read", false;
  if (p.depth != 1 && p.depth != 8 && p.depth != 16) return *why = "unsupported bit depth", false;
  if (p.pixels_per_line <= 0 || p.pixels_per_line > TImageIO::kMaxSide || p.lines < -1 || p.lines == 0 ||
      p.lines > TImageIO::kMaxSide)
    return *why = "the picture's size is out of range", false;
  const TScanFrameKind kind = p.format == SANE_FRAME_RGB ? sfRGB : sfGray;
  if (p.bytes_per_line < MinBytesPerLine(kind, p.depth, p.pixels_per_line) ||
      p.bytes_per_line > 8 * TImageIO::kMaxSide)
    return *why = "the device's line length does not fit its width", false;
  return true;
}

TScanFrameKind FrameKind(SANE_Frame f) {
  switch (f) {
    case SANE_FRAME_RGB: return sfRGB;
    case SANE_FRAME_RED: return sfRed;
    case SANE_FRAME_GREEN: return sfGreen;
    case SANE_FRAME_BLUE: return sfBlue;
    default: return sfGray;
  }
}

inline unsigned Sample(const std::uint8_t* row, std::int64_t index, int depth) {
  switch (depth) {
    case 1: return (row[index >> 3] >> (7 - (index & 7))) & 1u;
    case 8: return row[index];
    default: {
      std::uint16_t v;  // samples come in the machine's own byte order
      std::memcpy(&v, row + index * 2, 2);
      return v;
    }
  }
}

// A colour sample as the bitmap holds it: one-bit colour is full or nothing.
inline unsigned ColourLevel(const std::uint8_t* row, std::int64_t index, int depth) {
  const unsigned v = Sample(row, index, depth);
  return depth == 1 ? (v ? 255u : 0u) : v;
}

// Backends that read on a thread of their own stop it abruptly (an asynchronous thread
// cancel) when a scan is cancelled or a frame ends; a thread stopped while it is busy, inside
// the memory allocator or while it is ending by itself, dies holding the C library's locks and
// the program hangs. A moment's wait lets that thread come to rest first: finished, or waiting
// for us to take more of the picture, where stopping it is safe.
void LetDeviceReaderRest() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// Ends a scan on the device.
void EndScan(SANE_Handle h) {
  LetDeviceReaderRest();
  sane_cancel(h);
}

}  // namespace

std::unique_ptr<TIEBitmap> AssembleScanFrames(const std::vector<TScanFrame>& frames, QString* error) {
  QString dummy;
  QString& why = error ? *error : dummy;
  if (frames.empty()) return why = "no frame arrived", nullptr;
  const TScanFrame& first = frames.front();
  const int w = first.width, h = first.height, depth = first.depth;
  if (w <= 0 || h <= 0 || w > TImageIO::kMaxSide || h > TImageIO::kMaxSide)
    return why = "the picture's size is out of range", nullptr;
  for (const TScanFrame& f : frames) {
    if (f.depth != 1 && f.depth != 8 && f.depth != 16) return why = "unsupported bit depth", nullptr;
    if (f.bytesPerLine < MinBytesPerLine(f.kind, f.depth, f.width) ||
        f.data.size() < std::size_t(f.bytesPerLine) * std::size_t(std::max(f.height, 0)))
      return why = "a frame is shorter than its size", nullptr;
  }

  // The three frames of a three-pass device, whatever order they came in.
  const TScanFrame* channel[3] = {nullptr, nullptr, nullptr};
  const bool single = frames.size() == 1 && (first.kind == sfGray || first.kind == sfRGB);
  if (!single) {
    for (const TScanFrame& f : frames) {
      const int c = f.kind == sfRed ? 0 : f.kind == sfGreen ? 1 : f.kind == sfBlue ? 2 : -1;
      if (c < 0 || channel[c]) return why = "the frames do not make one picture", nullptr;
      if (f.width != w || f.height != h || f.depth != depth) return why = "the colour frames differ in size", nullptr;
      channel[c] = &f;
    }
    if (!channel[0] || !channel[1] || !channel[2]) return why = "a colour frame is missing", nullptr;
  }

  TIEPixelKind kind;
  if (single && first.kind == sfGray) kind = depth == 1 ? ie1g : depth == 8 ? ie8g : ieGray16;
  else kind = depth == 16 ? ieRGB48 : ie24RGB;
  const std::uint64_t bytes = std::uint64_t(TIEBitmap::RowLengthFor(w, kind)) * std::uint64_t(h);
  if (bytes > TImageIO::MaxPixelBytes()) return why = "the picture is too large for this machine", nullptr;
  auto out = std::make_unique<TIEBitmap>();
  if (!out->Allocate(w, h, kind)) return why = "not enough memory for the picture", nullptr;

  for (int y = 0; y < h; ++y) {
    std::uint8_t* dst = out->RowAddress(y);
    if (single) {
      const std::uint8_t* src = first.data.data() + std::size_t(y) * first.bytesPerLine;
      if (kind == ie1g) {
        // Lineart sends 1 for black; the bitmap's set bit is white.
        const int n = (w + 7) / 8;
        for (int i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(~src[i]);
      } else if (kind == ie8g) {
        std::memcpy(dst, src, std::size_t(w));
      } else if (kind == ieGray16) {
        std::memcpy(dst, src, std::size_t(w) * 2);
      } else if (kind == ieRGB48) {
        auto* px = reinterpret_cast<TRGB48*>(dst);
        for (int x = 0; x < w; ++x)
          px[x] = {static_cast<std::uint16_t>(Sample(src, 3 * std::int64_t(x), 16)),
                   static_cast<std::uint16_t>(Sample(src, 3 * std::int64_t(x) + 1, 16)),
                   static_cast<std::uint16_t>(Sample(src, 3 * std::int64_t(x) + 2, 16))};
      } else {
        for (int x = 0; x < w; ++x) {
          dst[3 * x + 0] = static_cast<std::uint8_t>(ColourLevel(src, 3 * std::int64_t(x) + 2, depth));
          dst[3 * x + 1] = static_cast<std::uint8_t>(ColourLevel(src, 3 * std::int64_t(x) + 1, depth));
          dst[3 * x + 2] = static_cast<std::uint8_t>(ColourLevel(src, 3 * std::int64_t(x), depth));
        }
      }
    } else {
      const std::uint8_t* r = channel[0]->data.data() + std::size_t(y) * channel[0]->bytesPerLine;
      const std::uint8_t* g = channel[1]->data.data() + std::size_t(y) * channel[1]->bytesPerLine;
      const std::uint8_t* b = channel[2]->data.data() + std::size_t(y) * channel[2]->bytesPerLine;
      if (kind == ieRGB48) {
        auto* px = reinterpret_cast<TRGB48*>(dst);
        for (int x = 0; x < w; ++x)
          px[x] = {static_cast<std::uint16_t>(Sample(r, x, 16)), static_cast<std::uint16_t>(Sample(g, x, 16)),
                   static_cast<std::uint16_t>(Sample(b, x, 16))};
      } else {
        for (int x = 0; x < w; ++x) {
          dst[3 * x + 0] = static_cast<std::uint8_t>(ColourLevel(b, x, depth));
          dst[3 * x + 1] = static_cast<std::uint8_t>(ColourLevel(g, x, depth));
          dst[3 * x + 2] = static_cast<std::uint8_t>(ColourLevel(r, x, depth));
        }
      }
    }
  }
  return out;
}

std::vector<TScanDevice> ListScanDevices(QString* error) {
  std::vector<TScanDevice> out;
  TSaneSession session;
  if (session.Status() != SANE_STATUS_GOOD) {
    if (error) *error = StatusText(session.Status());
    return out;
  }
  const SANE_Device** list = nullptr;
  const SANE_Status st = sane_get_devices(&list, SANE_FALSE);
  if (st != SANE_STATUS_GOOD) {
    if (error) *error = StatusText(st);
    return out;
  }
  for (const SANE_Device** d = list; d && *d; ++d) {
    if (!(*d)->name) continue;
    auto text = [](const char* s) { return s ? QString::fromUtf8(s) : QString(); };
    out.push_back({text((*d)->name), text((*d)->vendor), text((*d)->model), text((*d)->type)});
  }
  if (error) error->clear();
  return out;
}

TScanResult ScanPicture(const QString& device, const TScanSettings& settings, const std::atomic<bool>& cancel,
                        const std::function<void(int percent)>& progress) {
  TScanResult result;
  auto fail = [&result](TScanStatus status, const QString& why) {
    result.status = status;
    result.error = why;
    result.picture.reset();
    return std::move(result);
  };
  TSaneSession session;
  if (session.Status() != SANE_STATUS_GOOD) return fail(ssFailed, StatusText(session.Status()));
  SANE_Handle raw = nullptr;
  const QByteArray name = device.toUtf8();
  const SANE_Status opened = sane_open(name.constData(), &raw);
  if (opened != SANE_STATUS_GOOD || !raw) return fail(ssNoDevice, StatusText(opened));
  TSaneHandle handle(raw);
  SANE_Handle h = handle.get();

  ApplySettings(h, settings);
  ReadResolution(h, result.dpiX, result.dpiY);

  std::vector<TScanFrame> frames;
  // Well inside a pipe's capacity (64 KiB), which is what backends hand their data through.
  std::vector<std::uint8_t> chunk(32 * 1024);
  // Every way out of a started scan goes through sane_cancel, which ends it on the device.
  auto stop = [&](TScanStatus status, const QString& why) {
    EndScan(h);
    return fail(status, why);
  };
  for (;;) {
    if (cancel) return stop(ssCancelled, QString());
    const SANE_Status started = sane_start(h);
    if (started == SANE_STATUS_CANCELLED) return stop(ssCancelled, QString());
    if (started != SANE_STATUS_GOOD) return stop(ssFailed, StatusText(started));
    SANE_Parameters p{};
    const SANE_Status got = sane_get_parameters(h, &p);
    if (got != SANE_STATUS_GOOD) return stop(ssFailed, StatusText(got));
    QString why;
    if (!FrameShapeOk(p, &why)) return stop(ssFailed, why);

    TScanFrame frame;
    frame.kind = FrameKind(p.format);
    frame.depth = p.depth;
    frame.width = p.pixels_per_line;
    frame.bytesPerLine = p.bytes_per_line;
    // A hand scanner does not know its height: it sends lines until it is done.
    const std::uint64_t limit = p.lines > 0 ? std::uint64_t(p.bytes_per_line) * std::uint64_t(p.lines)
                                            : std::uint64_t(p.bytes_per_line) * TImageIO::kMaxSide;
    if (limit > TImageIO::MaxPixelBytes()) return stop(ssFailed, "the picture is too large for this machine");
    if (p.lines > 0) frame.data.reserve(limit);
    bool rested = false;
    for (;;) {
      if (cancel) return stop(ssCancelled, QString());
      // The rest of the frame fits in one read: the backend stops its reading thread as soon
      // as it has handed it over, so let that thread finish writing it first.
      if (!rested && p.lines > 0 && limit - frame.data.size() <= chunk.size()) {
        LetDeviceReaderRest();
        rested = true;
      }
      SANE_Int len = 0;
      const SANE_Status st = sane_read(h, chunk.data(), static_cast<SANE_Int>(chunk.size()), &len);
      if (st == SANE_STATUS_EOF) break;
      if (st == SANE_STATUS_CANCELLED) return stop(ssCancelled, QString());
      if (st != SANE_STATUS_GOOD) return stop(ssFailed, StatusText(st));
      if (len < 0 || std::size_t(len) > chunk.size()) return stop(ssFailed, "the device sent a bad block");
      const std::uint64_t room = limit - frame.data.size();
      if (std::uint64_t(len) > room) return stop(ssFailed, "the device sent more than the picture holds");
      frame.data.insert(frame.data.end(), chunk.begin(), chunk.begin() + len);
      if (progress) {
        // A three-pass picture is a third done after each of its frames.
        const int passes = frame.kind == sfRGB || frame.kind == sfGray ? 1 : 3;
        const int inFrame = p.lines > 0 ? static_cast<int>(frame.data.size() * 100 / limit) : 0;
        progress(static_cast<int>((frames.size() * 100 + std::size_t(inFrame)) / passes));
      }
      if (len == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::int64_t lines = std::int64_t(frame.data.size()) / p.bytes_per_line;
    if (p.lines > 0 && lines < p.lines) return stop(ssFailed, "the device ended the picture early");
    if (lines <= 0) return stop(ssFailed, "the device sent no picture");
    frame.height = static_cast<int>(lines);
    frames.push_back(std::move(frame));
    if (p.last_frame) break;
    if (frames.size() >= 3) return stop(ssFailed, "the device sent more frames than a picture has");
  }
  EndScan(h);

  QString why;
  result.picture = AssembleScanFrames(frames, &why);
  if (!result.picture) return fail(ssFailed, why);
  result.status = ssOk;
  return result;
}

TScanJob::~TScanJob() {
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
}

void TScanJob::Launch(std::function<void()> work) {
  if (thread_.joinable()) thread_.join();
  cancel_ = false;
  running_ = true;
  thread_ = std::thread([this, work = std::move(work)] {
    work();
    running_ = false;
    // Dropped unhandled when the job is gone by then.
    QMetaObject::invokeMethod(this, [this] { emit Finished(); }, Qt::QueuedConnection);
  });
}

void TScanJob::StartListing() {
  Launch([this] { devices_ = ListScanDevices(&listError_); });
}

void TScanJob::StartScan(const QString& device, const TScanSettings& settings) {
  result_ = TScanResult{};
  Launch([this, device, settings] { result_ = ScanPicture(device, settings, cancel_); });
}
