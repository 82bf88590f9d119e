// The rotate dialog: a free angle to the left or right, or a preset turn.
#pragma once

#include <QDialog>

class QButtonGroup;
class QPushButton;
class QRadioButton;
class TDecimalSpinEdit;
class TMainForm1;

class TRotateForm1 : public QDialog {
  Q_OBJECT
 public:
  explicit TRotateForm1(TMainForm1& main);
  TDecimalSpinEdit* RotateEdit1;
  QRadioButton *RadioButtonLeft1, *RadioButtonRight1;
  // The presets are one exclusive group: at most one is down, and none once an angle is typed.
  QPushButton *Preset90, *Preset180, *Preset270;
  QButtonGroup* PresetGroup;
  QPushButton *Button1, *Button2;

  void FormShow();
  void RotateEdit1Change();
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TMainForm1& main_;
};
