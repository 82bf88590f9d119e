#include "appsetup.h"

#include <QApplication>
#include <QStyleFactory>

#include "appicons.h"
#include "filter/filters.h"

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName("Pictavo");
  // No display name: Qt would add it to every window's caption, and the captions are the
  // windows' own ("First Run Information", "About", "Full Screen").
  QApplication::setApplicationVersion(PICTAVO_VERSION);
  if (QStyle* style = QStyleFactory::create("Fusion")) app.setStyle(style);
  QApplication::setWindowIcon(ToolIcon("app"));
  // Automatic deinterlacing beeps when it finds nothing to do.
  SetSystemBeepHook([] { QApplication::beep(); });
}
