#include "progressform.h"

#include <QLabel>
#include <QVBoxLayout>

TProgressForm1::TProgressForm1(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog) {
  setObjectName("ProgressForm1");
  setFixedSize(265, 65);
  auto* layout = new QVBoxLayout(this);
  Label1 = new QLabel("Scanning, please wait....", this);
  Label1->setObjectName("Label1");
  Label1->setAlignment(Qt::AlignCenter);
  layout->addWidget(Label1);
  setStyleSheet("TProgressForm1 { border: 1px solid palette(dark); }");
  // Centred on the window that shows it.
  if (parent) move(parent->window()->geometry().center() - rect().center());
}
