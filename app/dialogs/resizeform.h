// The resize dialog: pixel size, print size, resolution and resample filter.
#pragma once

#include <QDialog>
#include <functional>

#include "core/globalsettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TMainForm1;
class TSpinEdit;
class TDecimalSpinEdit;

class TResizeForm1 : public QDialog {
  Q_OBJECT
 public:
  explicit TResizeForm1(TMainForm1& main);

  // The dialog's state; it outlives each dialog, and each creation sets it anew.
  static int ResizeTargetWidth, ResizeTargetHeight, ResizeDPI;
  static double ResizeAspectRatio;
  static bool ResizeUpdating, ResizePercentMode;
  // The resampling that OK runs; false when the picture could not be changed. Tests stand in.
  static std::function<bool(TMainForm1&, int width, int height, TResampleFilter filter)> ResampleOp;

  QLabel *LabelWidth1, *LabelHeight1, *LabelResolution1;
  TSpinEdit *WidthEdit1, *HeightEdit1;
  QComboBox* ComboBoxResizeDimensions1;
  TDecimalSpinEdit *WidthEdit2, *HeightEdit2, *ResolutionEdit1;
  QComboBox *ComboBoxResizeDimensions2, *ComboBoxResolution1;
  QCheckBox *CheckBoxLockAspectRatio1, *CheckBoxResampleFilter1;
  QComboBox* ComboBoxFilters1;
  QPushButton *Button1, *Button2;

  void FormShow();
  void ComboBoxResizeDimensions1Change();
  void WidthEdit1Change();
  void HeightEdit1Change();
  void ResolutionEdit1Change();
  void ComboBoxResolution1Change();
  void ComboBoxResizeDimensions2Change();
  void WidthEdit2Change();
  void HeightEdit2Change();
  void CheckBoxResampleFilter1Click();
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void RefreshPixelFields();
  void RefreshPrintFields();
  TMainForm1& main_;
  int width0_, height0_, viewDpi_;
};

// The resample filter of each item of the filter list, in its order.
struct TResampleFilterItem {
  const char* name;
  TResampleFilter filter;
};
extern const TResampleFilterItem ResampleFilterTable[13];
