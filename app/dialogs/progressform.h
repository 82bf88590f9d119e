// The wait window shown while a scanner delivers a picture.
#pragma once

#include <QDialog>

class QLabel;

class TProgressForm1 : public QDialog {
  Q_OBJECT
 public:
  explicit TProgressForm1(QWidget* parent = nullptr);
  QLabel* Label1;
};
