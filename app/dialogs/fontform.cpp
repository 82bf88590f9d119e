/*
 * A floating tool window that mirrors the character format at the caret of the view's text editor
 * and writes changes back to it. A file-level pointer remembers the window made last, so the
 * options dialog can reach it through Made(). Text2Controls copies the caret's format into the
 * controls. Controls2Text copies every control into the format, while ColorSelectSelectColor
 * changes only the colour; both tell the view when the format changed. updating_ blocks re-entry:
 * the control signals that Text2Controls sets off would otherwise run Controls2Text on a
 * half-filled set of controls.
 */
#include "fontform.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include "globals.h"
#include "text/texteditor.h"
#include "view/imageview.h"
#include "widgets/colorselect.h"
#include "widgets/fontcombobox.h"

namespace {
TFontForm1* made = nullptr;
}  // namespace

TFontForm1* TFontForm1::Made() { return made; }

TFontForm1::~TFontForm1() {
  // A newer window may already have replaced the pointer; it is cleared only while it still names
  // this one.
  if (made == this) made = nullptr;
}

TFontForm1::TFontForm1(TImageView* view, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), view_(view) {
  made = this;
  setObjectName("FontForm1");
  setWindowTitle("Text");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  FontComboBox1 = new TFontComboBox(this);
  FontComboBox1->setObjectName("FontComboBox1");
  FontComboBox1->setMinimumWidth(150);
  layout->addWidget(FontComboBox1);
  FontSizeSpinEdit1 = new QSpinBox(this);
  FontSizeSpinEdit1->setObjectName("FontSizeSpinEdit1");
  // Keyboard tracking makes textChanged fire on each keystroke, so each typed digit is applied at
  // once. An out-of-range entry is corrected to the nearest bound of 6..600.
  FontSizeSpinEdit1->setRange(6, 600);
  FontSizeSpinEdit1->setValue(12);
  FontSizeSpinEdit1->setKeyboardTracking(true);
  FontSizeSpinEdit1->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  layout->addWidget(FontSizeSpinEdit1);
  // Every style and alignment button is checkable, and each click applies the whole state of the
  // controls through Controls2Text.
  auto button = [&](const char* name, const char* text, const char* tip) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    b->setCheckable(true);
    b->setAutoRaise(true);
    layout->addWidget(b);
    connect(b, &QToolButton::clicked, this, &TFontForm1::Controls2Text);
    return b;
  };
  BoldButton = button("BoldButton", "B", "Bold");
  QFont f = BoldButton->font();
  f.setBold(true);
  BoldButton->setFont(f);
  ItalicButton = button("ItalicButton", "I", "Italic");
  // Comma-separated: copy the button's font, set the style, assign it back.
  f = ItalicButton->font(), f.setItalic(true), ItalicButton->setFont(f);
  UnderlineButton = button("UnderlineButton", "U", "Underline");
  f = UnderlineButton->font(), f.setUnderline(true), UnderlineButton->setFont(f);
  StrikeOutButton = button("StrikeOutButton", "S", "Strike Out");
  f = StrikeOutButton->font(), f.setStrikeOut(true), StrikeOutButton->setFont(f);
  LeftAlignButton = button("LeftAlignButton", "Left", "Align Left");
  CenterAlignButton = button("CenterAlignButton", "Center", "Center");
  RightAlignButton = button("RightAlignButton", "Right", "Align Right");
  // In the exclusive group at most one alignment button is checked. Left starts checked, so
  // exactly one is.
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (QToolButton* b : {LeftAlignButton, CenterAlignButton, RightAlignButton}) group->addButton(b);
  LeftAlignButton->setChecked(true);
  ColorSelect = new TColorSelect(this);
  ColorSelect->setObjectName("ColorSelect");
  layout->addWidget(ColorSelect);
  connect(FontComboBox1, &TFontComboBox::FontNameChanged, this, &TFontForm1::Controls2Text);
  connect(FontSizeSpinEdit1, &QSpinBox::textChanged, this, &TFontForm1::Controls2Text);
  // And its edit line, which alone hears the field emptied.
  connect(FontSizeSpinEdit1->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, &TFontForm1::Controls2Text);
  connect(ColorSelect, &TColorSelect::SelectColor, this, &TFontForm1::ColorSelectSelectColor);
  adjustSize();
  FormCreate();
}

// TextFontName stays when the list has that face. Otherwise it becomes the first face of the fixed
// list that is found, else the list's first entry. An empty list leaves it unchanged.
void TFontForm1::FormCreate() {
  FontComboBox1->SetPreview(TextFontPreview);
  if (FontComboBox1->HasFace(TextFontName)) return;
  for (const char* face : {"Arial", "Calibri", "Comic Sans", "Microsoft Sans Serif", "Times New Roman"})
    if (FontComboBox1->HasFace(face)) {
      TextFontName = face;
      return;
    }
  if (FontComboBox1->count() > 0) TextFontName = FontComboBox1->itemText(0);
}

void TFontForm1::DefaultsChanged() {
  FontComboBox1->SetPreview(TextFontPreview);
  if (!isVisible()) FontComboBox1->SetFontName(TextFontName);
}

// An emptied or non-numeric field gives 24, e.g. " 36 " → 36, "" → 24.
int TFontForm1::FieldSize() const {
  bool ok = false;
  const int v = FontSizeSpinEdit1->cleanText().trimmed().toInt(&ok);
  return ok ? v : 24;
}

// Alignment codes: 1 is right, 2 is centre, and 0 or any other value shows as left.
void TFontForm1::Text2Controls() {
  if (updating_) return;
  updating_ = true;
  const TIEMemoEditCharInfo info = TextFormatAtCursor(view_->Objects(), view_->TextEditor());
  FontComboBox1->SetFontName(QString::fromLatin1(info.Font.Name.c_str()));
  FontSizeSpinEdit1->setValue(info.Font.Size());
  BoldButton->setChecked(info.Font.Style & fsBold);
  ItalicButton->setChecked(info.Font.Style & fsItalic);
  UnderlineButton->setChecked(info.Font.Style & fsUnderline);
  StrikeOutButton->setChecked(info.Font.Style & fsStrikeOut);
  ColorSelect->SetSelectedColor(info.Font.Color);
  if (info.Alignment == 1) RightAlignButton->setChecked(true);
  else if (info.Alignment == 2) CenterAlignButton->setChecked(true);
  else LeftAlignButton->setChecked(true);
  updating_ = false;
}

void TFontForm1::Controls2Text() {
  if (updating_) return;
  updating_ = true;
  // It starts from the caret's current format, so the fields the controls do not hold keep their
  // values.
  TIEMemoEditCharInfo info = TextFormatAtCursor(view_->Objects(), view_->TextEditor());
  std::uint8_t style = 0;
  if (BoldButton->isChecked()) style |= fsBold;
  if (ItalicButton->isChecked()) style |= fsItalic;
  if (UnderlineButton->isChecked()) style |= fsUnderline;
  if (StrikeOutButton->isChecked()) style |= fsStrikeOut;
  // The style is rebuilt from zero, so each unchecked button clears its bit.
  info.Font.Style = style;
  info.Font.Name = FontComboBox1->FontName().toLatin1().toStdString();
  info.Font.SetSize(FieldSize());
  info.Font.Color = ColorSelect->SelectedColor();
  if (LeftAlignButton->isChecked()) info.Alignment = 0;
  if (CenterAlignButton->isChecked()) info.Alignment = 2;
  if (RightAlignButton->isChecked()) info.Alignment = 1;
  if (ApplyTextFormatAtCursor(view_->Objects(), view_->TextEditor(), info)) view_->TextEditFormatChanged();
  updating_ = false;
}

// This does not set updating_ itself; the check only skips colour signals that arrive while
// Text2Controls fills the controls.
void TFontForm1::ColorSelectSelectColor() {
  if (updating_) return;
  TIEMemoEditCharInfo info = TextFormatAtCursor(view_->Objects(), view_->TextEditor());
  info.Font.Color = ColorSelect->SelectedColor();
  if (ApplyTextFormatAtCursor(view_->Objects(), view_->TextEditor(), info)) view_->TextEditFormatChanged();
}

// The chosen colour becomes the default for new text. The view then leaves text editing for object
// selection.
void TFontForm1::closeEvent(QCloseEvent* e) {
  TextFontColor = ColorSelect->SelectedColor();
  view_->viewport()->unsetCursor();
  view_->SetMouseInteractVt(miObjectSelect);
  QWidget::closeEvent(e);
}
