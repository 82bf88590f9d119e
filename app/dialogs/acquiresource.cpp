/*
 * Builds the Select Source dialog in code: a device list, a note shown when the list is empty, and
 * Select and Cancel buttons. Each item shows the device's label and keeps its name under
 * Qt::UserRole. SelectedDevice returns the name, not the label, and SelectDevice matches on it.
 * Select is enabled only while an item is selected, and both the button and a double-click accept
 * only with a selection.
 */
#include "acquiresource.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TAcquireSourceForm1::TAcquireSourceForm1(QWidget* parent) : QDialog(parent) {
  setObjectName("AcquireSourceForm1");
  setWindowTitle("Select Source");
  auto* layout = new QVBoxLayout(this);
  auto* caption = new QLabel("Sources:", this);
  layout->addWidget(caption);
  SourceList1 = new QListWidget(this);
  SourceList1->setObjectName("SourceList1");
  SourceList1->setSelectionMode(QAbstractItemView::SingleSelection);
  SourceList1->setMinimumSize(320, 140);
  layout->addWidget(SourceList1, 1);
  caption->setBuddy(SourceList1);
  Label1 = new QLabel("No scanner or camera was found.", this);
  Label1->setObjectName("Label1");
  Label1->setVisible(false);
  layout->addWidget(Label1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  OKButton1 = new QPushButton("Select", this);
  OKButton1->setObjectName("OKButton1");
  OKButton1->setDefault(true);
  CancelButton1 = new QPushButton("Cancel", this);
  CancelButton1->setObjectName("CancelButton1");
  buttons->addWidget(OKButton1);
  buttons->addWidget(CancelButton1);
  layout->addLayout(buttons);
  connect(OKButton1, &QPushButton::clicked, this, [this] {
    if (!SelectedDevice().isEmpty()) accept();
  });
  connect(CancelButton1, &QPushButton::clicked, this, &QDialog::reject);
  connect(SourceList1, &QListWidget::itemSelectionChanged, this, &TAcquireSourceForm1::UpdateButtons);
  connect(SourceList1, &QListWidget::itemDoubleClicked, this, [this] {
    if (!SelectedDevice().isEmpty()) accept();
  });
  // Runs once on the empty list, so Select starts disabled.
  UpdateButtons();
}

void TAcquireSourceForm1::SetDevices(const std::vector<TScanDevice>& devices, const QString& preferred) {
  SourceList1->clear();
  for (const TScanDevice& d : devices) {
    auto* item = new QListWidgetItem(d.Label(), SourceList1);
    item->setData(Qt::UserRole, d.name);
  }
  Label1->setVisible(devices.empty());
  // Without a matching preferred device the first row is chosen; with no devices nothing is, and
  // Select stays disabled.
  if (!SelectDevice(preferred) && SourceList1->count() > 0) SourceList1->setCurrentRow(0);
  UpdateButtons();
}

QString TAcquireSourceForm1::SelectedDevice() const {
  const QList<QListWidgetItem*> items = SourceList1->selectedItems();
  // Single selection allows at most one item, so the first selected item is the choice.
  return items.isEmpty() ? QString() : items.front()->data(Qt::UserRole).toString();
}

bool TAcquireSourceForm1::SelectDevice(const QString& name) {
  // An empty name never matches, so a device stored without a name selects nothing.
  if (name.isEmpty()) return false;
  for (int i = 0; i < SourceList1->count(); ++i)
    if (SourceList1->item(i)->data(Qt::UserRole).toString() == name) {
      SourceList1->setCurrentRow(i);
      return true;
    }
  return false;
}

void TAcquireSourceForm1::UpdateButtons() { OKButton1->setEnabled(!SelectedDevice().isEmpty()); }
