#include "dialogpreview.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "system/systemui.h"
#include "routines.h"
#include "io/imageio.h"
#include "qimage/qimagewrap.h"

TPreviewImageView::TPreviewImageView(QWidget* parent) : QWidget(parent), Background(palette().color(QPalette::Base)) {
  setObjectName("PictureView1");
  setMinimumSize(160, 160);
  // The view only shows; the mouse has nothing to do in it.
  setEnabled(false);
}

void TPreviewImageView::SetPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

void TPreviewImageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Background);
  if (picture_.isNull()) return;
  QSize size = picture_.size();
  if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, picture_);
}

TDialogPreview1::TDialogPreview1(QWidget* parent) : QWidget(parent) {
  setObjectName("DialogPreview1");
  setFixedWidth(220);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 0, 0, 0);
  PictureView1 = new TPreviewImageView(this);
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label1->setMinimumHeight(Label1->fontMetrics().lineSpacing() * 3 + 4);
  CheckBox1 = new QCheckBox("Preview", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setChecked(true);
  layout->addWidget(PictureView1, 1);
  layout->addWidget(Label1);
  layout->addWidget(CheckBox1);
  connect(CheckBox1, &QCheckBox::clicked, this, &TDialogPreview1::CheckBox1Click);
  // A read that does not heed its stop keeps its thread until it ends; the next one then runs
  // beside it.
  pool_.setMaxThreadCount(2);
}

TDialogPreview1::~TDialogPreview1() {
  StopReading();
  pool_.waitForDone();
}

void TDialogPreview1::CheckBox1Click() {
  if (CheckBox1->isChecked()) {
    if (SelectionHandler) SelectionHandler();
  } else {
    Blank();
  }
}

// One read of one file; `stop` is set when the pane no longer wants it.
struct TDialogPreview1::TRead {
  QString path;
  std::atomic<bool> stop{false};
  std::shared_ptr<std::atomic<int>> stoppedReads;
};

struct TDialogPreview1::TResult {
  bool ok = false;
  QImage thumb;
  int width = 0, height = 0, dpi = 0;
  std::int64_t fileSize = 0;
};

void TDialogPreview1::StopReading() {
  if (current_) current_->stop = true;
  current_.reset();
}

void TDialogPreview1::Blank() {
  StopReading();
  PictureView1->FillWithBackground();
  Label1->clear();
}

bool TDialogPreview1::ShowFile(const QString& path) {
  Blank();
  if (!IsRegularFile(path)) return false;
  current_ = std::make_shared<TRead>();
  current_->path = path;
  current_->stoppedReads = stoppedReads_;
  pool_.start([read = current_, this] { Read(read, this); });
  return true;
}

// On a worker: the pane itself is touched only back on the GUI thread, and only while it still
// waits for this read (the pane waits for its workers before it goes).
void TDialogPreview1::Read(const std::shared_ptr<TRead>& read, TDialogPreview1* pane) {
  TResult result;
  auto stopped = [&] {
    if (!read->stop) return false;
    ++*read->stoppedReads;
    return true;
  };
  if (stopped()) return;
  TIEBitmap picture;
  TImageIO io(&picture);
  io.OnQueryCancel = [read] { return read->stop.load(); };
  // The pane never shows more than a thumbnail: a reader that can decode smaller does.
  io.ReducedSide = kThumbSide;
  io.ReadFileByContent(SystemPath(read->path));
  if (stopped()) return;
  if (!io.Aborting()) {
    QImage image = WrapAsQImage(picture);
    if (image.isNull()) {
      // Kinds Qt cannot show directly are shown as 24-bit colour.
      picture.SetPixelFormat(ie24RGB);
      image = WrapAsQImage(picture);
    }
    if (stopped()) return;
    // Only a small copy is kept; the pane never shows more.
    if (image.width() > kThumbSide || image.height() > kThumbSide)
      result.thumb = image.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
      result.thumb = image.copy();
    result.ok = !result.thumb.isNull();
    // The file's size, not the reduced picture's.
    result.width = io.Params().Width > 0 ? io.Params().Width : picture.Width();
    result.height = io.Params().Height > 0 ? io.Params().Height : picture.Height();
    result.dpi = io.Params().DpiX > 0 ? io.Params().DpiX : 96;
    result.fileSize = static_cast<std::int64_t>(io.Params().FileSize);
  }
  if (stopped()) return;
  QMetaObject::invokeMethod(pane, [pane, read, result] { pane->Show(read, result); }, Qt::QueuedConnection);
}

void TDialogPreview1::Show(const std::shared_ptr<TRead>& read, const TResult& result) {
  if (read != current_) return;  // the selection moved on meanwhile
  current_.reset();
  if (!result.ok) return;  // already blank
  PictureView1->SetPicture(result.thumb);
  const auto bytes = static_cast<std::int32_t>(std::min<std::int64_t>(result.fileSize, std::numeric_limits<std::int32_t>::max()));
  Label1->setText(QString("Dimension: %1 x %2\nResolution: %3 Pixels / Inch\nFile Size: %4")
                      .arg(result.width)
                      .arg(result.height)
                      .arg(result.dpi)
                      .arg(FormatFileSize(bytes)));
}
