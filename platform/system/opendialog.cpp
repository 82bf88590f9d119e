#include "opendialog.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QCollator>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include "systemui.h"

namespace {

// The name with each escaped byte as `stand(byte)`.
template <class Stand>
QString WithBytesAs(const QString& name, Stand stand) {
  QString out;
  out.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i)
    if (IsEscapedFileNameByte(name, i)) out += stand(name.at(i).unicode() - 0xDC00);
    else out += name.at(i);
  return out;
}

// The name as the masks and the type lookup see it: an escaped byte is one unknown character,
// which no letter of a mask matches but '?' and '*' do.
QString MatchedName(const QString& name) {
  return WithBytesAs(name, [](unsigned) { return QString(QChar(QChar::ReplacementCharacter)); });
}

QString JoinPath(const QString& folder, const QString& name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QString ParentFolder(const QString& folder) {
  const qsizetype slash = folder.lastIndexOf('/');
  return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

QString WorkingFolder() {
  std::vector<char> buffer(4096);
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return QStringLiteral("/");
    buffer.resize(buffer.size() * 2);
  }
  return FileNameFromBytes(QByteArray(buffer.data()));
}

// An absolute path with no empty, "." or ".." parts, by its text alone (as QDir::cleanPath),
// written here so that no step decodes the escaped bytes.
QString CleanAbsolute(const QString& path) {
  const QString absolute = path.startsWith('/') ? path : JoinPath(WorkingFolder(), path);
  QStringList parts;
  for (const QString& part : absolute.split('/', Qt::SkipEmptyParts)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts << part;
  }
  return '/' + parts.join('/');
}

// The description of an "description|mask;mask" entry, and its masks ("*" when it has none).
QString FilterDescription(const QString& entry) { return entry.left(entry.indexOf('|')); }

QStringList FilterMasks(const QString& entry) {
  const qsizetype bar = entry.indexOf('|');
  QStringList masks;
  if (bar >= 0)
    for (const QString& mask : entry.mid(bar + 1).split(';', Qt::SkipEmptyParts))
      if (!mask.trimmed().isEmpty()) masks << mask.trimmed();
  return masks.isEmpty() ? QStringList{"*"} : masks;
}

// The kind of file its extension tells.
QString EntryType(const TFolderListModel::Entry& e) {
  if (e.folder) return QStringLiteral("Folder");
  static const QMimeDatabase types;
  const QMimeType type = types.mimeTypeForFile(MatchedName(e.name), QMimeDatabase::MatchExtension);
  return type.isDefault() ? QStringLiteral("File") : type.comment();
}

// The name with the extension of the type's first mask in place of its own, where both have
// one: the name follows a change of type.
QString WithTypesExtension(const QString& name, const QString& entry) {
  const QString mask = FilterMasks(entry).first();
  const qsizetype maskDot = mask.lastIndexOf('.');
  const QString extension = maskDot < 0 ? QString() : mask.mid(maskDot + 1);
  const qsizetype dot = name.lastIndexOf('.');
  if (extension.isEmpty() || extension.contains('*') || dot <= name.lastIndexOf('/') || dot == name.size() - 1)
    return name;
  return name.left(dot + 1) + extension;
}

QIcon EntryIcon(bool folder) {
  static QFileIconProvider icons;
  return icons.icon(folder ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
}
}  // namespace

QString ShownFileName(const QString& name) {
  return WithBytesAs(name, [](unsigned byte) {
    return QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, '0');
  });
}

// ---- the list ----

bool TFolderListModel::Load(const QString& folder, const QStringList& masks, bool hidden) {
  std::vector<TFolderEntry> listed;
  if (!ReadFolderEntries(folder, listed)) return false;
  std::vector<QRegularExpression> patterns;
  for (const QString& mask : masks) patterns.push_back(QRegularExpression::fromWildcard(mask, Qt::CaseInsensitive));
  std::vector<Entry> entries;
  for (const TFolderEntry& l : listed) {
    const QByteArray& bytes = l.name;
    // Hidden entries stay hidden unless asked for, as in every file dialog of the desktop.
    if (bytes.startsWith('.') && !hidden) continue;
    Entry e;
    e.name = FileNameFromBytes(bytes);
    struct stat st;
    // A link is listed as what it leads to; one that leads nowhere is left out.
    if (::stat(FileNameBytes(JoinPath(folder, e.name)).constData(), &st) != 0) continue;
    e.folder = S_ISDIR(st.st_mode);
    if (!e.folder) {
      const QString matched = MatchedName(e.name);
      if (std::none_of(patterns.begin(), patterns.end(),
                       [&](const QRegularExpression& p) { return p.match(matched).hasMatch(); }))
        continue;
    }
    e.shown = ShownFileName(e.name);
    e.type = EntryType(e);
    e.size = st.st_size;
    e.modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
    entries.push_back(std::move(e));
  }
  Order(entries);
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
  return true;
}

void TFolderListModel::Order(std::vector<Entry>& entries) const {
  QCollator collator;
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // By the column, then by name; names the collation holds equal still keep one order: their
  // bytes'. Folders stay first either way.
  auto byName = [&](const Entry& a, const Entry& b) {
    const int order = collator.compare(a.shown, b.shown);
    return order != 0 ? order < 0 : FileNameBytes(a.name) < FileNameBytes(b.name);
  };
  auto before = [&](const Entry& a, const Entry& b) {
    switch (sortColumn_) {
      case cSize:
        if (a.size != b.size) return a.size < b.size;
        break;
      case cType:
        if (const int order = collator.compare(a.type, b.type)) return order < 0;
        break;
      case cModified:
        if (a.modified != b.modified) return a.modified < b.modified;
        break;
    }
    return byName(a, b);
  };
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.folder != b.folder) return a.folder;
    return sortOrder_ == Qt::AscendingOrder ? before(a, b) : before(b, a);
  });
}

void TFolderListModel::sort(int column, Qt::SortOrder order) {
  sortColumn_ = column;
  sortOrder_ = order;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList was = persistentIndexList();
  QStringList names;
  for (const QModelIndex& index : was) names << entries_[index.row()].name;
  Order(entries_);
  QModelIndexList now;
  for (qsizetype i = 0; i < was.size(); ++i) now << index(RowOf(names[i]), was[i].column());
  changePersistentIndexList(was, now);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TFolderListModel::RowOf(const QString& name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return int(i);
  return -1;
}

int TFolderListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(entries_.size());
}

int TFolderListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cColumns; }

QVariant TFolderListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const Entry& e = entries_[index.row()];
  if (role == Qt::UserRole) return e.name;
  if (role == Qt::DecorationRole && index.column() == cName) return EntryIcon(e.folder);
  if (role == Qt::TextAlignmentRole && index.column() == cSize)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return QVariant();
  switch (index.column()) {
    case cName: return e.shown;
    case cSize:
      return e.folder ? QString() : QLocale::system().formattedDataSize(e.size, 1, QLocale::DataSizeTraditionalFormat);
    case cType: return e.type;
    case cModified: return QLocale::system().toString(e.modified, QLocale::ShortFormat);
  }
  return QVariant();
}

QVariant TFolderListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  switch (section) {
    case cName: return QStringLiteral("Name");
    case cSize: return QStringLiteral("Size");
    case cType: return QStringLiteral("Type");
    case cModified: return QStringLiteral("Date Modified");
  }
  return QVariant();
}

// ---- the dialog ----

TFileDialog::TFileDialog(QWidget* parent, const TOpenDialogRequest& request, TMode mode, bool hiddenListed)
    : QDialog(parent),
      mode_(mode),
      hiddenListed_(hiddenListed),
      filters_(mode == mFolder ? QStringList() : request.filters),
      model_(new TFolderListModel(this)) {
  setObjectName(mode == mOpen ? "ApOpenDialog" : mode == mSave ? "SaveDialog" : "FolderDialog");
  setWindowTitle(request.caption);
  setSizeGripEnabled(true);

  auto* lookInLabel = new QLabel("Look in:", this);
  lookInLabel->setObjectName("lookInLabel");
  lookIn_ = new QComboBox(this);
  lookIn_->setObjectName("lookInCombo");
  lookIn_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  lookInLabel->setBuddy(lookIn_);
  up_ = new QToolButton(this);
  up_->setObjectName("toParentButton");
  up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent, nullptr, this));
  up_->setToolTip("Parent Directory");
  up_->setAutoRaise(true);
  // Saving and choosing a folder may want one that is not there yet, as Qt's dialog offered.
  QToolButton* newFolder = nullptr;
  if (mode != mOpen) {
    newFolder = new QToolButton(this);
    newFolder->setObjectName("newFolderButton");
    newFolder->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder, nullptr, this));
    newFolder->setToolTip("Create New Folder");
    newFolder->setAutoRaise(true);
  }

  view_ = new QTreeView(this);
  view_->setObjectName("treeView");
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The columns beside the name are as wide as their usual text, measured once: fitting
  // them to their contents measures every row again on every change of the list.
  view_->header()->setStretchLastSection(false);
  view_->header()->setSectionResizeMode(TFolderListModel::cName, QHeaderView::Stretch);
  const QFontMetrics metrics(view_->font());
  const int margin = 4 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view_);
  view_->header()->resizeSection(TFolderListModel::cSize, metrics.horizontalAdvance("888.8 bytes") + margin);
  view_->header()->resizeSection(TFolderListModel::cType, metrics.horizontalAdvance("JPEG-2000 image") + margin);
  view_->header()->resizeSection(
      TFolderListModel::cModified,
      metrics.horizontalAdvance(QLocale::system().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)),
                                                           QLocale::ShortFormat)) +
          margin);
  view_->header()->setSectionsMovable(false);
  view_->header()->setSortIndicator(TFolderListModel::cName, Qt::AscendingOrder);
  view_->setSortingEnabled(true);
  view_->installEventFilter(this);

  auto* nameLabel = new QLabel(mode == mFolder ? "&Folder:" : "File &name:", this);
  nameLabel->setObjectName("fileNameLabel");
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setObjectName("fileNameEdit");
  nameLabel->setBuddy(nameEdit_);
  auto* typeLabel = new QLabel("Files of type:", this);
  typeLabel->setObjectName("fileTypeLabel");
  types_ = new QComboBox(this);
  types_->setObjectName("fileTypeCombo");
  types_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  types_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  typeLabel->setBuddy(types_);
  for (const QString& entry : filters_) types_->addItem(FilterDescription(entry));
  if (!filters_.isEmpty()) types_->setCurrentIndex(std::clamp<int>(request.filterIndex, 0, int(filters_.size()) - 1));
  if (mode == mFolder) {
    types_->addItem("Folders");
    types_->setEnabled(false);
  }

  const QDialogButtonBox::StandardButton go = mode == mSave ? QDialogButtonBox::Save : QDialogButtonBox::Open;
  buttons_ = new QDialogButtonBox(go | QDialogButtonBox::Cancel, Qt::Vertical, this);
  buttons_->setObjectName("buttonBox");
  QPushButton* open = buttons_->button(go);
  open->setDefault(true);
  // A folder dialog with no name chooses the folder listed.
  open->setEnabled(mode == mFolder);
  if (mode == mFolder) open->setText("&Choose");

  // The layout of the desktop's file dialogs; a pane lent by the caller takes a column of
  // its own at the right, over every row.
  auto* grid = new QGridLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(lookIn_);
  top->addWidget(up_);
  if (newFolder) top->addWidget(newFolder);
  grid->addWidget(lookInLabel, 0, 0);
  grid->addLayout(top, 0, 1, 1, 2);
  grid->addWidget(view_, 1, 0, 1, 3);
  grid->addWidget(nameLabel, 2, 0);
  grid->addWidget(nameEdit_, 2, 1);
  grid->addWidget(buttons_, 2, 2, 2, 1);
  grid->addWidget(typeLabel, 3, 0);
  grid->addWidget(types_, 3, 1);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(1, 1);

  connect(buttons_, &QDialogButtonBox::accepted, this, &TFileDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &TFileDialog::reject);
  connect(up_, &QToolButton::clicked, this, [this] { EnterFolder(ParentFolder(folder_)); });
  if (newFolder) connect(newFolder, &QToolButton::clicked, this, &TFileDialog::MakeFolder);
  connect(lookIn_, &QComboBox::activated, this, [this](int i) { EnterFolder(lookIn_->itemData(i).toString()); });
  connect(types_, &QComboBox::currentIndexChanged, this, [this] {
    typedMasks_.clear();
    Reload();
  });
  connect(types_, &QComboBox::activated, this, &TFileDialog::TypeChosen);
  connect(view_, &QTreeView::activated, this, &TFileDialog::Activate);
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) { CurrentMoved(index); });
  connect(nameEdit_, &QLineEdit::textChanged, this,
          [this, open](const QString& text) { open->setEnabled(mode_ == mFolder || !text.isEmpty()); });
  if (request.onCurrentChanged) connect(this, &TFileDialog::currentChanged, this, request.onCurrentChanged);
  // The list follows the folder as files come, go or are renamed, as Qt's dialog did; the
  // watch takes the folder's bytes, so it holds for any name.
  notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify_ >= 0) {
    notifier_ = new QSocketNotifier(notify_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TFileDialog::FolderChanged);
  }

  // The folder asked for; one that cannot be read opens the working folder instead.
  const QString start = request.folder.isEmpty() ? WorkingFolder() : request.folder;
  if (!SetFolder(CleanAbsolute(start)) && !SetFolder(WorkingFolder())) SetFolder("/");
  // A starting name with a folder in it opens that folder.
  if (!request.fileName.isEmpty()) {
    const QString path = ResolveTyped(request.fileName);
    if (request.fileName.contains('/')) SetFolder(ParentFolder(path));
    SelectName(path.mid(path.lastIndexOf('/') + 1));
  }
  nameEdit_->setFocus();
  resize(720, 440);
}

bool TFileDialog::SetFolder(const QString& folder) {
  if (!model_->Load(folder, Masks(), hiddenListed_)) return false;
  folder_ = folder;
  Watch();
  if (mode_ == mSave) {
    // The name to save as goes along to the folder entered, the bytes of one picked too.
    if (!picked_.isEmpty() && nameEdit_->text() == ShownFileName(picked_)) named_ = picked_;
  } else {
    nameEdit_->clear();
  }
  picked_.clear();
  // The look-in list: the folder and every folder above it, the root first.
  const QSignalBlocker quiet(lookIn_);
  lookIn_->clear();
  for (QString f = folder;; f = ParentFolder(f)) {
    lookIn_->insertItem(0, style()->standardIcon(QStyle::SP_DirIcon, nullptr, this), ShownFileName(f), f);
    if (f == "/") break;
  }
  lookIn_->setCurrentIndex(lookIn_->count() - 1);
  up_->setEnabled(folder != "/");
  view_->scrollToTop();
  return true;
}

bool TFileDialog::EnterFolder(const QString& folder) {
  if (SetFolder(folder)) return true;
  QMessageBox::warning(this, windowTitle(), ShownFileName(folder) + "\nThe folder cannot be read.");
  return false;
}

int TFileDialog::ChosenType() const { return filters_.isEmpty() ? -1 : types_->currentIndex(); }

QStringList TFileDialog::Masks() const {
  if (mode_ == mFolder) return {};
  if (!typedMasks_.isEmpty()) return typedMasks_;
  const int i = types_->currentIndex();
  return i < 0 || i >= filters_.size() ? QStringList{"*"} : FilterMasks(filters_[i]);
}

void TFileDialog::Reload() {
  // What the user typed or picked stays over a change of type or of the folder's files; the
  // entry picked is current again without being heard as a new choice.
  const QString picked = picked_;
  const QString typed = nameEdit_->text();
  model_->Load(folder_, Masks(), hiddenListed_);
  if (const int row = model_->RowOf(picked); row >= 0) {
    quiet_ = true;
    view_->setCurrentIndex(model_->index(row, 0));
    quiet_ = false;
  }
  nameEdit_->setText(typed);
  picked_ = picked;
}

void TFileDialog::Watch() {
  if (watched_ >= 0) ::inotify_rm_watch(notify_, watched_);
  watched_ = notify_ < 0 ? -1
                         : ::inotify_add_watch(notify_, FileNameBytes(folder_).constData(),
                                               IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                                   IN_CLOSE_WRITE | IN_ONLYDIR);
}

void TFileDialog::FolderChanged() {
  // Every event waiting is one change of the list: it is read again once.
  char events[4096];
  while (::read(notify_, events, sizeof events) > 0) {
  }
  Reload();
}

TFileDialog::~TFileDialog() {
  delete notifier_;  // before the descriptor it listens to goes
  if (notify_ >= 0) ::close(notify_);
}

void TFileDialog::SelectName(const QString& name) {
  const int row = model_->RowOf(name);
  if (row >= 0) {
    view_->setCurrentIndex(model_->index(row, 0));
    view_->scrollTo(model_->index(row, 0));
  } else {
    nameEdit_->setText(ShownFileName(name));
    named_ = name;
  }
}

void TFileDialog::CurrentMoved(const QModelIndex& index) {
  if (quiet_ || !index.isValid()) return;
  const TFolderListModel::Entry& e = model_->At(index.row());
  // The name to save as stays when a folder is passed over on the way to another.
  if (mode_ != mSave || !e.folder) {
    nameEdit_->setText(e.shown);
    picked_ = e.name;
  }
  emit currentChanged(JoinPath(folder_, e.name));
}

void TFileDialog::Activate(const QModelIndex& index) {
  if (!index.isValid()) return;
  const TFolderListModel::Entry& e = model_->At(index.row());
  if (e.folder) {
    EnterFolder(JoinPath(folder_, e.name));
    return;
  }
  Take(JoinPath(folder_, e.name));
}

void TFileDialog::MakeFolder() {
  QInputDialog ask(this);
  ask.setObjectName("NewFolderDialog");
  ask.setWindowTitle("Create New Folder");
  ask.setLabelText("Name of the new folder:");
  ask.setTextValue("New Folder");
  if (ask.exec() != QDialog::Accepted) return;
  const QString name = ask.textValue().trimmed();
  if (name.isEmpty()) return;
  // The name is the text typed, each part of a path typed matched as the edit's are.
  const QString path = ResolveTyped(name);
  if (::mkdir(FileNameBytes(path).constData(), 0777) != 0) {
    QMessageBox::warning(this, windowTitle(),
                         ShownFileName(name) + "\nThe folder cannot be created: " + QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  // The new folder is picked in the list (the name to save as stays).
  Reload();
  if (const int row = model_->RowOf(path.mid(path.lastIndexOf('/') + 1)); row >= 0 && ParentFolder(path) == folder_)
    view_->setCurrentIndex(model_->index(row, 0));
}

void TFileDialog::TypeChosen(int type) {
  if (mode_ != mSave || type < 0 || type >= filters_.size()) return;
  QString name = EditName();
  // A name typed as an entry is shown stands for that entry's bytes, in the name that follows
  // the type too; a relative name stays relative.
  if (name == nameEdit_->text() && !name.startsWith('/') && !name.startsWith('~')) {
    const QString path = ResolveTyped(name), inside = JoinPath(folder_, QString());
    if (path.startsWith(inside)) name = path.mid(inside.size());
  }
  name = WithTypesExtension(name, filters_[type]);
  if (onTypeChosen_) name = onTypeChosen_(name, type);
  nameEdit_->setText(ShownFileName(name));
  picked_.clear();
  named_ = name;
}

void TFileDialog::Take(const QString& path) {
  if (mode_ == mSave && overwriteAsked_ && FileNameExists(path) &&
      QMessageBox::warning(this, windowTitle(),
                           ShownFileName(path.mid(path.lastIndexOf('/') + 1)) +
                               " already exists.\nDo you want to replace it?",
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  chosen_ = path;
  QDialog::accept();
}

QString TFileDialog::EditName() const {
  const QString typed = nameEdit_->text();
  if (!picked_.isEmpty() && typed == ShownFileName(picked_)) return picked_;
  if (!named_.isEmpty() && typed == ShownFileName(named_)) return named_;
  return typed;
}

QString TFileDialog::EditPath() const {
  // The name the list put there is the entry picked, even where another is shown alike.
  if (!picked_.isEmpty() && nameEdit_->text() == ShownFileName(picked_)) return JoinPath(folder_, picked_);
  return ResolveTyped(EditName());
}

QString TFileDialog::ResolveTyped(const QString& typed) const {
  const bool home = typed == "~" || typed.startsWith("~/");
  const QString path = CleanAbsolute(home ? FileNameFromBytes(qgetenv("HOME")) + typed.mid(1)
                                          : typed.startsWith('/') ? typed : JoinPath(folder_, typed));
  QString at = "/";
  for (const QString& part : path.split('/', Qt::SkipEmptyParts)) {
    QString next = JoinPath(at, part);
    if (!FileNameExists(next)) {
      // Typed as shown: the entry of the folder shown so.
      std::vector<TFolderEntry> listed;
      ReadFolderEntries(at, listed);
      for (const TFolderEntry& l : listed)
        if (const QString name = FileNameFromBytes(l.name); ShownFileName(name) == part) {
          next = JoinPath(at, name);
          break;
        }
    }
    at = next;
  }
  return at;
}

void TFileDialog::accept() {
  const QString typed = nameEdit_->text();
  if (typed.isEmpty()) {
    if (mode_ == mFolder) Take(folder_);
    return;
  }
  const QString path = EditPath();
  if (IsFolder(path)) {
    if (mode_ == mFolder) {
      Take(path);
      return;
    }
    // The edit named the folder, not the file to save: it is done with.
    if (EnterFolder(path) && mode_ == mSave) {
      nameEdit_->clear();
      named_.clear();
    }
    return;
  }
  // Masks typed in place of a name list the files they match, until the type changes.
  if (mode_ != mFolder && !FileNameExists(path) && !typed.contains('/') &&
      (typed.contains('*') || typed.contains('?'))) {
    typedMasks_ = typed.split(' ', Qt::SkipEmptyParts);
    Reload();
    return;
  }
  // A new name is what saving is for; where it cannot be written the writer says why.
  if (mode_ == mSave) {
    Take(path);
    return;
  }
  if (mode_ == mFolder || !FileNameExists(path)) {
    const char* what = mode_ == mFolder ? "Folder" : "File";
    QMessageBox::warning(this, windowTitle(),
                         ShownFileName(typed) + "\n" + what + " not found.\nPlease verify the correct " +
                             QString(what).toLower() + " name was given.");
    return;
  }
  Take(path);
}

bool TFileDialog::eventFilter(QObject* watched, QEvent* event) {
  // Return in the list opens or enters the current entry here, and goes no further: the
  // dialog's default button would act on it a second time.
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Activate(view_->currentIndex());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
