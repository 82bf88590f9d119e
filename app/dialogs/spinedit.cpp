/*
 * Adds a dialog's closing OK and Cancel row, pushed right by a stretch, and hands both buttons
 * back through the reference arguments.
 */
#include "spinedit.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

void AddOkCancelRow(QDialog* dialog, QBoxLayout* layout, QPushButton*& ok, const char* okName, QPushButton*& cancel,
                    const char* cancelName) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  ok = new QPushButton("OK", dialog);
  ok->setObjectName(okName);
  ok->setDefault(true);
  cancel = new QPushButton("Cancel", dialog);
  cancel->setObjectName(cancelName);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  // Only Cancel is connected here; the caller must wire OK itself.
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}
