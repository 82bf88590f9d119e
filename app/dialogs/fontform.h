// The floating "Text" window: face, size, styles, alignment and colour of the characters at
// the caret of the caption being edited.
#pragma once

#include <QWidget>

class QButtonGroup;
class QSpinBox;
class QToolButton;
class TColorSelect;
class TFontComboBox;
class TImageView;

class TFontForm1 : public QWidget {
  Q_OBJECT
 public:
  TFontForm1(TImageView* view, QWidget* parent);
  ~TFontForm1() override;
  // The Text window made last and still there, or nullptr.
  static TFontForm1* Made();
  TFontComboBox* FontComboBox1 = nullptr;
  QSpinBox* FontSizeSpinEdit1 = nullptr;
  QToolButton *BoldButton = nullptr, *ItalicButton = nullptr, *UnderlineButton = nullptr,
              *StrikeOutButton = nullptr, *LeftAlignButton = nullptr, *CenterAlignButton = nullptr,
              *RightAlignButton = nullptr;
  TColorSelect* ColorSelect = nullptr;

  void FormCreate();
  // The options changed the font preview or the default face: the list follows at once (the
  // face only while no caption is being edited, when the list shows the caret's face).
  void DefaultsChanged();
  // The format at the caret into the controls, and the controls into the format at the caret.
  void Text2Controls();
  void Controls2Text();
  void ColorSelectSelectColor();
  // The size that the field reads: its number, or 24 points when it holds none.
  int FieldSize() const;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  TImageView* view_;
  bool updating_ = false;  // FontFormUpdating
};
