/*
 * Sets up the application, shows the main window and runs the event loop.
 */
#include <QApplication>

#include "appsetup.h"
#include "mainform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetUpApplication(app);
  TMainForm1 form;
  form.show();
  return app.exec();
}
