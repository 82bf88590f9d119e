// File menu commands: open, import, close, recent files and backup, save, print, exit.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QThread>

#include "mainform.h"
#include "view/imageview.h"

void TMainForm1::closeEvent(QCloseEvent* event) {
  // The close box takes the same road as File, Exit; once that road is taken, the window
  // lets itself be closed.
  if (closing_) {
    event->accept();
    return;
  }
  event->ignore();
  exit1Click();
}

void TMainForm1::exit1Click() {
  closing_ = true;
  ImageView1->Deselect();
  ImageView1->viewport()->unsetCursor();
  ImageView1->SetMouseInteract(miNone);
  SaveSettingsAction1Execute();
  SaveFormPlacement();
  // exit(), not quit(): quit() would ask every window to close first, and a refusal (a
  // modal box that is up) would cancel the end of the run. Outside a running loop there is
  // nothing to end (and exit() would make every later loop return at once).
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}
