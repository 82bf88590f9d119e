/*
 * Builds the resize dialog and keeps its pixel fields, print fields and resolution in step through
 * the class's static state. ResizeTargetWidth, ResizeTargetHeight and ResizeDPI hold the size that
 * OK will apply. Each change handler updates them from one field and then rewrites the other group
 * of fields from them. ResizeUpdating silences the handlers while the code itself writes fields;
 * the constructor leaves it set and the first show clears it. OK checks the target against
 * kMaxPixelSide, applies the resolution to the view, runs ResampleOp with the chosen filter and
 * puts the resolution back if that fails.
 */
#include "resizeform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogmath.h"
#include "globals.h"
#include "mainform.h"
#include "proc/imageproc.h"
#include "routines.h"
#include "spinedit.h"
#include "system/systemui.h"
#include "view/imageview.h"

// Order matters twice here: the filter combo box lists these names in this order, and OK picks the
// filter by the combo's current index, so moving an entry moves its name and its filter together.
const TResampleFilterItem ResampleFilterTable[13] = {
    {"Bell", rfBell},
    {"Bicubic", rfBicubic},
    {"Bilinear", rfBilinear},
    {"BSpline", rfBSpline},
    {"Fast Linear", rfFastLinear},
    {"Hermite", rfHermite},
    {"Lanczos", rfLanczos3},
    {"Linear", rfLinear},
    {"Mitchell", rfMitchell},
    {"Nearest Neighbor", rfNearest},
    {"ProjectBW (Best for black & white)", rfProjectBW},
    {"ProjectWB (Best for black & white)", rfProjectWB},
    {"Triangle", rfTriangle},
};

// These are starting values only; each dialog's constructor overwrites them from the current
// picture before any handler is connected.
int TResizeForm1::ResizeTargetWidth = 0, TResizeForm1::ResizeTargetHeight = 0, TResizeForm1::ResizeDPI = 96;
double TResizeForm1::ResizeAspectRatio = 1;
bool TResizeForm1::ResizeUpdating = false, TResizeForm1::ResizePercentMode = false;
// OK runs whatever is stored here, so it can be swapped out. It must return false when the picture
// could not be changed, because OK then restores the resolution and reports a lack of memory.
std::function<bool(TMainForm1&, int, int, TResampleFilter)> TResizeForm1::ResampleOp =
    [](TMainForm1& m, int w, int h, TResampleFilter f) { return m.ImageProc1.Resample(w, h, f, false); };

namespace {
// Sets the field's range, decimals and step before its value, while the dialog's own writes
// are marked, so that no change handler sees a half-set field.
void SetField(QSpinBox* box, int minimum, int maximum, int value) {
  box->setRange(minimum, maximum);
  box->setValue(value);
}
void SetField(QDoubleSpinBox* box, int decimals, double minimum, double maximum, double step, double value) {
  // Decimals are set first because QDoubleSpinBox rounds its range and value to the current number
  // of decimals, so a value set earlier would be rounded with the old precision.
  box->setDecimals(decimals);
  box->setRange(minimum, maximum);
  box->setSingleStep(step);
  box->setValue(value);
}
// Raises ResizeUpdating for one scope and then restores the earlier value rather than false. A
// guard opened inside another guard, or while the constructor's flag is still set, therefore
// leaves the flag set when it ends.
struct TUpdating {
  bool old = TResizeForm1::ResizeUpdating;
  TUpdating() { TResizeForm1::ResizeUpdating = true; }
  ~TUpdating() { TResizeForm1::ResizeUpdating = old; }
};
// An empty combo box reports index -1, and std::max maps that to 0, the first unit.
TPrintUnit UnitOf(const QComboBox* box) { return static_cast<TPrintUnit>(std::max(0, box->currentIndex())); }
}  // namespace

TResizeForm1::TResizeForm1(TMainForm1& main) : QDialog(&main), main_(main) {
  setObjectName("ResizeForm1");
  setWindowTitle("Resize");
  setAttribute(Qt::WA_DeleteOnClose);
  const TIEBitmap* bmp = main.ImageView1->PictureBitmap();
  // A picture with a zero side would give 0 here. Raising it to 1 keeps the aspect ratio below
  // from dividing by zero.
  width0_ = std::max(1, bmp->Width());
  height0_ = std::max(1, bmp->Height());
  viewDpi_ = main.ViewDpiX();
  // Set before any field is filled and cleared only by FormShow, so the handlers connected at the
  // end do nothing until the dialog is shown.
  ResizeUpdating = true;
  ResizePercentMode = false;
  // The target starts as the current picture at the view's resolution, so OK with no edits takes
  // the sameSize path. For example, 800 x 600 gives an aspect ratio of 800 / 600 = 1.333.
  ResizeTargetWidth = width0_;
  ResizeTargetHeight = height0_;
  ResizeDPI = viewDpi_;
  ResizeAspectRatio = static_cast<double>(width0_) / height0_;

  auto* outer = new QVBoxLayout(this);
  auto* original = new QGroupBox(" Original ", this);
  auto* og = new QGridLayout(original);
  LabelWidth1 = new QLabel(QString("%1 Pixels").arg(width0_), original);
  LabelHeight1 = new QLabel(QString("%1 Pixels").arg(height0_), original);
  LabelResolution1 = new QLabel(QString("%1 Pixels / Inch").arg(viewDpi_), original);
  og->addWidget(new QLabel("Width:", original), 0, 0);
  og->addWidget(LabelWidth1, 0, 1);
  og->addWidget(new QLabel("Height:", original), 1, 0);
  og->addWidget(LabelHeight1, 1, 1);
  og->addWidget(new QLabel("Resolution:", original), 2, 0);
  og->addWidget(LabelResolution1, 2, 1);
  outer->addWidget(original);

  auto* pixel = new QGroupBox(" Pixel Dimensions ", this);
  auto* pg = new QGridLayout(pixel);
  WidthEdit1 = new TSpinEdit(pixel);
  HeightEdit1 = new TSpinEdit(pixel);
  ComboBoxResizeDimensions1 = new QComboBox(pixel);
  ComboBoxResizeDimensions1->addItems({"Pixels", "Percent"});
  pg->addWidget(new QLabel("Width:", pixel), 0, 0);
  pg->addWidget(WidthEdit1, 0, 1);
  // Spans both rows so that one unit choice sits beside width and height and applies to both.
  pg->addWidget(ComboBoxResizeDimensions1, 0, 2, 2, 1, Qt::AlignVCenter);
  pg->addWidget(new QLabel("Height:", pixel), 1, 0);
  pg->addWidget(HeightEdit1, 1, 1);
  outer->addWidget(pixel);

  auto* print = new QGroupBox(" Print Size ", this);
  auto* rg = new QGridLayout(print);
  WidthEdit2 = new TDecimalSpinEdit(print);
  HeightEdit2 = new TDecimalSpinEdit(print);
  ComboBoxResizeDimensions2 = new QComboBox(print);
  ComboBoxResizeDimensions2->addItems({"Inches", "Centimeters", "Millimeters"});
  ResolutionEdit1 = new TDecimalSpinEdit(print);
  ComboBoxResolution1 = new QComboBox(print);
  ComboBoxResolution1->addItems({"Pixels / Inch", "Pixels / CM"});
  rg->addWidget(new QLabel("Width:", print), 0, 0);
  rg->addWidget(WidthEdit2, 0, 1);
  rg->addWidget(ComboBoxResizeDimensions2, 0, 2, 2, 1, Qt::AlignVCenter);
  rg->addWidget(new QLabel("Height:", print), 1, 0);
  rg->addWidget(HeightEdit2, 1, 1);
  rg->addWidget(new QLabel("Resolution:", print), 2, 0);
  rg->addWidget(ResolutionEdit1, 2, 1);
  rg->addWidget(ComboBoxResolution1, 2, 2);
  outer->addWidget(print);

  CheckBoxLockAspectRatio1 = new QCheckBox("Lock Aspect Ratio", this);
  CheckBoxLockAspectRatio1->setChecked(true);
  outer->addWidget(CheckBoxLockAspectRatio1);
  auto* filterRow = new QHBoxLayout;
  CheckBoxResampleFilter1 = new QCheckBox("Resample Image Using:", this);
  CheckBoxResampleFilter1->setChecked(true);
  ComboBoxFilters1 = new QComboBox(this);
  // The list is filled from the table, so item i is ResampleFilterTable[i].
  for (const TResampleFilterItem& f : ResampleFilterTable) ComboBoxFilters1->addItem(f.name);
  ComboBoxFilters1->setCurrentText("Lanczos");
  filterRow->addWidget(CheckBoxResampleFilter1);
  filterRow->addWidget(ComboBoxFilters1, 1);
  outer->addLayout(filterRow);

  AddOkCancelRow(this, outer, Button1, "Button1", Button2, "Button2");

  // This array and widgets pair up by position: a widget added to one must go into the other at
  // the same index, or the names land on the wrong widgets.
  const char* names[] = {"LabelWidth1", "LabelHeight1", "LabelResolution1", "WidthEdit1", "HeightEdit1",
                         "ComboBoxResizeDimensions1", "WidthEdit2", "HeightEdit2", "ComboBoxResizeDimensions2",
                         "ResolutionEdit1", "ComboBoxResolution1", "CheckBoxLockAspectRatio1",
                         "CheckBoxResampleFilter1", "ComboBoxFilters1", "Button1", "Button2"};
  QWidget* widgets[] = {LabelWidth1, LabelHeight1, LabelResolution1, WidthEdit1, HeightEdit1,
                        ComboBoxResizeDimensions1, WidthEdit2, HeightEdit2, ComboBoxResizeDimensions2,
                        ResolutionEdit1, ComboBoxResolution1, CheckBoxLockAspectRatio1,
                        CheckBoxResampleFilter1, ComboBoxFilters1, Button1, Button2};
  for (std::size_t i = 0; i < std::size(names); ++i) widgets[i]->setObjectName(names[i]);

  // Filled while ResizeUpdating is still set from above.
  SetField(WidthEdit1, 1, kMaxPixelSide, width0_);
  SetField(HeightEdit1, 1, kMaxPixelSide, height0_);
  // UnitOf casts the combo index straight to TPrintUnit, so the item order above has to match that
  // enum.
  ComboBoxResizeDimensions2->setCurrentIndex(LocaleIsNonMetric() ? puInches : puCentimeters);
  // Its guard restores ResizeUpdating to the true value set above when it ends.
  RefreshPrintFields();
  ResizeUpdating = true;
  // Pixels / Inch is the first resolution item, so this field starts with 0 decimals, whole steps
  // and the view's DPI.
  SetField(ResolutionEdit1, 0, 1, 19634, 1, viewDpi_);

  // Connected only after every field holds its first value, so filling the fields fires no
  // handler.
  connect(ComboBoxResizeDimensions1, &QComboBox::currentIndexChanged, this, [this] { ComboBoxResizeDimensions1Change(); });
  connect(WidthEdit1, &QSpinBox::valueChanged, this, [this] { WidthEdit1Change(); });
  connect(HeightEdit1, &QSpinBox::valueChanged, this, [this] { HeightEdit1Change(); });
  connect(ResolutionEdit1, &QDoubleSpinBox::valueChanged, this, [this] { ResolutionEdit1Change(); });
  connect(ComboBoxResolution1, &QComboBox::currentIndexChanged, this, [this] { ComboBoxResolution1Change(); });
  connect(ComboBoxResizeDimensions2, &QComboBox::currentIndexChanged, this, [this] { ComboBoxResizeDimensions2Change(); });
  connect(WidthEdit2, &QDoubleSpinBox::valueChanged, this, [this] { WidthEdit2Change(); });
  connect(HeightEdit2, &QDoubleSpinBox::valueChanged, this, [this] { HeightEdit2Change(); });
  connect(CheckBoxResampleFilter1, &QCheckBox::toggled, this, [this] { CheckBoxResampleFilter1Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TResizeForm1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// From here on, user edits reach the handlers.
void TResizeForm1::FormShow() { ResizeUpdating = false; }

// In percent mode both fields show percentages of the original sides, within 1..1000. In pixel
// mode they show the target sides, within 1..kMaxPixelSide. The guard keeps these writes from
// re-entering the edit handlers.
void TResizeForm1::RefreshPixelFields() {
  TUpdating guard;
  if (ResizePercentMode) {
    SetField(WidthEdit1, 1, 1000, PercentOf(ResizeTargetWidth, width0_));
    SetField(HeightEdit1, 1, 1000, PercentOf(ResizeTargetHeight, height0_));
  } else {
    SetField(WidthEdit1, 1, kMaxPixelSide, ResizeTargetWidth);
    SetField(HeightEdit1, 1, kMaxPixelSide, ResizeTargetHeight);
  }
}

// Decimals, minimum and step come from the unit, so switching from inches to millimeters changes
// the field's precision as well as its value.
void TResizeForm1::RefreshPrintFields() {
  TUpdating guard;
  const TPrintUnit u = UnitOf(ComboBoxResizeDimensions2);
  SetField(WidthEdit2, PrintDecimals(u), PrintMinimum(u), kPrintMaximum, PrintStep(u),
           PrintValue(ResizeTargetWidth, ResizeDPI, u));
  SetField(HeightEdit2, PrintDecimals(u), PrintMinimum(u), kPrintMaximum, PrintStep(u),
           PrintValue(ResizeTargetHeight, ResizeDPI, u));
}

// Only changes how the pixel fields are shown; the target size is left as it is.
void TResizeForm1::ComboBoxResizeDimensions1Change() {
  if (ResizeUpdating) return;
  ResizePercentMode = ComboBoxResizeDimensions1->currentIndex() == 1;
  RefreshPixelFields();
}

// In percent mode the target width is computed from the percentage. With the lock on, the height
// field gets the same percentage, and the target height is derived with LockedHeight. In pixel
// mode the height field is written first and the target height is read back from it, so the target
// is the value after the field's range has been applied.
void TResizeForm1::WidthEdit1Change() {
  if (ResizeUpdating) return;
  const bool lock = CheckBoxLockAspectRatio1->isChecked();
  if (ResizePercentMode) {
    ResizeTargetWidth = PixelsFromPercent(width0_, WidthEdit1->value());
    if (lock) {
      ResizeTargetHeight = LockedHeight(ResizeTargetWidth, width0_, height0_);
      TUpdating guard;
      HeightEdit1->setValue(WidthEdit1->value());
    }
  } else {
    ResizeTargetWidth = WidthEdit1->value();
    if (lock) {
      TUpdating guard;
      HeightEdit1->setValue(LockedHeight(ResizeTargetWidth, width0_, height0_));
      ResizeTargetHeight = HeightEdit1->value();
    }
  }
  // Print fields follow every pixel change at the current ResizeDPI.
  RefreshPrintFields();
}

// Mirrors WidthEdit1Change with width and height swapped.
void TResizeForm1::HeightEdit1Change() {
  if (ResizeUpdating) return;
  const bool lock = CheckBoxLockAspectRatio1->isChecked();
  if (ResizePercentMode) {
    ResizeTargetHeight = PixelsFromPercent(height0_, HeightEdit1->value());
    if (lock) {
      ResizeTargetWidth = LockedWidth(ResizeTargetHeight, width0_, height0_);
      TUpdating guard;
      WidthEdit1->setValue(HeightEdit1->value());
    }
  } else {
    ResizeTargetHeight = HeightEdit1->value();
    if (lock) {
      TUpdating guard;
      WidthEdit1->setValue(LockedWidth(ResizeTargetHeight, width0_, height0_));
      ResizeTargetWidth = WidthEdit1->value();
    }
  }
  RefreshPrintFields();
}

// The target sides are always recomputed from the original sides, not from earlier edits, rescaled
// from viewDpi_ to the new ResizeDPI. Both field groups are then rewritten.
void TResizeForm1::ResolutionEdit1Change() {
  if (ResizeUpdating) return;
  const double v = ResolutionEdit1->value();
  // Index 1 means the field holds pixels per centimeter, which DpiFromPpcm converts. Otherwise the
  // value is rounded to a whole number and passed through ClampSide.
  ResizeDPI = ComboBoxResolution1->currentIndex() == 1 ? DpiFromPpcm(v) : ClampSide(static_cast<std::int64_t>(std::nearbyint(v)));
  ResizeTargetWidth = SideAtResolution(width0_, viewDpi_, ResizeDPI);
  ResizeTargetHeight = SideAtResolution(height0_, viewDpi_, ResizeDPI);
  RefreshPixelFields();
  RefreshPrintFields();
}

// Only converts the number shown between pixels per inch and pixels per centimeter. The guard
// keeps ResolutionEdit1Change from firing, so ResizeDPI and the target size stay as they were.
void TResizeForm1::ComboBoxResolution1Change() {
  if (ResizeUpdating) return;
  TUpdating guard;
  const double v = ResolutionEdit1->value();
  // The index is already the new choice, so index 0 means the old value was per centimeter and
  // must become DPI. The other branch turns whole-number DPI into per centimeter, with 3 decimals
  // and 0.25 steps.
  if (ComboBoxResolution1->currentIndex() == 0) SetField(ResolutionEdit1, 0, 1, 19634, 1, DpiFromPpcm(v));
  else SetField(ResolutionEdit1, 3, 1, 19634, 0.25, PpcmFromDpi(static_cast<int>(v)));
}

void TResizeForm1::ComboBoxResizeDimensions2Change() {
  if (ResizeUpdating) return;
  RefreshPrintFields();
}

// Converts the print width to pixels at ResizeDPI. With the lock on, the height is derived in
// pixels and shown back in the print unit. The pixel fields are then rewritten from both targets.
void TResizeForm1::WidthEdit2Change() {
  if (ResizeUpdating) return;
  const TPrintUnit u = UnitOf(ComboBoxResizeDimensions2);
  ResizeTargetWidth = PixelsFromPrint(WidthEdit2->value(), ResizeDPI, u);
  if (CheckBoxLockAspectRatio1->isChecked()) {
    ResizeTargetHeight = LockedHeight(ResizeTargetWidth, width0_, height0_);
    TUpdating guard;
    HeightEdit2->setValue(PrintValue(ResizeTargetHeight, ResizeDPI, u));
  }
  RefreshPixelFields();
}

// Mirrors WidthEdit2Change with width and height swapped.
void TResizeForm1::HeightEdit2Change() {
  if (ResizeUpdating) return;
  const TPrintUnit u = UnitOf(ComboBoxResizeDimensions2);
  ResizeTargetHeight = PixelsFromPrint(HeightEdit2->value(), ResizeDPI, u);
  if (CheckBoxLockAspectRatio1->isChecked()) {
    ResizeTargetWidth = LockedWidth(ResizeTargetHeight, width0_, height0_);
    TUpdating guard;
    WidthEdit2->setValue(PrintValue(ResizeTargetWidth, ResizeDPI, u));
  }
  RefreshPixelFields();
}

void TResizeForm1::CheckBoxResampleFilter1Click() {
  if (ResizeUpdating) return;
  // Unchecking disables the filter list, and OK reads a disabled list as rfNone.
  ComboBoxFilters1->setEnabled(CheckBoxResampleFilter1->isChecked());
}

void TResizeForm1::Button1Click() {
  // A resolution or a per cent can ask for more than any field allows; nothing is changed then.
  if (ResizeTargetWidth > kMaxPixelSide || ResizeTargetHeight > kMaxPixelSide) {
    SystemUi().MessageBox(this, QString("The new size of %1 x %2 pixels is too large: each side can be at most %3 pixels!")
                                    .arg(ResizeTargetWidth).arg(ResizeTargetHeight).arg(kMaxPixelSide),
                          mkError, mbOK);
    return;
  }
  TImageView* view = main_.ImageView1;
  // The old resolution is kept so that a failed resample can put it back.
  const int oldX = view->DpiX, oldY = view->DpiY;
  if (ResizeDPI != main_.ViewDpiX()) {
    view->DpiX = ResizeDPI;
    view->DpiY = ResizeDPI;
  }
  TResampleFilter filter = rfNone;
  // The list's index selects the table entry. An index of -1, with nothing chosen, falls back to
  // entry 0.
  if (ComboBoxFilters1->isEnabled()) filter = ResampleFilterTable[std::max(0, ComboBoxFilters1->currentIndex())].filter;
  // An unchanged size skips ResampleOp altogether and counts as success, so a change of resolution
  // alone still marks the picture modified.
  const bool sameSize = ResizeTargetWidth == width0_ && ResizeTargetHeight == height0_;
  // Mouse actions stay off for the length of the resample and are turned back on before either
  // outcome is handled.
  main_.DisableMouseAction1Execute();
  const bool changed = sameSize || ResampleOp(main_, ResizeTargetWidth, ResizeTargetHeight, filter);
  main_.EnableMouseAction1Execute();
  if (!changed) {
    // The picture and its history stay as they were; so does the resolution.
    view->DpiX = oldX;
    view->DpiY = oldY;
    SystemUi().MessageBox(this, "Not enough memory to resize the picture!", mkError, mbOK);
    return;
  }
  // Reached on success or on an unchanged size; the status bar is refreshed before the dialog is
  // accepted.
  ImageModified = true;
  main_.AddStatusBarInfo1Execute();
  accept();
}
