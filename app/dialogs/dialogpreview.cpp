#include "dialogpreview.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <limits>

#include "system/sysinfo.h"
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
}

void TDialogPreview1::CheckBox1Click() {
  if (CheckBox1->isChecked()) {
    if (SelectionHandler) SelectionHandler();
  } else {
    Blank();
  }
}

void TDialogPreview1::Blank() {
  PictureView1->FillWithBackground();
  Label1->clear();
}

bool TDialogPreview1::ShowFile(const QString& path) {
  if (!QFileInfo(path).isFile()) {
    Blank();
    return false;
  }
  TIEBitmap picture;
  TImageIO io(&picture);
  io.ReadFileByContent(QFile::encodeName(path).toStdString());
  if (io.Aborting()) {
    Blank();
    return false;
  }
  QImage image = WrapAsQImage(picture);
  if (image.isNull()) {
    // Kinds Qt cannot show directly are shown as 24-bit colour.
    picture.SetPixelFormat(ie24RGB);
    image = WrapAsQImage(picture);
  }
  // Only a small copy is kept; the pane never shows more.
  if (image.width() > kThumbSide || image.height() > kThumbSide)
    image = image.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  else
    image = image.copy();
  PictureView1->SetPicture(image);
  const int dpi = io.Params().DpiX > 0 ? io.Params().DpiX : 96;
  const std::int64_t size = GetFileSizeBytes(path);
  const auto bytes = static_cast<std::int32_t>(std::min<std::int64_t>(size, std::numeric_limits<std::int32_t>::max()));
  Label1->setText(QString("Dimension: %1 x %2\nResolution: %3 Pixels / Inch\nFile Size: %4")
                      .arg(picture.Width())
                      .arg(picture.Height())
                      .arg(dpi)
                      .arg(FormatFileSize(bytes)));
  return true;
}
