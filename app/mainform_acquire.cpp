// File, Import: a picture from a scanner or camera (through SANE) into the view.
#include <QApplication>
#include <QEventLoop>
#include <cmath>
#include <functional>

#include "dialogs/acquiresource.h"
#include "dialogs/progressform.h"
#include "mainform.h"
#include "scan/scanner.h"
#include "system/systemui.h"
#include "view/imageview.h"

namespace {

// What an import asks of the device: a colour picture at a resolution fit for photographs.
const TScanSettings kImportSettings{scmColor, 8, 300};

// Starts the job, shows the wait box and runs the event loop until the job is over; the box
// is then the only window that takes input. The box shows only once the job runs, so that
// its Cancel always reaches a running job.
void RunJob(TScanJob& job, const std::function<void()>& start, TProgressForm1& box) {
  bool done = false;
  QEventLoop loop;
  QObject::connect(&job, &TScanJob::Finished, &loop, [&] {
    done = true;
    loop.quit();
  });
  start();
  box.ShowAndPaint();
  if (!done) loop.exec();
  box.hide();
}

}  // namespace

void TMainForm1::WAIN1Click() { ImportImage(1); }

void TMainForm1::DigitalCamera1Click() { ImportImage(2); }

bool TMainForm1::ChooseAcquireSource(int kind) {
  std::vector<TScanDevice> devices;
  if (kind == 2) {
    TProgressForm1 wait(this);
    ProgressForm1 = &wait;
    TScanJob job;
    RunJob(job, [&job] { job.StartListing(); }, wait);
    devices = job.Devices();
    ProgressForm1 = nullptr;
  } else {
    DisableMouseAction1Execute();
    devices = ListScanDevices();
    EnableMouseAction1Execute();
  }
  TAcquireSourceForm1 chooser(this);
  chooser.SetDevices(devices, AcquireSource);
  if (chooser.exec() != QDialog::Accepted || chooser.SelectedDevice().isEmpty()) return false;
  AcquireSource = chooser.SelectedDevice();
  return true;
}

bool TMainForm1::AcquireImage() {
  AcquireCancelled = false;
  if (AcquireSource.isEmpty()) return false;
  TScanJob job;
  TProgressForm1 wait(this);
  wait.SetCancelHandler([&job] { job.Cancel(); });
  ProgressForm1 = &wait;
  RunJob(job, [this, &job] { job.StartScan(AcquireSource, kImportSettings); }, wait);
  ProgressForm1 = nullptr;

  TScanResult result = job.TakeResult();
  if (result.status != ssOk || !result.picture) {
    AcquireCancelled = result.status == ssCancelled;
    return false;
  }
  // Only a whole scan reaches the view; the picture before it goes, with its layers, objects
  // and undo steps, only now.
  ClearPictureForImport();
  ImageView1->ReplacePicture(std::move(result.picture));
  auto dpi = [](double v) { return v > 0 && v < 1e6 ? static_cast<int>(std::lround(v)) : 0; };
  if (const int x = dpi(result.dpiX)) ImageView1->DpiX = x;
  if (const int y = dpi(result.dpiY)) ImageView1->DpiY = y;
  return true;
}

void TMainForm1::ImportImage(int kind) {
  if (!ConfirmImport()) return;
  // The picture shown stays until a new one has arrived: choosing no device, cancelling the
  // scan or a device that fails leaves it, its undo steps and its file name as they were.
  if (!ChooseAcquireSource(kind)) return;
  const QString before = StatusText(0);
  SetStatusText(0, "Importing image...");
  if (!AcquireImage()) {
    SetStatusText(0, before);
    if (!AcquireCancelled) SystemUi().MessageBox(this, "Error importing image!", mkError, mbOK);
    return;
  }
  ImportFinished();
}
