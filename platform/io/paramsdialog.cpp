/*
 * Builds the save-options dialog: a JPEG or GIF settings group and two scrollable panes, one
 * showing the picture as it is and one showing it after a trip through that format's writer and
 * reader. Each change to a field moves a generation counter on and restarts a single-shot timer.
 * When the timer fires, StartPreview copies the current settings into a TJob and runs it on a
 * single worker thread. The worker posts PreviewDone back to the GUI thread, which joins the
 * worker and shows the result only if its generation is still current; otherwise it starts the
 * next job. The source bitmap is shared between the original pane and each job, and
 * TImageIO::DoPreviews opens the dialog only for the JPEG and GIF pages.
 */
#include "paramsdialog.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "qimage/qimagewrap.h"
#include "readers.h"
#include "widgets/spinedit.h"
#include "writers.h"

namespace pictavo::io {

namespace {

// The pause after the last change before the preview is made again.
constexpr int kPreviewDelayMs = 150;

// A descriptor the writers can write to that lives in memory only.
int MemoryFile() {
  // When memfd_create fails, a tmpfile is used instead and its descriptor is duplicated, so the
  // FILE can be closed while the file stays reachable through the copy; -1 means neither worked.
  const int fd = ::memfd_create("pictavo-preview", MFD_CLOEXEC);
  if (fd >= 0) return fd;
  if (std::FILE* f = std::tmpfile()) {
    const int dup = ::dup(::fileno(f));
    std::fclose(f);
    return dup;
  }
  return -1;
}

// The size comes from seeking to the end rather than from the writer. pread reads from explicit
// offsets, so the file position left by the seek does not matter. The loop covers short reads; an
// empty file, an error or an unexpected end returns false.
bool ReadBack(int fd, std::vector<std::uint8_t>& bytes) {
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size <= 0) return false;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// ---- the number field ----

// ---- the pane ----

class TPreviewPane::TCanvas : public QWidget {
 public:
  explicit TCanvas(QWidget* parent) : QWidget(parent) {}
  QImage image;

 protected:
  // Repaints only the damaged rectangle, copying that same rectangle of the image, since the
  // canvas is exactly the picture's size at 100 %; with no image it is filled with the palette's
  // Mid colour.
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    const QRect r = e->rect();
    if (image.isNull())
      p.fillRect(r, palette().color(QPalette::Mid));
    else
      p.drawImage(r.topLeft(), image, r);
  }
};

// Because the widget is not resizable, the canvas keeps the size SetPicture gives it and the area
// scrolls over it. The canvas starts at 0 x 0.
TPreviewPane::TPreviewPane(QWidget* parent) : QScrollArea(parent), canvas_(new TCanvas(this)) {
  setWidget(canvas_);
  setWidgetResizable(false);
  setAlignment(Qt::AlignCenter);
  setMinimumSize(320, 260);
  canvas_->resize(0, 0);
}

// picture_ keeps the bitmap alive while the canvas image is drawn from its rows. Negative sizes
// are clamped to 0.
void TPreviewPane::SetPicture(std::shared_ptr<TIEBitmap> picture, int width, int height) {
  picture_ = std::move(picture);
  canvas_->image = picture_ ? WrapAsQImage(*picture_) : QImage();
  canvas_->resize(std::max(width, 0), std::max(height, 0));
  canvas_->update();
}

// ---- the dialog ----

// One preview: made on the worker from the settings of its moment, read on the GUI thread.
struct TIOParamsDialog::TJob {
  int page;
  TImageIO::TSaveParams params;
  unsigned generation;
  std::shared_ptr<const TIEBitmap> source;
  std::unique_ptr<TIEBitmap> result;
  // Stays -1 when any step fails, which PreviewDone reports as settings that cannot be written.
  long long bytes = -1;

  // The writer's encoder into memory, then the reader of that format, as a save and a later
  // open would do.
  void Run() {
    const int fd = MemoryFile();
    if (fd < 0) return;
    std::vector<std::uint8_t> data;
    // The GIF writer takes no settings, so only the JPEG page's params reach an encoder.
    const bool written = page == kParamsPageJPEG ? WriteJPEG(fd, *source, params) : WriteGIF(fd, *source);
    const bool read = written && ReadBack(fd, data);
    ::close(fd);
    if (!read) return;
    auto out = std::make_unique<TIEBitmap>();
    TIOParams info;
    const TReadRequest request{data.data(), data.size(), &info, out.get(), false};
    const bool decoded = page == kParamsPageJPEG ? ReadJPEG(request) : ReadGIF(request);
    if (!decoded || out->IsEmpty()) return;
    // The decoded picture must end up as 24-bit colour, converting it if needed; a failed or
    // partial conversion drops the result and leaves bytes at -1.
    if (out->PixelFormat() != ie24RGB && (!out->SetPixelFormat(ie24RGB) || out->PixelFormat() != ie24RGB)) return;
    // bytes and result are set only after every step has succeeded, so a job has either both or
    // neither.
    bytes = static_cast<long long>(data.size());
    result = std::move(out);
  }
};

TIOParamsDialog::TIOParamsDialog(TImageIO& io, int page, QWidget* parent) : QDialog(parent), io_(io), page_(page) {
  setObjectName("IOParamsDialog");
  setWindowTitle("Save options");

  // The writers take any kind as 24-bit colour; so do both panes.
  std::shared_ptr<TIEBitmap> picture;
  // When the attached picture cannot be turned into contiguous 24-bit colour it is dropped: w and
  // h become 0, both panes are empty and the label reads "No picture".
  if (const TIEBitmap* attached = io.AttachedBitmap(); attached && !attached->IsEmpty()) {
    picture = std::make_shared<TIEBitmap>(*attached);
    if (picture->IsEmpty() || (picture->PixelFormat() != ie24RGB && !picture->SetPixelFormat(ie24RGB)) ||
        picture->PixelFormat() != ie24RGB || !picture->EnsureContiguous())
      picture.reset();
  }
  const int w = picture ? picture->Width() : 0, h = picture ? picture->Height() : 0;

  auto* layout = new QVBoxLayout(this);
  auto* panes = new QHBoxLayout;
  layout->addLayout(panes, 1);

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Original", this));
  original_ = new TPreviewPane(this);
  original_->setObjectName("OriginalPreview");
  left->addWidget(original_, 1);
  auto* originalSize = new QLabel(picture ? QString("%1 x %2 pixels").arg(w).arg(h) : QString("No picture"), this);
  originalSize->setObjectName("OriginalSizeLabel");
  left->addWidget(originalSize);
  panes->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(page == kParamsPageJPEG ? "Result (JPEG)" : "Result (GIF)", this));
  result_ = new TPreviewPane(this);
  result_->setObjectName("ResultPreview");
  right->addWidget(result_, 1);
  resultSize_ = new QLabel(this);
  resultSize_->setObjectName("ResultSizeLabel");
  right->addWidget(resultSize_);
  panes->addLayout(right, 1);

  auto* bottom = new QHBoxLayout;
  layout->addLayout(bottom);
  auto* settings = new QGroupBox(page == kParamsPageJPEG ? "JPEG" : "GIF", this);
  settings->setObjectName("SettingsGroup");
  bottom->addWidget(settings);
  if (page == kParamsPageJPEG) {
    auto* form = new QFormLayout(settings);
    quality_ = new TSpinEdit(settings);
    quality_->setObjectName("QualityEdit");
    quality_->setRange(1, 100);
    // Stored values are clamped into the field ranges, for example a stored quality of 0 shows as
    // 1 and 150 as 100.
    quality_->setValue(std::clamp(io.SaveParams.JPEG_Quality, 1, 100));
    form->addRow("&Quality:", quality_);
    smooth_ = new TSpinEdit(settings);
    smooth_->setObjectName("SmoothEdit");
    smooth_->setRange(0, 100);
    smooth_->setValue(std::clamp(io.SaveParams.JPEG_Smooth, 0, 100));
    form->addRow("&Smoothing:", smooth_);
    huffman_ = new QCheckBox("Optimal &Huffman", settings);
    huffman_->setObjectName("OptimalHuffmanBox");
    huffman_->setChecked(io.SaveParams.JPEG_OptimalHuffman);
    form->addRow(huffman_);
    progressive_ = new QCheckBox("&Progressive", settings);
    progressive_->setObjectName("ProgressiveBox");
    progressive_->setChecked(io.SaveParams.JPEG_Progressive);
    form->addRow(progressive_);
    // Every field of the JPEG page feeds SettingsChanged, so any edit leads to a new preview.
    connect(quality_, &QSpinBox::valueChanged, this, &TIOParamsDialog::SettingsChanged);
    connect(smooth_, &QSpinBox::valueChanged, this, &TIOParamsDialog::SettingsChanged);
    connect(huffman_, &QCheckBox::toggled, this, &TIOParamsDialog::SettingsChanged);
    connect(progressive_, &QCheckBox::toggled, this, &TIOParamsDialog::SettingsChanged);
  } else {
    auto* box = new QVBoxLayout(settings);
    auto* note = new QLabel("The picture is written with a palette\nof at most 256 colours.", settings);
    note->setObjectName("NoSettingsLabel");
    box->addWidget(note);
  }

  auto* side = new QVBoxLayout;
  bottom->addLayout(side, 1);
  lock_ = new QCheckBox("&Lock preview", this);
  lock_->setObjectName("LockPreviewBox");
  lock_->setChecked((io.PreviewsParams & TImageIO::ioppDefaultLockPreview) != 0);
  side->addWidget(lock_);
  side->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("OkButton");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &TIOParamsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TIOParamsDialog::reject);
  side->addWidget(buttons);

  // Locked, a scroll of either pane takes the other along.
  for (auto [from, to] : {std::pair{original_, result_}, std::pair{result_, original_}}) {
    connect(from->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this, from, to] { Follow(from, to); });
    connect(from->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, from, to] { Follow(from, to); });
  }
  // Turning the lock on lines the result pane up with the original at once; turning it off changes
  // nothing.
  connect(lock_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) Follow(original_, result_);
  });

  timer_ = new QTimer(this);
  timer_->setObjectName("PreviewTimer");
  timer_->setSingleShot(true);
  timer_->setInterval(kPreviewDelayMs);
  connect(timer_, &QTimer::timeout, this, &TIOParamsDialog::StartPreview);

  // Until its first preview arrives, the result pane holds an empty area of the picture's size, so
  // the two panes scroll alike.
  result_->SetPicture(nullptr, w, h);
  if (picture) {
    // Wrapped for the pane before the worker first reads it; from here on nobody writes it.
    original_->SetPicture(picture, w, h);
    source_ = picture;
  }
  resize(960, 640);
  // The first preview starts immediately instead of waiting for the timer; with no picture it
  // reports "No picture" at once.
  StartPreview();
}

// The worker is joined first, because destroying a std::thread that is still joinable calls
// std::terminate.
TIOParamsDialog::~TIOParamsDialog() { JoinWorker(); }

void TIOParamsDialog::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

// Starts from io's settings, so on the GIF page every value is io's own and only the JPEG page
// overrides the four fields.
TImageIO::TSaveParams TIOParamsDialog::CurrentParams() const {
  TImageIO::TSaveParams p = io_.SaveParams;
  if (page_ == kParamsPageJPEG) {
    p.JPEG_Quality = quality_->value();
    p.JPEG_Smooth = smooth_->value();
    p.JPEG_OptimalHuffman = huffman_->isChecked();
    p.JPEG_Progressive = progressive_->isChecked();
  }
  return p;
}

void TIOParamsDialog::accept() {
  // A value still being typed counts as entered.
  if (quality_) quality_->interpretText();
  // The spin fields exist only on the JPEG page, which is why both calls are guarded and
  // SaveParams is written back only for that page.
  if (smooth_) smooth_->interpretText();
  if (page_ == kParamsPageJPEG) io_.SaveParams = CurrentParams();
  io_.PreviewLocked = lock_->isChecked();
  QDialog::accept();
}

// Moving the generation on marks any running job as stale. Restarting the timer folds changes made
// within 150 ms of each other into one preview.
void TIOParamsDialog::SettingsChanged() {
  ++generation_;
  pending_ = true;
  resultSize_->setText("Making the preview...");
  timer_->start();
}

// Only one worker runs at a time; a call made while one is running is dropped, and PreviewDone
// picks the work up later.
void TIOParamsDialog::StartPreview() {
  // A change made meanwhile has moved the generation on: the end of the running preview
  // starts the next one.
  if (worker_.joinable()) return;
  if (!source_) {
    pending_ = false;
    resultSize_->setText("No picture");
    emit PreviewUpdated();
    return;
  }
  pending_ = true;
  resultSize_->setText("Making the preview...");
  auto job = std::make_shared<TJob>();
  job->page = page_;
  job->params = CurrentParams();
  job->generation = generation_;
  job->source = source_;
  // The dialog joins the worker before it goes, so the worker's call back always finds it.
  worker_ = std::thread([this, job] {
    job->Run();
    QMetaObject::invokeMethod(this, [this, job] { PreviewDone(job); }, Qt::QueuedConnection);
  });
}

// Joining here first clears worker_, so StartPreview can run. Example: a job of generation 3
// returns after two edits moved the counter to 5. Its result is discarded; if the timer is idle,
// PreviewDone starts generation 5 itself, and otherwise the timer's timeout will.
void TIOParamsDialog::PreviewDone(std::shared_ptr<TJob> job) {
  JoinWorker();
  if (job->generation == generation_) {
    resultBytes_ = job->bytes;
    const int w = source_->Width(), h = source_->Height();
    // The scroll position is saved and restored around SetPicture, so the view does not jump when
    // the new image replaces the old one.
    const QPoint at(result_->horizontalScrollBar()->value(), result_->verticalScrollBar()->value());
    result_->SetPicture(std::move(job->result), w, h);
    result_->horizontalScrollBar()->setValue(at.x());
    result_->verticalScrollBar()->setValue(at.y());
    resultSize_->setText(resultBytes_ < 0 ? QString("The picture cannot be written with these settings.")
                                          : QString("%1 bytes").arg(resultBytes_));
    pending_ = false;
    emit PreviewUpdated();
  }
  if (job->generation != generation_ && !timer_->isActive()) StartPreview();
}

void TIOParamsDialog::Follow(QScrollArea* from, QScrollArea* to) {
  // Does nothing while the lock is off or while a follow is already in progress.
  if (following_ || !lock_->isChecked()) return;
  following_ = true;
  to->horizontalScrollBar()->setValue(from->horizontalScrollBar()->value());
  to->verticalScrollBar()->setValue(from->verticalScrollBar()->value());
  following_ = false;
}

}  // namespace pictavo::io

bool TImageIO::DoPreviews(int page, QWidget* parent) {
  // Any other page returns false without opening anything; otherwise the result is true only when
  // the dialog ends with OK.
  if (page != kParamsPageJPEG && page != kParamsPageGIF) return false;
  pictavo::io::TIOParamsDialog dialog(*this, page, parent);
  return dialog.exec() == QDialog::Accepted;
}
