/*
 * The options dialog: a tree on the left picks one of two stacked pages, default folders and
 * default font. The stored values are read from settings.ini in the data folder at construction,
 * before any signal is connected, so loading runs no handlers. Button2Click checks the custom
 * folders, then writes the file, updates the global defaults and tells the Text window. The dialog
 * deletes itself on closing.
 */
#include "optionsform.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogmath.h"
#include "fontform.h"
#include "globals.h"
#include "ini/inifile.h"
#include "mainform.h"
#include "spinedit.h"
#include "system/folders.h"
#include "system/systemui.h"

namespace {
// Shows each font name in the list's own font.
class TPlainFontDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->font = QApplication::font();
  }
};

// A stored path counts only when it names an existing folder; otherwise the "Use default" choice
// stays checked.
QString StoredFolder(const QString& text) { return IsExistingFolder(text) ? text : QString(); }
}  // namespace

TPathEdit::TPathEdit(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  edit_ = new QLineEdit(this);
  browse_ = new QPushButton("...", this);
  browse_->setObjectName("BrowseButton");
  browse_->setFixedWidth(32);
  row->addWidget(edit_, 1);
  row->addWidget(browse_);
  // A cancelled folder choice returns empty and leaves the edit's text as it was.
  connect(browse_, &QPushButton::clicked, this, [this] {
    const QString chosen = SystemUi().ChooseFolder(this, "Select folder", edit_->text());
    if (!chosen.isEmpty()) edit_->setText(chosen);
  });
}

TOptionsForm1::TOptionsForm1(QWidget* parent) : QDialog(parent) {
  setObjectName("OptionsForm1");
  setWindowTitle("Options");
  // Qt deletes the dialog once it closes, so no pointer to it may be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* outer = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  TreeView1 = new QTreeWidget(this);
  TreeView1->setObjectName("TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setFixedWidth(150);
  ProgramNode = new QTreeWidgetItem(TreeView1, {"Program"});
  FoldersNode = new QTreeWidgetItem(ProgramNode, {"Folders"});
  FontNode = new QTreeWidgetItem(ProgramNode, {"Font"});
  body->addWidget(TreeView1);
  auto* right = new QVBoxLayout;
  Label1 = new QLabel("Default folders", this);
  Label1->setObjectName("Label1");
  QFont bold = Label1->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  Label1->setFont(bold);
  right->addWidget(Label1);
  Pages = new QStackedWidget(this);
  Pages->setObjectName("Pages");

  auto* folders = new QWidget(Pages);
  folders->setObjectName("FoldersPage");
  auto* fl = new QVBoxLayout(folders);
  // Builds one group and hands its widgets back through the reference parameters. The two radio
  // buttons share a parent and so are mutually exclusive. The path edit starts disabled with "Use
  // default" checked.
  auto folderGroup = [&](const QString& title, QRadioButton*& useDefault, QRadioButton*& custom, TPathEdit*& edit,
                         const char* editName, const char* defaultName, const char* customName, const QString& hint) {
    auto* g = new QGroupBox(title, folders);
    auto* gl = new QVBoxLayout(g);
    useDefault = new QRadioButton("Use default", g);
    useDefault->setObjectName(defaultName);
    useDefault->setChecked(true);
    custom = new QRadioButton("Custom folder:", g);
    custom->setObjectName(customName);
    edit = new TPathEdit(g);
    edit->setObjectName(editName);
    edit->setEnabled(false);
    auto* note = new QLabel(hint, g);
    note->setWordWrap(true);
    gl->addWidget(useDefault);
    gl->addWidget(custom);
    gl->addWidget(edit);
    gl->addWidget(note);
    fl->addWidget(g);
  };
  // Note the crossed numbering: the open folder uses JamPathEdit2 and the save folder
  // JamPathEdit1.
  folderGroup("Default open folder", RadioButtonOpenDefault1, RadioButtonOpenCustom1, JamPathEdit2, "JamPathEdit2",
              "RadioButtonOpenDefault1", "RadioButtonOpenCustom1",
              "\"Use default\" opens the folder that was used last.");
  folderGroup("Default save folder", RadioButtonSaveDefault1, RadioButtonSaveCustom1, JamPathEdit1, "JamPathEdit1",
              "RadioButtonSaveDefault1", "RadioButtonSaveCustom1",
              "\"Use default\" saves into the folder of the opened picture; a custom folder applies to Save As only.");
  fl->addStretch();
  Pages->addWidget(folders);

  auto* font = new QWidget(Pages);
  font->setObjectName("FontPage");
  auto* tl = new QVBoxLayout(font);
  auto* hint = new QLabel("Select the default font and font size to be used when adding new text.", font);
  hint->setWordWrap(true);
  tl->addWidget(hint);
  auto* fontRow = new QHBoxLayout;
  FontComboBox1 = new QFontComboBox(font);
  FontComboBox1->setObjectName("FontComboBox1");
  FontComboBox1->setFontFilters(QFontComboBox::ScalableFonts);
  FontSizeSpinEdit1 = new TSpinEdit(font);
  FontSizeSpinEdit1->setObjectName("FontSizeSpinEdit1");
  FontSizeSpinEdit1->setRange(6, 600);
  fontRow->addWidget(FontComboBox1, 1);
  fontRow->addWidget(FontSizeSpinEdit1);
  tl->addLayout(fontRow);
  CheckBoxFontPreview1 = new QCheckBox("Use font preview", font);
  CheckBoxFontPreview1->setObjectName("CheckBoxFontPreview1");
  tl->addWidget(CheckBoxFontPreview1);
  tl->addStretch();
  Pages->addWidget(font);
  right->addWidget(Pages, 1);
  body->addLayout(right, 1);
  outer->addLayout(body, 1);

  // Only Button2 gets a handler in this dialog; it is the one that validates and saves.
  AddOkCancelRow(this, outer, Button2, "Button2", Button1, "Button1");

  // The stored options, read from the file itself.
  const TIniFile ini(DataFolder + "settings.ini");
  const QString open = StoredFolder(ReadFolderSetting(ini, "FOLDERS", "OpenFolder", "DEFAULT"));
  if (!open.isEmpty()) {
    RadioButtonOpenCustom1->setChecked(true);
    JamPathEdit2->SetPath(open);
  }
  const QString save = StoredFolder(ReadFolderSetting(ini, "FOLDERS", "SaveFolder", "DEFAULT"));
  if (!save.isEmpty()) {
    RadioButtonSaveCustom1->setChecked(true);
    JamPathEdit1->SetPath(save);
  }
  // The radio buttons' toggled signals are not connected yet, so the path edits' enabled state is
  // set here by hand.
  UpdateFolderEdits();
  const QString face = ini.ReadString("FONT", "DEFAULT");
  // MatchFixedString is a whole-string, case-insensitive match, and an empty name never matches.
  auto holds = [this](const QString& name) { return !name.isEmpty() && FontComboBox1->findText(name, Qt::MatchFixedString) >= 0; };
  QString chosen;
  if (holds(face)) chosen = face;
  // The loop fills chosen only while it is empty, so the first face of the list that is found
  // wins. If none is found, the first entry is chosen; an empty list stays unset.
  for (const char* fallback : {"Arial", "Calibri", "Comic Sans", "Microsoft Sans Serif", "Times New Roman"})
    if (chosen.isEmpty() && holds(fallback)) chosen = fallback;
  if (!chosen.isEmpty()) FontComboBox1->setCurrentIndex(FontComboBox1->findText(chosen, Qt::MatchFixedString));
  else if (FontComboBox1->count() > 0) FontComboBox1->setCurrentIndex(0);
  // E.g. a stored "12" shows 12, while "", "0" or "12pt" shows 48.
  FontSizeSpinEdit1->setValue(OptionsFontSize(ini.ReadString("FONT", "SIZE")));
  // Preview is on unless the stored value is exactly "0"; a missing key reads as "1".
  CheckBoxFontPreview1->setChecked(ini.ReadString("FONT", "PREVIEW", "1") != "0");
  CheckBoxFontPreview1Click();

  connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { TreeView1Click(item); });
  for (QRadioButton* b : {RadioButtonOpenDefault1, RadioButtonOpenCustom1, RadioButtonSaveDefault1, RadioButtonSaveCustom1})
    connect(b, &QRadioButton::toggled, this, [this] { UpdateFolderEdits(); });
  connect(CheckBoxFontPreview1, &QCheckBox::toggled, this, [this] { CheckBoxFontPreview1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

// Each showing starts again on the Folders page, whatever was open before.
void TOptionsForm1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TOptionsForm1::FormShow() {
  ProgramNode->setExpanded(true);
  TreeView1->setCurrentItem(FoldersNode);
  Pages->setCurrentIndex(0);
  Label1->setText("Default folders");
}

void TOptionsForm1::TreeView1Click(QTreeWidgetItem* item) {
  if (item == FoldersNode) {
    Pages->setCurrentIndex(0);
    Label1->setText("Default folders");
  } else if (item == FontNode) {
    Pages->setCurrentIndex(1);
    Label1->setText("Default font");
  } else if (item == ProgramNode) {
    // The heading opens the section and points at its first entry; the page stays.
    ProgramNode->setExpanded(true);
    TreeView1->setCurrentItem(FoldersNode);
  }
}

void TOptionsForm1::UpdateFolderEdits() {
  JamPathEdit2->setEnabled(RadioButtonOpenCustom1->isChecked());
  JamPathEdit1->setEnabled(RadioButtonSaveCustom1->isChecked());
}

void TOptionsForm1::CheckBoxFontPreview1Click() {
  // Each delegate is given the combo box as parent, which deletes it along with itself.
  if (CheckBoxFontPreview1->isChecked()) FontComboBox1->setItemDelegate(new QStyledItemDelegate(FontComboBox1));
  else FontComboBox1->setItemDelegate(new TPlainFontDelegate(FontComboBox1));
}

// Paths are trimmed before they are checked. An invalid custom folder shows an error and returns
// before anything is written, so the dialog stays open.
void TOptionsForm1::Button2Click() {
  const QString open = JamPathEdit2->Path().trimmed(), save = JamPathEdit1->Path().trimmed();
  if (RadioButtonOpenCustom1->isChecked() && !IsExistingFolder(open)) {
    SystemUi().MessageBox(this, "Default open folder path is not valid!", mkError, mbOK);
    return;
  }
  if (RadioButtonSaveCustom1->isChecked() && !IsExistingFolder(save)) {
    SystemUi().MessageBox(this, "Default save folder path is not valid!", mkError, mbOK);
    return;
  }
  TIniFile ini(DataFolder + "settings.ini");
  // A custom folder is stored and kept in the global with a trailing slash. "Use default" stores
  // the word DEFAULT and empties the global.
  if (RadioButtonOpenCustom1->isChecked()) {
    WriteFolderSetting(ini, "FOLDERS", "OpenFolder", open);
    DefaultOpenFolder = IncludeTrailingSlash(open);
  } else {
    ini.WriteString("FOLDERS", "OpenFolder", "DEFAULT");
    DefaultOpenFolder.clear();
  }
  if (RadioButtonSaveCustom1->isChecked()) {
    WriteFolderSetting(ini, "FOLDERS", "SaveFolder", save);
    DefaultSaveFolder = IncludeTrailingSlash(save);
  } else {
    ini.WriteString("FOLDERS", "SaveFolder", "DEFAULT");
    DefaultSaveFolder.clear();
  }
  TextFontName = FontComboBox1->currentText();
  ini.WriteString("FONT", "DEFAULT", TextFontName);
  TextFontSize = FontSizeSpinEdit1->value();
  ini.WriteInteger("FONT", "SIZE", TextFontSize);
  ini.WriteString("FONT", "PREVIEW", CheckBoxFontPreview1->isChecked() ? "1" : "0");
  // The Text window reads the preview setting again whenever the text tool starts, so the
  // setting itself changes, not only the list.
  TextFontPreview = CheckBoxFontPreview1->isChecked();
  // The Text window, if one exists, picks up the new preview setting and default face before the
  // file is saved.
  if (TFontForm1* text = TFontForm1::Made()) text->DefaultsChanged();
  SaveSettingsFile(ini, this);
  QApplication::processEvents();
  accept();
}
