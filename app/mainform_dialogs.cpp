// The dialogs the main window opens: the first-run box, options, resize, rotate and canvas size.
#include <QTimer>

#include "dialogs/firstruninfo.h"
#include "mainform.h"

void TMainForm1::ThreadedTimer1Timer() {
  ThreadedTimer1->stop();
  auto* box = new TFirstRunInfo1(this);
  // Modal to the main window only, so that the help window that F1 opens from the box can
  // be read while the box is up.
  box->setWindowModality(Qt::WindowModal);
  box->exec();
}

void TMainForm1::ProgramOptions2Click() {
  // The options dialog arrives with the dialogs; until then the item does nothing.
}
