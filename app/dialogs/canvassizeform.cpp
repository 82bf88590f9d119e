/*
 * Builds the Canvas Size dialog and its colour drop-down. The dialog shows the picture's current
 * size, takes a new width and height, and takes the fill colour for the added area. OK saves an
 * undo step and resizes through ResizeCanvasOp. On success it records the redo step, stores the
 * colour as text and fits the view when the picture outgrew it. TCanvasColorEdit keeps the chosen
 * colour in colour_ and holds at most one extra item for a colour outside the twenty named ones.
 */
#include "canvassizeform.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/iebitmap.h"
#include "dialogmath.h"
#include "globals.h"
#include "mainform.h"
#include "spinedit.h"
#include "system/systemui.h"
#include "view/imageview.h"

namespace {
// These are the names of the colour table in dialogmath.cpp; CanvasColorFromText gives each one's
// value, and mid(2) drops the "cl" from the shown text.
const char* const kNames[] = {"clBlack", "clMaroon", "clGreen", "clOlive", "clNavy", "clPurple", "clTeal",
                              "clGray", "clSilver", "clRed", "clLime", "clYellow", "clBlue", "clFuchsia",
                              "clAqua", "clWhite", "clMoneyGreen", "clSkyBlue", "clCream", "clMedGray"};
// TColor keeps red in the low byte and blue in bits 16 to 23; for example, 0x0000FF gives
// QColor(255, 0, 0).
QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
QIcon Swatch(TColor c) {
  QPixmap p(16, 16);
  p.fill(ToQColor(c));
  // The temporary painter draws a 1-pixel outline with the default black pen and ends at the
  // semicolon.
  QPainter(&p).drawRect(0, 0, 15, 15);
  return QIcon(p);
}
// Marks the "Custom Color..." item with a role of its own, so it cannot clash with the colour
// values stored under Qt::UserRole.
constexpr int kCustomRole = Qt::UserRole + 1;
}  // namespace

TCanvasColorEdit::TCanvasColorEdit(QWidget* parent) : QComboBox(parent) {
  for (const char* n : kNames) {
    const TColor c = CanvasColorFromText(n);
    addItem(Swatch(c), QString(n).mid(2), QVariant::fromValue<uint>(c));
  }
  addItem("Custom Color...");
  setItemData(count() - 1, true, kCustomRole);
  connect(this, &QComboBox::activated, this, &TCanvasColorEdit::ItemChosen);
  // Starts on white, the same value as colour_.
  SetSelectedColor(0xFFFFFF);
}

void TCanvasColorEdit::SetSelectedColor(TColor colour) {
  // Only the low 24 bits count, so higher bits cannot stop a colour from matching its named item.
  colour_ = colour & 0xFFFFFF;
  const int at = findData(QVariant::fromValue<uint>(colour_));
  if (at >= 0) {
    setCurrentIndex(at);
    return;
  }
  // A colour without a name gets an item of its own before "Custom Color...".
  const int custom = count() - 1;
  // count() - 1 is the Custom item's index. With only the 20 named items it is 20 and nothing is
  // removed; with one extra item it is 21, and the old extra item at 20 goes. So one unnamed
  // colour at most is kept.
  if (custom > static_cast<int>(std::size(kNames))) removeItem(custom - 1);
  insertItem(count() - 1, Swatch(colour_), CanvasColorToText(colour_), QVariant::fromValue<uint>(colour_));
  // The new item sits just before Custom, at count() - 2.
  setCurrentIndex(count() - 2);
}

void TCanvasColorEdit::ItemChosen(int index) {
  // Choosing Custom opens the colour dialog; on cancel, SetSelectedColor(colour_) moves the box
  // back to the current colour's item instead of leaving it on Custom.
  if (itemData(index, kCustomRole).toBool()) {
    const QColor chosen = QColorDialog::getColor(ToQColor(colour_), this, "Custom Color");
    SetSelectedColor(chosen.isValid() ? TColor(chosen.red()) | (TColor(chosen.green()) << 8) | (TColor(chosen.blue()) << 16)
                                      : colour_);
    return;
  }
  colour_ = itemData(index).toUInt();
}

std::function<bool(TIEBitmap&, int, int, double)> TCanvasSizeForm1::ResizeCanvasOp =
    [](TIEBitmap& b, int w, int h, double fill) { return b.ResizeCanvas(w, h, fill, 255, 1, 1); };

TCanvasSizeForm1::TCanvasSizeForm1(TMainForm1& main) : QDialog(&main), main_(main) {
  setObjectName("CanvasSizeForm1");
  setWindowTitle("Canvas Size");
  // Deleted on close, so each opening builds a new dialog from the current picture's size.
  setAttribute(Qt::WA_DeleteOnClose);
  const TIEBitmap* bmp = main.ImageView1->PictureBitmap();
  auto* outer = new QVBoxLayout(this);
  auto* original = new QGroupBox(" Original ", this);
  auto* og = new QGridLayout(original);
  LabelWidth1 = new QLabel(QString("%1 Pixels").arg(bmp->Width()), original);
  LabelWidth1->setObjectName("LabelWidth1");
  LabelHeight1 = new QLabel(QString("%1 Pixels").arg(bmp->Height()), original);
  LabelHeight1->setObjectName("LabelHeight1");
  og->addWidget(new QLabel("Width:", original), 0, 0);
  og->addWidget(LabelWidth1, 0, 1);
  og->addWidget(new QLabel("Height:", original), 1, 0);
  og->addWidget(LabelHeight1, 1, 1);
  outer->addWidget(original);

  auto* dims = new QGroupBox(" New Dimensions ", this);
  auto* dg = new QGridLayout(dims);
  WidthEdit1 = new TSpinEdit(dims);
  WidthEdit1->setObjectName("WidthEdit1");
  WidthEdit1->setRange(1, kMaxPixelSide);
  WidthEdit1->setValue(bmp->Width());
  HeightEdit1 = new TSpinEdit(dims);
  HeightEdit1->setObjectName("HeightEdit1");
  HeightEdit1->setRange(1, kMaxPixelSide);
  HeightEdit1->setValue(bmp->Height());
  dg->addWidget(new QLabel("Width:", dims), 0, 0);
  dg->addWidget(WidthEdit1, 0, 1);
  dg->addWidget(new QLabel("Height:", dims), 1, 0);
  dg->addWidget(HeightEdit1, 1, 1);
  outer->addWidget(dims);

  outer->addWidget(new QLabel("Canvas extension color:", this));
  ColorEdit1 = new TCanvasColorEdit(this);
  ColorEdit1->setObjectName("ColorEdit1");
  // The starting choice is the colour last used, stored as text; text that does not read gives
  // white.
  ColorEdit1->SetSelectedColor(CanvasColorFromText(CanvasBackColorText));
  outer->addWidget(ColorEdit1);

  AddOkCancelRow(this, outer, Button1, "Button1", Button2, "Button2");
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TCanvasSizeForm1::Button1Click() {
  TImageView* view = main_.ImageView1;
  TIEBitmap* bmp = view->PictureBitmap();
  const TColor colour = ColorEdit1->SelectedColor();
  // Saved before the change because ResizeCanvasOp changes *bmp itself.
  main_.ImageProc1.SaveUndo(ieuImage);
  // Grey, palette and black-and-white pictures take the colour as their own kind of value.
  if (!ResizeCanvasOp(*bmp, WidthEdit1->value(), HeightEdit1->value(), CanvasFillValue(*bmp, colour))) {
    // The picture is as it was: its undo step goes again.
    main_.ImageProc1.DropNewestUndo();
    SystemUi().MessageBox(this, "Not enough memory to change the canvas size!", mkError, mbOK);
    return;
  }
  view->PictureChanged();
  main_.ImageProc1.SaveRedo(ieuImage);
  // Stored only after success, so a failed resize leaves the next default as it was.
  CanvasBackColorText = CanvasColorToText(colour);
  const QSize client = view->viewport()->size();
  // The view is fitted only when the new canvas exceeds the viewport on either side; otherwise it
  // is left as it is.
  if (bmp->Width() > client.width() || bmp->Height() > client.height()) view->Fit();
  ImageModified = true;
  main_.AddStatusBarInfo1Execute();
  accept();
}
