// The editor's main window.
#pragma once

#include <QMainWindow>

class TMainForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm1(QWidget* parent = nullptr);
};
