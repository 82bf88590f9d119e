/*
 * A font-family combo box that lists the scalable, non-private families, sorted without regard to
 * case, and can draw each name in its own face. When an asked name is not installed, it maps a few
 * common names to other families. It remembers the asked name so that FontName gives it back after
 * such a mapping. It signals only the changes the user makes.
 */
#include "fontcombobox.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Draws each face's name in the face itself.
class TFontPreviewDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  bool preview = true;
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!preview) return;
    QFont f(index.data(Qt::DisplayRole).toString());
    // A font sized in pixels has no positive point size, so 11 is used then; a 9-point list font
    // gives 10.8.
    f.setPointSizeF(option->font.pointSizeF() > 0 ? option->font.pointSizeF() * 1.2 : 11);
    option->font = f;
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    return preview ? QSize(s.width(), std::max(s.height(), 24)) : s;
  }
};

}  // namespace

TFontComboBox::TFontComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  QStringList faces;
  for (const QString& family : QFontDatabase::families())
    if (QFontDatabase::isScalable(family) && !QFontDatabase::isPrivateFamily(family)) faces << family;
  faces.removeDuplicates();
  faces.sort(Qt::CaseInsensitive);
  addItems(faces);
  setItemDelegate(new TFontPreviewDelegate(this));
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
    if (setting_) return;
    // A change by the user drops the asked name, so FontName then reports the row shown.
    asked_.clear();
    emit FontNameChanged(FontName());
  });
}

void TFontComboBox::SetPreview(bool on) {
  preview_ = on;
  // The cast holds because the constructor installs this delegate.
  static_cast<TFontPreviewDelegate*>(itemDelegate())->preview = on;
  // The rows change height: lay the list out again, open or not.
  view()->doItemsLayout();
  view()->viewport()->update();
}

QString TFontComboBox::StandIn(const QString& name) {
  if (name.compare("Arial", Qt::CaseInsensitive) == 0) return "Liberation Sans";
  if (name.compare("Times New Roman", Qt::CaseInsensitive) == 0) return "Liberation Serif";
  if (name.compare("Courier New", Qt::CaseInsensitive) == 0) return "Liberation Mono";
  return name;
}

bool TFontComboBox::HasFace(const QString& name) const {
  if (name.isEmpty()) return false;
  return findText(name, Qt::MatchFixedString) >= 0 || findText(StandIn(name), Qt::MatchFixedString) >= 0;
}

bool TFontComboBox::SetFontName(const QString& name) {
  if (name.isEmpty()) return false;
  int i = findText(name, Qt::MatchFixedString);
  const bool direct = i >= 0;
  if (!direct) i = findText(StandIn(name), Qt::MatchFixedString);
  if (i < 0) return false;
  // setting_ keeps this index change from sending FontNameChanged.
  setting_ = true;
  setCurrentIndex(i);
  setting_ = false;
  // When only the mapped name was found, asked_ keeps the name asked for: SetFontName("Arial")
  // shows Liberation Sans while FontName returns "Arial".
  asked_ = direct ? QString() : name;
  return true;
}

QString TFontComboBox::FontName() const { return asked_.isEmpty() ? currentText() : asked_; }
