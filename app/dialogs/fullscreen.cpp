/*
 * A frameless, maximised dialog that shows a copy of the picture in an image view on black, with
 * no frame or scroll bars. FitPicture uses fit-to-window when the picture is larger than the
 * viewport on either side, else 100 %; it runs again on each viewport resize. Escape and F12 close
 * the window, both in keyPressEvent and in a filter on the view and its viewport. Auto-repeat is
 * ignored, and the filter closes only on a release whose press it saw.
 */
#include "fullscreen.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/iebitmap.h"
#include "view/imageview.h"

namespace {
bool ClosesTheWindow(int key) { return key == Qt::Key_Escape || key == Qt::Key_F12; }
}  // namespace

TFullScreenForm1::TFullScreenForm1(const TIEBitmap& picture, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName("FullScreenForm1");
  setWindowTitle("Full Screen");
  setWindowState(Qt::WindowMaximized);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new TImageView(this);
  view_->setObjectName("FullScreenView1");
  view_->setFrameShape(QFrame::NoFrame);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->SetBackgroundColor(clBlack);
  view_->viewport()->setCursor(Qt::ArrowCursor);
  view_->PictureBitmap()->AssignFrom(picture);
  view_->PictureChanged();
  layout->addWidget(view_);
  view_->installEventFilter(this);
  view_->viewport()->installEventFilter(this);
  FitPicture();
}

void TFullScreenForm1::FitPicture() {
  const TIEBitmap* bmp = view_->PictureBitmap();
  const QSize area = view_->viewport()->size();
  // E.g. a 2000×800 picture in a 1920×1080 viewport is fitted, while a 1600×900 one is shown at
  // 100 %.
  if (bmp->Width() > area.width() || bmp->Height() > area.height()) view_->Fit();
  else view_->SetZoom(100);
}

void TFullScreenForm1::keyPressEvent(QKeyEvent* event) {
  // A key held down since the main window (F12 opens this window) repeats here: only a
  // fresh press counts.
  if (ClosesTheWindow(event->key()) && !event->isAutoRepeat()) {
    reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TFullScreenForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (ClosesTheWindow(key->key()) && !key->isAutoRepeat()) {
      // The release of the F12 that opened the window lands here too; only a release whose
      // press this window saw closes it.
      if (event->type() == QEvent::KeyPress) {
        // The press is only recorded and passed on; closing waits for its release.
        pressed_.insert(key->key());
        return false;
      }
      if (pressed_.contains(key->key())) {
        reject();
        return true;
      }
      // A release without a recorded press is swallowed and the window stays open.
      return true;
    }
  }
  // The constructor fits before the window has its maximised size; this resize fits again at the
  // final size.
  if (watched == view_->viewport() && event->type() == QEvent::Resize) FitPicture();
  return QDialog::eventFilter(watched, event);
}
