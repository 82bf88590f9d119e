// The program's file dialog, for opening a file, naming one to save and choosing a folder. Qt's
// own file dialog reads a folder through QFileSystemModel, which decodes names lossily and
// leaves out every name that is not UTF-8, so a user could not pick such a file, save into such
// a folder or choose it at all. This one lists the folder from the system's own bytes
// (readdir), keeps every name as the escaped text of FileNameFromBytes, and hands that text
// back: its FileNameBytes are the exact bytes of the entry chosen.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct TOpenDialogRequest;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QSocketNotifier;
class QToolButton;
class QTreeView;

// A name as the user sees it: every byte that is no part of UTF-8 written as "\xNN", so that
// two names differing in such bytes never look alike and a name can be typed as shown.
QString ShownFileName(const QString& name);

// One folder's entries, folders first: the escaped name in Qt::UserRole, the shown one in
// Qt::DisplayRole; files only where one of the masks matches, without regard to case.
class TFolderListModel : public QAbstractTableModel {
 public:
  enum Column { cName, cSize, cType, cModified, cColumns };
  struct Entry {
    QString name;   // escaped, as FileNameFromBytes makes it
    QString shown;  // ShownFileName(name)
    QString type;   // as the Type column shows it
    bool folder = false;
    qint64 size = 0;
    QDateTime modified;
  };
  using QAbstractTableModel::QAbstractTableModel;

  // False (and nothing changes) when the folder cannot be read. No masks: folders alone.
  // Hidden entries are listed only when asked for.
  bool Load(const QString& folder, const QStringList& masks, bool hidden = false);
  const Entry& At(int row) const { return entries_[row]; }
  // The row of the entry of that escaped name, -1 when none.
  int RowOf(const QString& name) const;
  // By any column, folders always first; the current entry and the selection stay.
  void sort(int column, Qt::SortOrder order) override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void Order(std::vector<Entry>& entries) const;

  std::vector<Entry> entries_;
  int sortColumn_ = cName;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

class TFileDialog : public QDialog {
  Q_OBJECT
 public:
  // What the button does with the name: opens an existing file; takes any name to save to
  // (an existing file too); or chooses a folder, the one listed when no name is given.
  enum TMode { mOpen, mSave, mFolder };

  // Shows the request's caption, types (the one of zero-based filterIndex chosen), folder and
  // file name; request.onCurrentChanged hears every change of the current entry. A folder
  // dialog lists folders alone, hidden ones too when asked for.
  TFileDialog(QWidget* parent, const TOpenDialogRequest& request, TMode mode = mOpen, bool hiddenListed = false);
  ~TFileDialog() override;

  // The folder listed, as escaped text; SetFolder is false (and nothing changes) when the
  // folder cannot be read.
  QString Folder() const { return folder_; }
  bool SetFolder(const QString& folder);
  // SetFolder, the user told when the folder cannot be read.
  bool EnterFolder(const QString& folder);
  // After the button: the file or folder chosen, as escaped text; the type chosen (from 0,
  // -1 with no types).
  QString ChosenFile() const { return chosen_; }
  int ChosenType() const;

  // Save mode. Whether an existing file is confirmed before the dialog takes it (not by
  // default: the program's writers ask themselves); and a hook that hears the type the user
  // chose with the name the edit stands for (escaped, the type's extension already in place
  // of the name's own) and answers the name to put there.
  void SetOverwriteAsked(bool asked) { overwriteAsked_ = asked; }
  void SetTypeChoiceHook(std::function<QString(const QString& name, int type)> hook) { onTypeChosen_ = std::move(hook); }

  // The button: enters a folder named by the edit, or takes the file (or folder) it names.
  void accept() override;

 signals:
  void currentChanged(const QString& path);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Activate(const QModelIndex& index);
  void CurrentMoved(const QModelIndex& index);
  void SelectName(const QString& name);
  void TypeChosen(int type);
  // The new folder button: asks for a name and makes the folder in the one listed.
  void MakeFolder();
  void Take(const QString& path);
  QStringList Masks() const;
  // The escaped name the edit stands for: the entry picked or the name the dialog put there
  // while the edit still shows it, else the text typed.
  QString EditName() const;
  QString EditPath() const;
  // The escaped path that text typed in the edit names: as it stands where the system has
  // it, else each part matched against the shown names of its folder.
  QString ResolveTyped(const QString& typed) const;
  void Reload();
  void Watch();
  void FolderChanged();

  TMode mode_;
  bool hiddenListed_;
  bool overwriteAsked_ = false;
  std::function<QString(const QString&, int)> onTypeChosen_;
  QStringList filters_;
  QStringList typedMasks_;  // masks typed in the edit, in place of the type's until it changes
  QString folder_, chosen_;
  QString picked_;  // the escaped name the edit was filled with from the list
  QString named_;   // the escaped name the dialog wrote in the edit otherwise
  bool quiet_ = false;
  int notify_ = -1, watched_ = -1;  // the inotify descriptor and its watch of the folder
  QSocketNotifier* notifier_ = nullptr;
  TFolderListModel* model_;
  QComboBox* lookIn_;
  QToolButton* up_;
  QTreeView* view_;
  QLineEdit* nameEdit_;
  QComboBox* types_;
  QDialogButtonBox* buttons_;
};
