// The options dialog: default open and save folders and the default text font.
#pragma once

#include <QDialog>
#include <QLineEdit>

class QCheckBox;
class QFontComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TSpinEdit;

// A folder field with a browse button beside it.
class TPathEdit : public QWidget {
  Q_OBJECT
 public:
  explicit TPathEdit(QWidget* parent = nullptr);
  QLineEdit* Edit() const { return edit_; }
  QPushButton* BrowseButton() const { return browse_; }
  QString Path() const { return edit_->text(); }
  void SetPath(const QString& path) { edit_->setText(path); }

 private:
  QLineEdit* edit_;
  QPushButton* browse_;
};

class TOptionsForm1 : public QDialog {
  Q_OBJECT
 public:
  explicit TOptionsForm1(QWidget* parent = nullptr);
  QTreeWidget* TreeView1;
  QTreeWidgetItem *ProgramNode, *FoldersNode, *FontNode;
  QLabel* Label1;
  QStackedWidget* Pages;
  QRadioButton *RadioButtonOpenDefault1, *RadioButtonOpenCustom1, *RadioButtonSaveDefault1, *RadioButtonSaveCustom1;
  TPathEdit *JamPathEdit1, *JamPathEdit2;  // save folder, open folder
  QFontComboBox* FontComboBox1;
  TSpinEdit* FontSizeSpinEdit1;
  QCheckBox* CheckBoxFontPreview1;
  QPushButton *Button2, *Button1;  // OK, Cancel

  void FormShow();
  void TreeView1Click(QTreeWidgetItem* item);
  void UpdateFolderEdits();
  void CheckBoxFontPreview1Click();
  void Button2Click();

 protected:
  void showEvent(QShowEvent* event) override;
};
