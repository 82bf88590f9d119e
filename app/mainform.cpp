#include "mainform.h"

TMainForm1::TMainForm1(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm1");
  setWindowTitle("Pictavo");
  resize(1024, 700);
}
