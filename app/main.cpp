#include <QApplication>

#include "mainform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Pictavo");
  TMainForm1 form;
  form.show();
  return app.exec();
}
