// Colour pickers of the text and canvas tools.
#pragma once

#include <QComboBox>
#include <optional>

#include "core/ietypes.h"

// "Automatic" (black), forty fixed colours and "Custom Colors..." (the system's colour dialog);
// a colour set from outside that is none of them shows as a custom entry.
class TColorSelect : public QComboBox {
  Q_OBJECT
 public:
  explicit TColorSelect(QWidget* parent = nullptr);
  TColor SelectedColor() const;
  void SetSelectedColor(TColor c);
  static constexpr int kFixedColors = 40;
  static TColor FixedColor(int i);

 signals:
  // The user chose a colour (not sent when the program sets one).
  void SelectColor(TColor c);

 private:
  void Activated(int index);
  int customRow_ = -1;
  int lastIndex_ = 0;
  bool setting_ = false;
};

// The twenty named colours, from clBlack to clMedGray.
class TColorEdit : public QComboBox {
  Q_OBJECT
 public:
  explicit TColorEdit(QWidget* parent = nullptr);
  static constexpr int kNamedColors = 20;
  static const char* ColorName(int i);
  static TColor NamedColor(int i);
  TColor SelectedColor() const;
  // Selects the named colour; false when c has no name.
  bool SetSelectedColor(TColor c);
};

QColor TColorToQColor(TColor c);
TColor QColorToTColor(const QColor& c);
