// The picture open dialog. Qt's own file dialog reads a folder through QFileSystemModel, which
// decodes names lossily and leaves out every name that is not UTF-8, so a user could not pick
// such a file at all. This one lists the folder from the system's own bytes (readdir), keeps
// every name as the escaped text of FileNameFromBytes, and hands that text back: its
// FileNameBytes are the exact bytes of the entry chosen.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>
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

  // False (and nothing changes) when the folder cannot be read.
  bool Load(const QString& folder, const QStringList& masks);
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

class TOpenDialog : public QDialog {
  Q_OBJECT
 public:
  // Shows the request's caption, types (the one of zero-based filterIndex chosen), folder and
  // file name; request.onCurrentChanged hears every change of the current entry.
  TOpenDialog(QWidget* parent, const TOpenDialogRequest& request);
  ~TOpenDialog() override;

  // The folder listed, as escaped text; SetFolder is false (and nothing changes) when the
  // folder cannot be read.
  QString Folder() const { return folder_; }
  bool SetFolder(const QString& folder);
  // SetFolder, the user told when the folder cannot be read.
  void EnterFolder(const QString& folder);
  // After Open: the file chosen, as escaped text.
  QString ChosenFile() const { return chosen_; }

  // The Open button: enters a folder named by the edit, or takes the file it names.
  void accept() override;

 signals:
  void currentChanged(const QString& path);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Activate(const QModelIndex& index);
  void CurrentMoved(const QModelIndex& index);
  void SelectName(const QString& name);
  QStringList Masks() const;
  // The escaped path that text typed in the edit names: as it stands where the system has
  // it, else each part matched against the shown names of its folder.
  QString ResolveTyped(const QString& typed) const;
  void Reload();
  void Watch();
  void FolderChanged();

  QStringList filters_;
  QStringList typedMasks_;  // masks typed in the edit, in place of the type's until it changes
  QString folder_, chosen_;
  QString picked_;  // the escaped name the edit was filled with from the list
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
