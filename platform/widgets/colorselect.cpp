/*
 * Colour combo boxes built from two constant tables. TColorSelect lists an Automatic row, the
 * forty fixed colours and a last row that opens the system colour dialog, and TColorEdit lists the
 * twenty named colours. Each row keeps its colour as a uint in its item data, and the selected
 * colour is read back from there. TColor holds red in the low byte, green in the next byte and
 * blue in the third, and the two conversion functions turn that into a QColor and back.
 */
#include "colorselect.h"

#include <QPainter>
#include <QPixmap>

#include "system/systemui.h"

namespace {

// Example: Rgb(255, 102, 0) is 0x0066FF.
constexpr TColor Rgb(int r, int g, int b) { return TColor(r) | TColor(g) << 8 | TColor(b) << 16; }

// Our forty: eight hues in five rows from dark to light, the last column the greys.
constexpr TColor kFixed[40] = {
    Rgb(0, 0, 0),       Rgb(153, 51, 0),    Rgb(51, 51, 0),     Rgb(0, 51, 0),      Rgb(0, 51, 102),
    Rgb(0, 0, 128),     Rgb(51, 51, 153),   Rgb(51, 51, 51),    Rgb(128, 0, 0),     Rgb(255, 102, 0),
    Rgb(128, 128, 0),   Rgb(0, 128, 0),     Rgb(0, 128, 128),   Rgb(0, 0, 255),     Rgb(102, 102, 153),
    Rgb(128, 128, 128), Rgb(255, 0, 0),     Rgb(255, 153, 0),   Rgb(153, 204, 0),   Rgb(51, 153, 102),
    Rgb(51, 204, 204),  Rgb(51, 102, 255),  Rgb(128, 0, 128),   Rgb(153, 153, 153), Rgb(255, 0, 255),
    Rgb(255, 204, 0),   Rgb(255, 255, 0),   Rgb(0, 255, 0),     Rgb(0, 255, 255),   Rgb(0, 204, 255),
    Rgb(153, 51, 102),  Rgb(192, 192, 192), Rgb(255, 153, 204), Rgb(255, 204, 153), Rgb(255, 255, 153),
    Rgb(204, 255, 204), Rgb(204, 255, 255), Rgb(153, 204, 255), Rgb(204, 153, 255), Rgb(255, 255, 255)};

struct Named {
  const char* name;
  TColor value;
};
constexpr Named kNamed[20] = {
    {"clBlack", Rgb(0, 0, 0)},         {"clMaroon", Rgb(128, 0, 0)},      {"clGreen", Rgb(0, 128, 0)},
    {"clOlive", Rgb(128, 128, 0)},     {"clNavy", Rgb(0, 0, 128)},        {"clPurple", Rgb(128, 0, 128)},
    {"clTeal", Rgb(0, 128, 128)},      {"clGray", Rgb(128, 128, 128)},    {"clSilver", Rgb(192, 192, 192)},
    {"clRed", Rgb(255, 0, 0)},         {"clLime", Rgb(0, 255, 0)},        {"clYellow", Rgb(255, 255, 0)},
    {"clBlue", Rgb(0, 0, 255)},        {"clFuchsia", Rgb(255, 0, 255)},   {"clAqua", Rgb(0, 255, 255)},
    {"clWhite", Rgb(255, 255, 255)},   {"clMoneyGreen", Rgb(192, 220, 192)}, {"clSkyBlue", Rgb(166, 202, 240)},
    {"clCream", Rgb(255, 251, 240)},   {"clMedGray", Rgb(160, 160, 164)}};

QIcon Swatch(TColor c) {
  QPixmap p(16, 16);
  p.fill(TColorToQColor(c));
  // The temporary painter ends painting at the end of this statement, before the pixmap goes into
  // the icon; the rectangle from 0 to 15 frames the 16-pixel square.
  QPainter(&p).drawRect(0, 0, 15, 15);
  return QIcon(p);
}


}  // namespace

QColor TColorToQColor(TColor c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }
TColor QColorToTColor(const QColor& c) { return Rgb(c.red(), c.green(), c.blue()); }

// Indexes outside 0..39 give 0.
TColor TColorSelect::FixedColor(int i) { return i >= 0 && i < kFixedColors ? kFixed[i] : 0; }

TColorSelect::TColorSelect(QWidget* parent) : QComboBox(parent) {
  addItem(Swatch(0), "Automatic", QVariant::fromValue<uint>(0));
  for (int i = 0; i < kFixedColors; ++i) {
    const TColor c = kFixed[i];
    // The label is the value as six upper-case hex digits, so 0x0066FF shows as $0066FF.
    addItem(Swatch(c), QString("$%1").arg(c, 6, 16, QChar(u'0')).toUpper(), QVariant::fromValue<uint>(c));
  }
  addItem("Custom Colors...");
  connect(this, &QComboBox::activated, this, &TColorSelect::Activated);
}

TColor TColorSelect::SelectedColor() const { return TColor(itemData(currentIndex()).toUInt()); }

void TColorSelect::SetSelectedColor(TColor c) {
  int found = -1;
  // The last row, the dialog entry, is left out of the search; the first row with the value wins,
  // so 0 selects Automatic.
  for (int i = 0; i < count() - 1 && found < 0; ++i)
    if (itemData(i).isValid() && itemData(i).toUInt() == c) found = i;
  if (found < 0) {
    const QString text = QString("$%1").arg(c, 6, 16, QChar('0')).toUpper();
    if (customRow_ < 0) {
      // The custom row goes in just above the dialog entry, which stays last; later custom colours
      // reuse that same row.
      customRow_ = count() - 1;
      insertItem(customRow_, Swatch(c), text, QVariant::fromValue<uint>(c));
    } else {
      setItemIcon(customRow_, Swatch(c));
      setItemText(customRow_, text);
      setItemData(customRow_, QVariant::fromValue<uint>(c));
    }
    found = customRow_;
  }
  setCurrentIndex(found);
  lastIndex_ = found;
}

void TColorSelect::Activated(int index) {
  // Choosing the dialog entry opens the dialog on the colour of the row chosen before; on cancel
  // that row is shown again and nothing is sent.
  if (index == count() - 1) {
    const std::optional<QColor> c = SystemUi().ChooseColor(this, TColorToQColor(TColor(itemData(lastIndex_).toUInt())));
    if (!c) {
      setCurrentIndex(lastIndex_);
      return;
    }
    SetSelectedColor(QColorToTColor(*c));
  } else {
    lastIndex_ = index;
  }
  emit SelectColor(SelectedColor());
}

const char* TColorEdit::ColorName(int i) { return i >= 0 && i < kNamedColors ? kNamed[i].name : ""; }
TColor TColorEdit::NamedColor(int i) { return i >= 0 && i < kNamedColors ? kNamed[i].value : 0; }

TColorEdit::TColorEdit(QWidget* parent) : QComboBox(parent) {
  for (const Named& n : kNamed) addItem(Swatch(n.value), n.name, QVariant::fromValue<uint>(n.value));
}

TColor TColorEdit::SelectedColor() const { return TColor(itemData(currentIndex()).toUInt()); }

// When no row has the value, the current row stays as it is.
bool TColorEdit::SetSelectedColor(TColor c) {
  for (int i = 0; i < count(); ++i)
    if (itemData(i).toUInt() == c) {
      setCurrentIndex(i);
      return true;
    }
  return false;
}
