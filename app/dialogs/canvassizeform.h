// The canvas-size dialog: a new canvas around the centred picture, filled with a colour.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <functional>

#include "core/ietypes.h"

class QLabel;
class TIEBitmap;
class QPushButton;
class TMainForm1;
class TSpinEdit;

// A drop-down of the twenty named colours and "Custom Color...", which opens the colour dialog.
class TCanvasColorEdit : public QComboBox {
  Q_OBJECT
 public:
  explicit TCanvasColorEdit(QWidget* parent = nullptr);
  TColor SelectedColor() const { return colour_; }
  void SetSelectedColor(TColor colour);

 private:
  void ItemChosen(int index);
  TColor colour_ = 0xFFFFFF;
};

class TCanvasSizeForm1 : public QDialog {
  Q_OBJECT
 public:
  explicit TCanvasSizeForm1(TMainForm1& main);
  QLabel *LabelWidth1, *LabelHeight1;
  TSpinEdit *WidthEdit1, *HeightEdit1;
  TCanvasColorEdit* ColorEdit1;
  QPushButton *Button1, *Button2;

  void Button1Click();
  // The canvas change that OK runs; false when the picture could not be changed. Tests stand in.
  static std::function<bool(TIEBitmap&, int width, int height, double fill)> ResizeCanvasOp;

 private:
  TMainForm1& main_;
};
