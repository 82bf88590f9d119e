// The dialogs the main window opens: the first-run box, options, resize, rotate and canvas size.
#include <QApplication>
#include <QLocale>
#include <QTimer>

#include "dialogs/canvassizeform.h"
#include "dialogs/firstruninfo.h"
#include "dialogs/optionsform.h"
#include "dialogs/resizeform.h"
#include "dialogs/rotateform.h"
#include "dialogs/rundialogs.h"
#include "io/imageio.h"
#include "mainform.h"
#include "sidebar.h"

void TMainForm1::ThreadedTimer1Timer() {
  ThreadedTimer1->stop();
  auto* box = new TFirstRunInfo1(this);
  // Modal to the main window only, so that the help window that F1 opens from the box can
  // be read while the box is up.
  box->setWindowModality(Qt::WindowModal);
  box->exec();
}

void TMainForm1::ProgramOptions2Click() {
  auto* dialog = new TOptionsForm1(this);
  dialog->exec();
}

void TMainForm1::SetUpDialogCommands() {
  // Resize hides the strip first and leaves the Arrow tool selected.
  OpenResizeDialog = [this] {
    HideThumbs1Execute();
    RunResizeDialog(*this);
    AdvToolBarButton5Click();
  };
  // Like every command that changes the picture, Rotate and Canvas Size close the strip first:
  // its cells would show the picture as it was, and a cell applied before would no longer be
  // the newest undo step that "Original" takes off.
  OpenRotateDialog = [this] {
    HideThumbs1Execute();
    RunRotateDialog(*this);
  };
  OpenCanvasSizeDialog = [this] {
    HideThumbs1Execute();
    RunCanvasSizeDialog(*this);
  };
  OpenSaveOptionsDialog = [this](TImageIO& io, int page) { return io.DoPreviews(page, this); };
}

bool RunResizeDialog(TMainForm1& main) {
  auto* dialog = new TResizeForm1(main);
  return dialog->exec() == QDialog::Accepted;
}

bool RunRotateDialog(TMainForm1& main) {
  auto* dialog = new TRotateForm1(main);
  return dialog->exec() == QDialog::Accepted;
}

bool RunCanvasSizeDialog(TMainForm1& main) {
  auto* dialog = new TCanvasSizeForm1(main);
  const bool ok = dialog->exec() == QDialog::Accepted;
  if (main.EffectsGroup1) main.EffectsGroup1->ClearSelection();
  main.EnableMouseAction1Execute();
  return ok;
}
