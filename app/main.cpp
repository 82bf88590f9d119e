#include <QApplication>
#include <QStyleFactory>

#include "appicons.h"
#include "filter/filters.h"
#include "mainform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Pictavo");
  QApplication::setApplicationDisplayName("Pictavo");
  QApplication::setApplicationVersion(PICTAVO_VERSION);
  if (QStyle* style = QStyleFactory::create("Fusion")) QApplication::setStyle(style);
  QApplication::setWindowIcon(ToolIcon("app"));
  // Automatic deinterlacing beeps when it finds nothing to do.
  SetSystemBeepHook([] { QApplication::beep(); });
  TMainForm1 form;
  form.show();
  return app.exec();
}
