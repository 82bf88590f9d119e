// The list of scanners and cameras to import from.
#pragma once

#include <QDialog>
#include <vector>

#include "scan/scanner.h"

class QLabel;
class QListWidget;
class QPushButton;

class TAcquireSourceForm1 : public QDialog {
  Q_OBJECT
 public:
  explicit TAcquireSourceForm1(QWidget* parent = nullptr);
  QListWidget* SourceList1 = nullptr;
  QLabel* Label1 = nullptr;  // tells when there is nothing to choose
  QPushButton* OKButton1 = nullptr;
  QPushButton* CancelButton1 = nullptr;

  // Fills the list; `preferred` (the device chosen last time) is selected when it is there,
  // else the first device.
  void SetDevices(const std::vector<TScanDevice>& devices, const QString& preferred);
  // The chosen device's name; empty when none is selected.
  QString SelectedDevice() const;
  // Selects the device of that name; false when it is not in the list.
  bool SelectDevice(const QString& name);

 private:
  void UpdateButtons();
};
