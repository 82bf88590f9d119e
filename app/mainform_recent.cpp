// The recent-files list in mru.ini, its menu, reopening a recent file and the rotating
// backup copies made before it is reopened.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenuBar>

#include "fileroutines.h"
#include "system/sysinfo.h"
#include "io/imageio.h"
#include "mainform.h"
#include "system/systemui.h"
#include "view/imageview.h"

namespace {
constexpr int kRecentShown = 6;
constexpr int kBackupCopies = 10;

// One full path a line, each the name's own bytes: a name that is not UTF-8 comes back as
// the very file it named. A missing or unreadable file is an empty list.
QStringList ReadMru(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QList<QByteArray> raw = f.read(1 << 20).split('\n');
  if (!raw.isEmpty() && raw.last().isEmpty()) raw.removeLast();
  QStringList lines;
  for (QByteArray& line : raw) {
    if (line.endsWith('\r')) line.chop(1);
    lines.append(FileNameFromBytes(line));
  }
  return lines;
}

void WriteMru(const QString& fileName, const QStringList& lines) {
  QByteArray bytes;
  for (const QString& line : lines) bytes += FileNameBytes(line) + '\n';
  // Through the safe save: the old list stays whole on a failure, and a kill leaves nothing.
  pictavo::io::SafeSave(QFile::encodeName(fileName).toStdString(), [&bytes](int fd) {
    return pictavo::io::WriteAllToFd(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  });
}

QString BackupName(const QString& folder, int n) { return folder + "Backup-" + QString::number(n); }
}  // namespace

void TMainForm1::MRUAction1Execute() {
  QAction* none = Action("NoRecentItems1");
  for (int i = 1; i <= kRecentShown; ++i) Action(QString("RecentItem%1").arg(i))->setVisible(false);
  none->setVisible(true);
  QStringList list = ReadMru(MruFileName());
  // Paths are told apart by their letters' case, as the filesystem tells them apart.
  list.removeOne(CurrentFileName);
  // The list is one path a line: a name with a line break in it would come back as two paths
  // that name nothing, so such a file is left out of the list.
  const bool oneLine = !CurrentFileName.contains('\n') && !CurrentFileName.contains('\r');
  if (!CurrentFileName.isEmpty() && oneLine && IsRegularFile(CurrentFileName)) list.insert(0, CurrentFileName);
  if (list.size() > kRecentShown) list.removeAt(kRecentShown);
  if (list.isEmpty()) return;
  const QFontMetrics metrics(AdvMainMenu1->font());
  for (int i = 0; i < list.size() && i < kRecentShown; ++i) {
    QAction* item = Action(QString("RecentItem%1").arg(i + 1));
    item->setText(ShortenPathMiddle(list[i], metrics, 250).replace('&', "&&"));
    item->setVisible(true);
    none->setVisible(false);
  }
  WriteMru(MruFileName(), list);
}

void TMainForm1::RecentItemClick(int number) {
  SelectedItemIndex = number;
  MRULoadAction1Execute();
}

void TMainForm1::MRULoadAction1Execute() {
  const QString path = ReadMru(MruFileName()).value(SelectedItemIndex - 1);
  if (!IsRegularFile(path)) {
    // The picture on screen, its file name and its undo stay: nothing was opened.
    SystemUi().MessageBox(this, "Error loading, file does not exist!", mkError, mbOK);
    return;
  }
  BeginLoad(path);
  SaveFileBackup1Execute();
  int type = ioUnknown;
  if (!LoadIntoView(path, true, &type)) {
    AbandonLoad(path);
    return;
  }
  LastFolder = QFileInfo(path).absolutePath();
  FinishLoad(path, type);
}

void TMainForm1::SaveFileBackup1Execute() {
  if (!BackupEnabled) return;
  const std::int64_t size = GetFileSizeBytes(ActionParam);
  if (size < 0) return;
  // No room for a copy on the picture's own filesystem: the backup is skipped, not squeezed.
  if (!HasFreeDiskSpace(QFileInfo(ActionParam).absolutePath(), size)) return;
  const QString folder = BackupFolder();
  QDir().mkpath(folder);
  // The new copy is made whole first, so a full disk costs no older copy and never leaves a
  // cut one in the rotation.
  pictavo::io::TPendingFile fresh;
  if (!CopyToPending(ActionParam, folder, fresh)) return;
  QFile::remove(BackupName(folder, kBackupCopies));
  for (int n = kBackupCopies - 1; n >= 1; --n)
    if (QFile::exists(BackupName(folder, n))) QFile::rename(BackupName(folder, n), BackupName(folder, n + 1));
  // The copy takes its name only now; a failure drops it with the pending file.
  fresh.Place(QFile::encodeName(BackupName(folder, 1)).toStdString());
}
