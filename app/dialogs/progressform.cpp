#include "progressform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 265, kHeight = 65;
}

TProgressForm1::TProgressForm1(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("ProgressForm1");
  setWindowTitle("Pictavo");
  // The box stands for a window of the run, not of a dialog: nothing else is clicked while it is up.
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);
  Label1 = new QLabel("Scanning, please wait....", this);
  Label1->setObjectName("Label1");
  Label1->setAlignment(Qt::AlignCenter);
  layout->addWidget(Label1, 1);
  CancelButton1 = new QPushButton("Cancel", this);
  CancelButton1->setObjectName("CancelButton1");
  CancelButton1->setVisible(false);
  layout->addWidget(CancelButton1, 0, Qt::AlignHCenter);
  connect(CancelButton1, &QPushButton::clicked, this, &TProgressForm1::CancelClick);
  setFixedSize(kWidth, kHeight);
}

void TProgressForm1::SetCancelHandler(std::function<void()> onCancel) {
  onCancel_ = std::move(onCancel);
  CancelButton1->setVisible(static_cast<bool>(onCancel_));
  CancelButton1->setEnabled(true);
  // Room for the button below the label; without one the box keeps its small size.
  setFixedSize(kWidth, onCancel_ ? std::max(kHeight, sizeHint().height()) : kHeight);
}

void TProgressForm1::ShowAndPaint() {
  show();
  raise();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TProgressForm1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
  if (over) move(over->geometry().center() - QPoint(width() / 2, height() / 2));
}

void TProgressForm1::CancelClick() {
  if (!onCancel_) return;
  CancelButton1->setEnabled(false);  // once is enough; the work stops at its next step
  onCancel_();
}

void TProgressForm1::keyPressEvent(QKeyEvent* event) {
  // Escape cancels where there is something to cancel; the box never closes itself.
  if (event->key() == Qt::Key_Escape) {
    if (CancelButton1->isVisible() && CancelButton1->isEnabled()) CancelClick();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TProgressForm1::closeEvent(QCloseEvent* event) {
  // Whoever showed the box hides it when the work is over.
  event->ignore();
}
