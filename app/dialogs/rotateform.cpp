/*
 * Builds the rotate dialog and turns its choice into the text in ActionParam before the main
 * form's rotate action runs. A free angle comes from RotateEdit1 together with Left or Right. The
 * three checkable presets form one exclusive group, and any change to the angle releases them. OK
 * gives a pressed preset priority over the angle, then rotates with mouse actions turned off and
 * refreshes the status bar.
 */
#include "rotateform.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialogmath.h"
#include "globals.h"
#include "mainform.h"
#include "spinedit.h"

TRotateForm1::TRotateForm1(TMainForm1& main) : QDialog(&main), main_(main) {
  setObjectName("RotateForm1");
  setWindowTitle("Rotate");
  setAttribute(Qt::WA_DeleteOnClose);
  auto* outer = new QVBoxLayout(this);
  auto* free = new QGroupBox(" Free ", this);
  auto* fl = new QHBoxLayout(free);
  fl->addWidget(new QLabel("Angle:", free));
  RotateEdit1 = new TDecimalSpinEdit(free);
  RotateEdit1->setObjectName("RotateEdit1");
  RotateEdit1->setDecimals(2);
  // The range keeps a free turn from being zero or a full circle; the field starts at 45.
  RotateEdit1->setRange(0.01, 359.99);
  RotateEdit1->setSingleStep(1);
  RotateEdit1->setValue(45);
  fl->addWidget(RotateEdit1);
  RadioButtonLeft1 = new QRadioButton("Left", free);
  RadioButtonLeft1->setObjectName("RadioButtonLeft1");
  RadioButtonLeft1->setChecked(true);
  RadioButtonRight1 = new QRadioButton("Right", free);
  RadioButtonRight1->setObjectName("RadioButtonRight1");
  fl->addWidget(RadioButtonLeft1);
  fl->addWidget(RadioButtonRight1);
  outer->addWidget(free);

  auto* preset = new QGroupBox(" Preset ", this);
  auto* pl = new QHBoxLayout(preset);
  // Each preset is a checkable button in the preset row; the group created below makes them
  // exclusive.
  auto makePreset = [&](const char* name, const QString& text) {
    auto* b = new QPushButton(text, preset);
    b->setObjectName(name);
    b->setCheckable(true);
    pl->addWidget(b);
    return b;
  };
  // fromUtf8 builds the degree sign from the UTF-8 bytes of the source text.
  Preset90 = makePreset("Preset90", QString::fromUtf8("90°"));
  Preset180 = makePreset("Preset180", QString::fromUtf8("180°"));
  Preset270 = makePreset("Preset270", QString::fromUtf8("270°"));
  PresetGroup = new QButtonGroup(this);
  for (QPushButton* b : {Preset90, Preset180, Preset270}) PresetGroup->addButton(b);
  outer->addWidget(preset);

  AddOkCancelRow(this, outer, Button1, "Button1", Button2, "Button2");

  connect(RotateEdit1, &QDoubleSpinBox::valueChanged, this, [this] { RotateEdit1Change(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TRotateForm1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// Runs on every show: focus goes to the angle, and ActionParam is reset to "0" until OK sets it.
void TRotateForm1::FormShow() {
  RotateEdit1->setFocus();
  ActionParam = "0";
}

// Any change to the angle, typed or stepped, releases a pressed preset, so OK then uses the angle.
void TRotateForm1::RotateEdit1Change() {
  // An exclusive group keeps one button down; it lets go of all of them only while it is not.
  PresetGroup->setExclusive(false);
  for (QPushButton* b : {Preset90, Preset180, Preset270}) b->setChecked(false);
  PresetGroup->setExclusive(true);
}

void TRotateForm1::Button1Click() {
  // A preset turns as named, whatever Left or Right says.
  if (Preset90->isChecked()) ActionParam = "90";
  else if (Preset180->isChecked()) ActionParam = "180";
  else if (Preset270->isChecked()) ActionParam = "270";
  else ActionParam = AngleText(RotateEdit1->value(), RadioButtonRight1->isChecked());
  // ActionParam is set before the rotate action runs, and mouse actions stay off until the status
  // bar has been refreshed.
  main_.DisableMouseAction1Execute();
  main_.RotateAction2Execute();
  main_.AddStatusBarInfo1Execute();
  main_.EnableMouseAction1Execute();
  accept();
}
