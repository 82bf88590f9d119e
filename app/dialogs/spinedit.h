// The dialogs' number fields are the program's own (widgets/spinedit.h); the OK and Cancel
// row is the geometry and options dialogs' own.
#pragma once

#include "widgets/spinedit.h"

class QBoxLayout;
class QDialog;
class QPushButton;
// The OK and Cancel buttons at the right of a dialog's last row, under their object names;
// Cancel rejects the dialog.
void AddOkCancelRow(QDialog* dialog, QBoxLayout* layout, QPushButton*& ok, const char* okName, QPushButton*& cancel,
                    const char* cancelName);
